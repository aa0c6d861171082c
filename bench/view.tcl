# The viewer on large files: how long morvane-view takes to open two files of 100,000 lines
# (until the window is drawn), to finish the word highlights, to copy a change (the lines in
# memory compared again and both panes filled again), to undo it, to reload both files and to
# mark every hit of a word found on every line.
#   tclsh bench/view.tcl ?build? ?-runs n?        (needs an X display: xvfb-run -a tclsh ...)
# Each run is a fresh process (a new window); the script prints the median and best of each.
source [file join [file dirname [info script]] common.tcl]

set buildDir build
set runs 5
set args $argv
if {[lindex $args 0] eq "-child"} {
    # A child: opens the viewer of the build on the two files and prints its times.
    lassign $args - buildDir path1 path2
    package require Tk
    proc tk_messageBox {args} {return ok}
    source [file join $buildDir morvane-view]
    set clock [clock microseconds]
    set times {}
    proc Lap {} {
        set now [clock microseconds]
        lappend ::times [expr {($now - $::clock) / 1000.0}]
        set ::clock $now
    }
    ::morvane::view::Main [list $path1 $path2]
    update
    Lap
    ::morvane::view::FinishHighlights
    Lap
    ::morvane::view::GoToChange [expr {[llength $::morvane::view::model::changes] / 2}]
    set ::clock [clock microseconds]
    ::morvane::view::edit::CopyChange 1
    update
    Lap
    ::morvane::view::edit::Undo
    update
    Lap
    ::morvane::view::edit::Reload
    update
    Lap
    set ::morvane::view::search::state(text) value
    ::morvane::view::search::Update
    update
    Lap
    puts $times
    exit
}
readArguments $args runs
loadBuild $buildDir
set buildDir [file normalize $buildDir]
set workDir [file join $buildDir bench-view]
file mkdir $workDir

# 100,000 lines of Tcl-like text (5.4 MB), the second file with about 1% of the lines edited
# in hunks of 1 to 5 lines.
set lines {}
for {set i 1} {$i <= 100000} {incr i} {
    lappend lines "    set value($i) \[compute [expr {$i * 7919 % 100003}] \$item\] ;# line $i"
}
foreach {name text} [list one $lines two [editLines $lines 0.01 17]] {
    set path($name) [file join $workDir $name.txt]
    set channel [open $path($name) w]
    puts -nonewline $channel [join $text \n]\n
    close $channel
}
set changes [llength [Morvane::diffFiles $path(one) $path(two)]]

set all {}
for {set run 0} {$run < $runs} {incr run} {
    lappend all [exec [info nameofexecutable] [info script] -child $buildDir $path(one) $path(two)]
}
puts "two files of 100,000 lines, $changes changes; milliseconds, median and best of $runs runs"
foreach label {open highlights {copy change} undo reload find} index {0 1 2 3 4 5} {
    set times [lsort -real [lmap run $all {lindex $run $index}]]
    puts [format "%-12s %8.0f %8.0f" $label [lindex $times [expr {[llength $times] / 2}]] \
        [lindex $times 0]]
}
