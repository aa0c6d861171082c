# Runs one tcltest file against the library in the build folder, and exits non-zero when any
# test case failed, so that CTest sees the failure.
#   tclsh run.tcl <build folder> <file.test>
lassign $argv buildDir testFile
set ::auto_path [linsert $::auto_path 0 [file normalize $buildDir]]

package require tcltest 2
set ::morvaneFailed 0
# Constraints that stand for a program or package that every Debian system has or that
# tools/setup.sh installs for the test job. Where one is missing the tests that need it skip,
# but in CI (CI=true) a skip of theirs fails the file: a run that silently tests less must not
# pass.
set ::morvaneToolConstraints {bash cmake dtplite ed git gnuDiff man mkfifo patch python3 screenshot
    streams thread xServer}
set ::morvaneInCI [expr {[info exists ::env(CI)] && [string is true -strict $::env(CI)]}]
# Returns text, which quotes Tcl 8.6's wording of messages that come from Tcl itself, in the
# wording of the Tcl that runs: Tcl 9 words some of them differently.
proc ::tclWording {text} {
    if {![package vsatisfies [package provide Tcl] 9]} {
        return $text
    }
    string map {
        {couldn't compile regular expression pattern} {cannot compile regular expression pattern}
        {quantifier operand invalid} {invalid quantifier operand}
        {": illegal operation on a directory} {": is a directory}
        {EISDIR {illegal operation on a directory}} {EISDIR {is a directory}}
    } $text
}
# The permissions of path as Tcl 8.6 writes them (00640): Tcl 9 writes 0o640.
proc ::filePermissions {path} {
    format %05o [expr {[file attributes $path -permissions]}]
}
# Only Tcl 9 holds a string of more than 2147483647 characters; making one takes 2 GB and about
# two seconds. The tests make it in a child process under an address limit, which a sanitizer's
# reserved shadow memory cannot run under.
proc ::availableMemoryKB {} {
    if {[catch {open /proc/meminfo} channel]} {return 0}
    set text [read $channel]
    close $channel
    expr {[regexp -line {^MemAvailable:\s+(\d+)} $text -> kb] ? $kb : 0}
}
::tcltest::testConstraint longStrings [expr {[package vsatisfies [package provide Tcl] 9]
    && ![info exists ::env(ASAN_OPTIONS)] && [::availableMemoryKB] > 8000000}]
# Thread for Tcl 9 ships only with Tcl's own source distribution: Debian 13's tcl9.0 leaves it
# out and Debian's tcl-thread serves Tcl 8.6, so on Tcl 9 the tests of other threads skip.
if {[package vsatisfies [package provide Tcl] 9]} {
    set ::morvaneToolConstraints [lsearch -all -inline -not -exact $::morvaneToolConstraints thread]
}
# Count failures before tcltest's own cleanup resets its counters.
rename ::tcltest::cleanupTests ::tcltest::CleanupTestsAndReset
proc ::tcltest::cleanupTests {args} {
    incr ::morvaneFailed $::tcltest::numTests(Failed)
    if {$::morvaneInCI} {
        foreach constraint $::morvaneToolConstraints {
            if {[info exists ::tcltest::skippedBecause($constraint)]} {
                puts stderr "CI: $::tcltest::skippedBecause($constraint) test(s) skipped\
                    because '$constraint' is missing; tools/setup.sh test installs it"
                incr ::morvaneFailed
            }
        }
    }
    uplevel 1 [list ::tcltest::CleanupTestsAndReset {*}$args]
}
# Each file gets a temporary folder of its own, since CTest runs the files in parallel.
set tmpDir [file join [file normalize $buildDir] Testing tcltest [file rootname [file tail $testFile]]]
if {[info exists ::env(MORVANE_NO_QUICK_PATH)]} {
    # The same file run through the tools' whole path runs beside the usual run.
    append tmpDir -whole
}
file delete -force $tmpDir
file mkdir $tmpDir
::tcltest::configure -testdir [file dirname [file normalize $testFile]] -tmpdir $tmpDir -verbose e
if {[info exists ::env(MORVANE_TEST_MATCH)]} {
    ::tcltest::configure -match $::env(MORVANE_TEST_MATCH)
}
# The test files are UTF-8, whatever the system encoding of the machine that runs them.
set status [catch {uplevel #0 [list source -encoding utf-8 $testFile]} message]
if {$status == 1} {
    puts stderr "error in $testFile: $::errorInfo"
    exit 2
}
exit [expr {$::morvaneFailed > 0}]
