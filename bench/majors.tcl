# Morvane::diffFiles on Tcl 8.6 against Tcl 9: the file pairs of bench/files.tcl, each compared
# in a child process of each build in turns, and the median of the call's time (without the
# start of the process) for each.
#
#   tclsh bench/majors.tcl build86 build9 ?-runs N? ?-only PATTERN?
#
# build86 and build9 are release builds of this tree against the two Tcls (tools/tcl9.sh makes
# a Tcl 9; README, "Tcl 8.6 and Tcl 9"); each child runs under the tclsh of its build's CMake
# cache.
package require Tcl 8.6-

set benchDir [file dirname [file normalize [info script]]]
source [file join $benchDir common.tcl]

# ---- child mode: one call, its seconds on standard output ----
if {[lindex $argv 0] eq "-child"} {
    lassign $argv - buildDir file1 file2
    loadBuild $buildDir
    set start [clock microseconds]
    set chunks [Morvane::diffFiles $file1 $file2]
    puts [list [expr {([clock microseconds] - $start) / 1e6}] [llength $chunks]]
    exit 0
}

set runs 5
set only *
if {[llength $argv] < 2} {
    error "usage: tclsh bench/majors.tcl build86 build9 ?-runs N? ?-only PATTERN?"
}
set builds [lmap folder [lrange $argv 0 1] {file normalize $folder}]
foreach {option value} [lrange $argv 2 end] {
    switch -- $option {
        -runs {set runs $value}
        -only {set only $value}
        default {error "unknown option $option"}
    }
}

# The pairs are made by the procedures of bench/files.tcl, taken from it without running it.
set channel [open [file join $benchDir files.tcl]]
set script [read $channel]
close $channel
foreach name {corpusLines repetitiveLines uniqueLines writeLines} {
    set start [string first "\nproc $name " $script]
    eval [string range $script $start [string first "\n\}\n" $script $start]+2]
}

proc tclshOf {buildDir} {
    set channel [open [file join $buildDir CMakeCache.txt]]
    regexp -line {^TCL_TCLSH:[A-Z]+=(.*)$} [read $channel] -> tclsh
    close $channel
    return $tclsh
}

proc median {values} {
    lindex [lsort -real $values] [expr {[llength $values] / 2}]
}

set work [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] morvane-bench-majors]
file mkdir $work
puts "reading the corpus ..."
set corpus [corpusLines 1000000]
set pairs {}
foreach size {10000 100000 1000000} {
    set base [lrange $corpus 0 [expr {$size - 1}]]
    foreach rate {0.01 0.10} {
        lappend pairs "text-$size-[expr {int($rate * 100)}]%" $base \
            [editLines $base $rate [expr {$size + int($rate * 100)}]]
    }
}
set base [uniqueLines $corpus]
foreach rate {0.01 0.10} {
    lappend pairs "unique-1000000-[expr {int($rate * 100)}]%" $base \
        [editLines $base $rate [expr {17 + int($rate * 100)}]]
}
foreach size {10000 20000} {
    set base [repetitiveLines $size 7]
    lappend pairs "repetitive-$size-1%" $base [editLines $base 0.01 11]
}

puts [format "%-24s %12s %12s %8s" pair "Tcl 8.6 (s)" "Tcl 9.0 (s)" "9 / 8.6"]
foreach {name lines1 lines2} $pairs {
    if {![string match $only $name]} continue
    set file1 [file join $work $name.1]
    set file2 [file join $work $name.2]
    writeLines $file1 $lines1
    writeLines $file2 $lines2
    set times {{} {}}
    set chunks {}
    for {set run 0} {$run < $runs} {incr run} {
        foreach index {0 1} buildDir $builds {
            lassign [exec [tclshOf $buildDir] [file join $::benchDir majors.tcl] -child $buildDir $file1 $file2] \
                seconds count
            lset times $index [concat [lindex $times $index] $seconds]
            lappend chunks $count
        }
    }
    if {[llength [lsort -unique $chunks]] != 1} {
        error "$name: the two builds give different results"
    }
    set t86 [median [lindex $times 0]]
    set t9 [median [lindex $times 1]]
    puts [format "%-24s %12.4f %12.4f %8.2f" $name $t86 $t9 [expr {$t9 / $t86}]]
    file delete $file1 $file2
}
