# The cost of -align: diffFiles with many align pairs against the same call without them.
#   tclsh bench/align.tcl ?build? ?-runs n?
# Each case runs n times (default 3) in this process; the script prints the best time of each.
source [file join [file dirname [info script]] common.tcl]

set buildDir build
set runs 3
readArguments $argv runs
loadBuild $buildDir

set workDir [file join [file normalize $buildDir] bench-align]
file mkdir $workDir

# Writes lines into a file of the work folder; returns its path.
proc writeLines {name lines} {
    set path [file join $::workDir $name]
    set channel [open $path w]
    fconfigure $channel -translation lf
    puts -nonewline $channel [join $lines \n]\n
    close $channel
    return $path
}

# Two 8 kB files of 4,000 equal lines: every line of one side meets every line of the other,
# so the align check runs for 16 million pairs of lines. 1,000 pairs (4k, 4k).
set same [writeLines same [lrepeat 4000 a]]
set samePairs {}
for {set k 1} {$k <= 1000} {incr k} {lappend samePairs [expr {4 * $k}] [expr {4 * $k}]}

# 100,000 distinct lines (1.2 MB), the second file with every 100th line changed; a pair for
# every line, in order and in reverse order.
set lines1 {}
set lines2 {}
for {set k 1} {$k <= 100000} {incr k} {
    lappend lines1 [format "line %06d" $k]
    lappend lines2 [expr {$k % 100 == 0 ? "changed $k" : [format "line %06d" $k]}]
}
set distinct1 [writeLines distinct1 $lines1]
set distinct2 [writeLines distinct2 $lines2]
set distinctPairs {}
for {set k 1} {$k <= 100000} {incr k} {lappend distinctPairs $k $k}
set reversedPairs [lreverse $distinctPairs]
# lreverse turns (a, b) into (b, a); the pairs are equal, so the order within each is the same.

set cases [list \
    "4,000 equal lines, no -align" [list $same $same] \
    "4,000 equal lines, 1,000 pairs" [list -align $samePairs $same $same] \
    "100,000 distinct lines, no -align" [list $distinct1 $distinct2] \
    "100,000 distinct lines, 100,000 pairs" [list -align $distinctPairs $distinct1 $distinct2] \
    "100,000 distinct lines, 100,000 pairs reversed" \
        [list -align $reversedPairs $distinct1 $distinct2]]

puts [format "%-48s %12s" case "ms (best)"]
foreach {label words} $cases {
    set best {}
    for {set run 0} {$run < $runs} {incr run} {
        set micros [lindex [time {set result [Morvane::diffFiles {*}$words]}] 0]
        if {$best eq {} || $micros < $best} {set best $micros}
    }
    puts [format "%-48s %12.1f   (%d chunks)" $label [expr {$best / 1000.0}] [llength $result]]
}
file delete -force $workDir
