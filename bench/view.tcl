# The viewer on large files: how long morvane-view takes to open two files of 100,000 lines
# (until the window is drawn), to finish the word highlights, to mark every hit of a word
# found on every line and to go to the last hit and back to the first, to copy a change (the
# lines in memory compared again and the rows that differ filled again), to undo it (both
# panes filled again), to reload both files, and to follow typing on an unchanged line in the
# middle (a character that makes a new change, Enter, then BackSpace over both, each key read
# back and compared again); and the peak memory of the viewer on the pair (after opening,
# after the find, after every step, and during the reload alone) beside morvane-diff's on the
# same pair (runs of the two alternate). A pair of more than 200,000 rows (-lines 1000000) is
# shown through a window of rows (panes::windowThreshold).
#   tclsh bench/view.tcl ?build? ?-runs n? ?-lines n?   (needs an X display: xvfb-run -a ...)
# Each run is a fresh process (a new window); the script prints the median and best of each.
source [file join [file dirname [info script]] common.tcl]

set buildDir build
set runs 5
set lines 100000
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
    # The peak resident memory of the process so far, in kB.
    proc Peak {} {
        set status [open /proc/self/status]
        regexp {VmHWM:\s+(\d+)} [read $status] - peak
        close $status
        return $peak
    }
    ::morvane::view::Main [list $path1 $path2]
    update
    Lap
    set openPeak [Peak]
    ::morvane::view::FinishHighlights
    Lap
    set ::morvane::view::search::state(text) value
    ::morvane::view::search::Update
    update
    Lap
    # Going to the last hit from the top (back round the end), and on to the first.
    ::morvane::view::panes::ScrollAll moveto 0.0
    update
    set ::clock [clock microseconds]
    ::morvane::view::search::Step -1
    ::morvane::view::search::Step 1
    update
    Lap
    set findPeak [Peak]
    ::morvane::view::search::Hide
    ::morvane::view::GoToChange [expr {[llength $::morvane::view::model::changes] / 2}]
    set ::clock [clock microseconds]
    ::morvane::view::edit::CopyChange 1
    update
    Lap
    ::morvane::view::edit::Undo
    update
    Lap
    # The reload's own peak: the high-water mark is set back to the present use first
    # (Linux: 5 written to clear_refs).
    set stepsPeak [Peak]
    set clearRefs [open /proc/self/clear_refs w]
    puts -nonewline $clearRefs 5
    close $clearRefs
    set ::clock [clock microseconds]
    ::morvane::view::edit::Reload
    update
    Lap
    set reloadPeak [Peak]
    # Typing in the left pane, on an unchanged line halfway down: a character that makes the
    # line a new change, Enter (a line more, the rows below move down), then both taken back
    # with BackSpace, each key read back and compared as an idle window does.
    proc Plain {row} {
        foreach tag {changed removed added filler} {
            if {$tag in [.panes.text1 tag names $row.0]} {
                return 0
            }
        }
        return 1
    }
    # The first row from halfway down with no change on it or next to it.
    set row [expr {$::morvane::view::model::rowCount / 2}]
    while {![Plain [expr {$row - 1}]] || ![Plain $row] || ![Plain [expr {$row + 1}]]} {
        incr row
    }
    focus -force .panes.text1
    .panes.text1 mark set insert "$row.0 lineend"
    .panes.text1 see insert
    update
    set ::clock [clock microseconds]
    foreach key {x Return BackSpace BackSpace} {
        event generate .panes.text1 <KeyPress> -keysym $key
        update
        Lap
    }
    puts [list {*}$times $openPeak $findPeak [expr {max($stepsPeak, [Peak])}] $reloadPeak]
    exit
}
readArguments $args {runs lines}
set lineCount $lines
loadBuild $buildDir
set buildDir [file normalize $buildDir]
set workDir [file join $buildDir bench-view]
file mkdir $workDir

# Lines of Tcl-like text (5.4 MB for 100,000), the second file with about 1% of the lines
# edited in hunks of 1 to 5 lines.
set lines {}
for {set i 1} {$i <= $lineCount} {incr i} {
    lappend lines "    set value($i) \[compute [expr {$i * 7919 % 100003}] \$item\] ;# line $i"
}
foreach {name text} [list one $lines two [editLines $lines 0.01 17]] {
    set path($name) [file join $workDir $name-$lineCount.txt]
    set channel [open $path($name) w]
    puts -nonewline $channel [join $text \n]\n
    close $channel
}
set changes [llength [Morvane::diffFiles $path(one) $path(two)]]

# The peak memory (kB) of morvane-diff of the build on the pair, through GNU time.
proc DiffPeak {buildDir path1 path2} {
    set tool [file join $buildDir morvane-diff]
    catch {exec /usr/bin/time -f %M [info nameofexecutable] $tool $path1 $path2 >/dev/null} out
    lindex [split [string trim $out] \n] end
}

# The children read and write settings of their own, so that none of the user's (folding, a
# theme) changes what is timed.
set ::env(XDG_CONFIG_HOME) [file join $workDir config]
file delete -force $::env(XDG_CONFIG_HOME)
set all {}
set diffPeaks {}
for {set run 0} {$run < $runs} {incr run} {
    lappend all [exec [info nameofexecutable] [info script] -child $buildDir $path(one) $path(two)]
    lappend diffPeaks [DiffPeak $buildDir $path(one) $path(two)]
}
puts "two files of [format %d $lineCount] lines, $changes changes; milliseconds, median and\
    best of $runs runs"
foreach label {open highlights find {last, first hit} {copy change} undo reload {type x}
        {type Enter} {erase Enter} {erase x}} index {0 1 2 3 4 5 6 7 8 9 10} {
    set times [lsort -real [lmap run $all {lindex $run $index}]]
    puts [format "%-16s %8.0f %8.0f" $label [lindex $times [expr {[llength $times] / 2}]] \
        [lindex $times 0]]
}
proc Median {values} {
    lindex [lsort -integer $values] [expr {[llength $values] / 2}]
}
puts [format "peak memory, MB (medians): viewer open %.0f, after the find %.0f, after every\
    step %.0f, the reload alone %.0f; morvane-diff %.0f" \
    [expr {[Median [lmap run $all {lindex $run 11}]] / 1024.0}] \
    [expr {[Median [lmap run $all {lindex $run 12}]] / 1024.0}] \
    [expr {[Median [lmap run $all {lindex $run 13}]] / 1024.0}] \
    [expr {[Median [lmap run $all {lindex $run 14}]] / 1024.0}] \
    [expr {[Median $diffPeaks] / 1024.0}]]
