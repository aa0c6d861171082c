# Runs one tcltest file against the library in the build folder, and exits non-zero when any
# test case failed, so that CTest sees the failure.
#   tclsh run.tcl <build folder> <file.test>
lassign $argv buildDir testFile
set ::auto_path [linsert $::auto_path 0 [file normalize $buildDir]]

package require tcltest 2
set ::morvaneFailed 0
# Count failures before tcltest's own cleanup resets its counters.
rename ::tcltest::cleanupTests ::tcltest::CleanupTestsAndReset
proc ::tcltest::cleanupTests {args} {
    incr ::morvaneFailed $::tcltest::numTests(Failed)
    uplevel 1 [list ::tcltest::CleanupTestsAndReset {*}$args]
}
# Each file gets a temporary folder of its own, since CTest runs the files in parallel.
set tmpDir [file join [file normalize $buildDir] Testing tcltest [file rootname [file tail $testFile]]]
file delete -force $tmpDir
file mkdir $tmpDir
::tcltest::configure -testdir [file dirname [file normalize $testFile]] -tmpdir $tmpDir -verbose e
if {[info exists ::env(MORVANE_TEST_MATCH)]} {
    ::tcltest::configure -match $::env(MORVANE_TEST_MATCH)
}
set status [catch {uplevel #0 [list source $testFile]} message]
if {$status == 1} {
    puts stderr "error in $testFile: $::errorInfo"
    exit 2
}
exit [expr {$::morvaneFailed > 0}]
