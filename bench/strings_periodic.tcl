# Morvane::diffStrings on text that repeats: random letters over 16 letters with a period of
# 4,096 characters, against a copy with an edit (a letter replaced by X, a letter and Y put in
# its place, or a letter removed) after every 0 to 99 characters.
#
#   tclsh bench/strings_periodic.tcl ?-builds {build ...}? ?-lengths {n ...}? ?-runs N?
#
# Each build (default: build) is timed on each length (default 1,000,000 2,000,000 and
# 4,000,000 characters) in a process of its own, the builds taking turns, -runs rounds
# (default 3); the script prints the median seconds of one call and the CRC-32 of the result
# list, which must be the same for every build. The text comes from the linear congruential
# generator of bench/strings.tcl (seed 20261222), so every build compares the same pairs.

source [file join [file dirname [info script]] common.tcl]

set builds build
set lengths {1000000 2000000 4000000}
set runs 3

if {[lindex $argv 0] eq "-child"} {
    # One call in this process: prints seconds and the CRC of the result.
    lassign $argv - build length
    loadBuild $build
    set ::seed 20261222
    proc nextRandom {limit} {
        set ::seed [expr {($::seed * 1103515245 + 12345) % 2147483648}]
        return [expr {($::seed >> 8) % $limit}]
    }
    set period ""
    for {set k 0} {$k < 4096} {incr k} {append period [string index abcdefghijklmnop [nextRandom 16]]}
    set line1 [string range [string repeat $period [expr {$length / 4096 + 1}]] 0 $length-1]
    set line2 ""
    for {set at 0} {$at < $length} {incr at} {
        set gap [nextRandom 100]
        append line2 [string range $line1 $at [expr {$at + $gap - 1}]]
        incr at $gap
        if {$at >= $length} break
        switch [nextRandom 3] {
            0 {append line2 X}
            1 {append line2 [string index $line1 $at] Y}
            2 {}
        }
    }
    set start [clock microseconds]
    set result [Morvane::diffStrings $line1 $line2]
    set seconds [expr {([clock microseconds] - $start) / 1e6}]
    puts [list $seconds [zlib crc32 [encoding convertto utf-8 $result]]]
    exit
}

readArguments $argv {builds lengths runs} \
    "usage: tclsh bench/strings_periodic.tcl ?-builds {build ...}? ?-lengths {n ...}? ?-runs N?"
set times [dict create]
set crcs [dict create]
for {set round 0} {$round < $runs} {incr round} {
    foreach length $lengths {
        foreach build $builds {
            lassign [exec [info nameofexecutable] [info script] -child $build $length] seconds crc
            dict lappend times $build,$length $seconds
            dict set crcs $build,$length $crc
        }
    }
}
puts [format "%-40s %10s %10s %12s" build characters seconds crc]
foreach length $lengths {
    foreach build $builds {
        puts [format "%-40s %10d %10.3f %12s" $build $length \
                  [median [dict get $times $build,$length]] [dict get $crcs $build,$length]]
    }
}
