# What -placement readable adds to a diffFiles call of 1,000,000 lines.
#
#   tclsh bench/placement_cost.tcl ?build? ?-runs N? ?-size LINES? ?-command formatDiff?
#
# Builds three file pairs of -size lines (default 1,000,000) from installed C headers and Tcl
# scripts, as bench/files.tcl does: the text with 1% and 10% of its lines edited, and the text
# with every repeated line made unique, 1% edited. Each pair is compared -runs times (default
# 7) with each placement, the two in turns in one interpreter, and the script prints the
# median seconds of each and the share the readable placement adds. The changed-line counts of
# the two placements are printed too: they must be the same. With -command formatDiff the
# pairs are compared and written as a normal diff by Morvane::formatDiff (what morvane-diff
# does) from their bytes, read before the clock starts.
package require Tcl 8.6

source [file join [file dirname [file normalize [info script]]] common.tcl]

set buildDir build
set runs 7
set size 1000000
set command diffFiles
readArguments $argv {runs size command}
loadBuild $buildDir



proc writeLines {path lines} {
    set channel [open $path w]
    fconfigure $channel -encoding iso8859-1 -translation lf
    puts $channel [join $lines \n]
    close $channel
}


proc changed {chunks} {
    set total 0
    foreach chunk $chunks {incr total [expr {[lindex $chunk 1] + [lindex $chunk 3]}]}
    return $total
}

set work [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] \
              morvane-bench-placement]
file mkdir $work
set corpus [corpusLines $size]
set pairs [list text-1% $corpus [editLines $corpus 0.01 [expr {$size + 1}]] \
               text-10% $corpus [editLines $corpus 0.10 [expr {$size + 10}]]]
set unique [uniqueLines $corpus]
lappend pairs unique-1% $unique [editLines $unique 0.01 17]

puts [format "%-12s %10s %10s %8s %10s %10s" pair standard readable added changed changed]
foreach {name lines1 lines2} $pairs {
    set file1 [file join $work $name.1]
    set file2 [file join $work $name.2]
    writeLines $file1 $lines1
    writeLines $file2 $lines2
    foreach side {1 2} {
        set channel [open [set file$side] rb]
        set bytes$side [read $channel]
        close $channel
    }
    set times [dict create standard {} readable {}]
    for {set run 0} {$run < $runs} {incr run} {
        foreach placement {standard readable} {
            set start [clock microseconds]
            if {$command eq "formatDiff"} {
                set diff [Morvane::formatDiff -format normal -placement $placement $bytes1 \
                    $bytes2]
                dict lappend times $placement [expr {([clock microseconds] - $start) / 1e6}]
                dict set counts $placement [regexp -all -line {^[<>] } $diff]
                unset diff
                continue
            }
            set chunks [Morvane::diffFiles -placement $placement $file1 $file2]
            dict lappend times $placement [expr {([clock microseconds] - $start) / 1e6}]
            dict set counts $placement [changed $chunks]
        }
    }
    set standard [median [dict get $times standard]]
    set readable [median [dict get $times readable]]
    puts [format "%-12s %10.3f %10.3f %7.1f%% %10d %10d" $name-$size $standard $readable \
              [expr {100.0 * ($readable - $standard) / $standard}] \
              [dict get $counts standard] [dict get $counts readable]]
    file delete $file1 $file2
}
file delete $work
