# The Tcl side of what morvane-diff shows: the changed chunks of two files, and for every
# changed pair of lines what changed inside it.
#   tclsh examples/demo.tcl ?build folder? ?file1 file2?     (default: build-demo, else build)
set here [file dirname [file normalize [info script]]]
lassign $argv build file1 file2
# By default the demo's build folder (tools/demo.sh), else the tests' (tools/test.sh).
if {$build eq ""} {
    set build [file join $here .. build-demo]
    if {![file exists [file join $build pkgIndex.tcl]]} {set build [file join $here .. build]}
}
if {$file1 eq ""} {set file1 [file join $here old.txt]; set file2 [file join $here new.txt]}
set ::auto_path [linsert $::auto_path 0 [file normalize $build]]
package require Morvane

proc readLines {path} {
    set chan [open $path r]
    set lines [split [read -nonewline $chan] \n]
    close $chan
    return $lines
}

# Shows a pair of lines with the changed pieces in [brackets].
proc showInside {old new} {
    set left ""; set right ""; set changed 0
    foreach {piece1 piece2} [Morvane::diffStrings2 -words $old $new] {
        if {$changed} {
            if {$piece1 ne ""} {append left "\[$piece1\]"}
            if {$piece2 ne ""} {append right "\[$piece2\]"}
        } else {
            append left $piece1; append right $piece2
        }
        set changed [expr {!$changed}]
    }
    puts "    - $left"
    puts "    + $right"
}

set lines1 [readLines $file1]
set lines2 [readLines $file2]
puts "Morvane $Morvane::version: [file tail $file1] against [file tail $file2]"
foreach chunk [Morvane::diffFiles $file1 $file2] {
    lassign $chunk line1 count1 line2 count2
    puts "chunk $chunk"
    set old [lrange $lines1 [expr {$line1 - 1}] [expr {$line1 + $count1 - 2}]]
    set new [lrange $lines2 [expr {$line2 - 1}] [expr {$line2 + $count2 - 2}]]
    # Pair the removed and added lines in order; the rest are plain removals or additions.
    for {set k 0} {$k < max($count1, $count2)} {incr k} {
        if {$k < $count1 && $k < $count2} {
            showInside [lindex $old $k] [lindex $new $k]
        } elseif {$k < $count1} {
            puts "    - [lindex $old $k]"
        } else {
            puts "    + [lindex $new $k]"
        }
    }
}
