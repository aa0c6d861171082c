# Time per call of the string comparison commands on line pairs of 80, 1,000 and 10,000
# characters that differ by small edits.
#   tclsh bench/strings.tcl ?build folder? ?-seconds s? ?-only label-pattern? ?-peers 0|1?
# The build folder (default: build) is put first on auto_path. Each command of the table
# below runs on every pair for about the given time (default 0.5 s) and reports
# microseconds per call. Unless -peers is 0, the same pairs then go to bench/strings_peers.py,
# which times Python's difflib and diff-match-patch on them in the same run (rows labelled
# "py difflib" and "py dmp"; the interpreter is $MORVANE_PYTHON, else /usr/bin/python3 where
# Debian's python3-diff-match-patch lives, else python3 from PATH).

set buildDir build
set seconds 0.5
set only *
set peers 1
foreach {word value} [if {[llength $argv] % 2} {list -build {*}$argv} else {set argv}] {
    switch -- $word {
        -build {set buildDir $value}
        -seconds {set seconds $value}
        -only {set only $value}
        -peers {set peers $value}
        default {
            error "usage: tclsh bench/strings.tcl ?build? ?-seconds s? ?-only pattern? ?-peers 0|1?"
        }
    }
}
set ::auto_path [linsert $::auto_path 0 [file normalize $buildDir]]
package require Morvane

# The commands measured: a label and a command prefix that is called with line1 line2.
# Add a row to measure another command or option set.
set commands {
    diffStrings             {Morvane::diffStrings}
    {diffStrings -nocase}   {Morvane::diffStrings -nocase}
    {diffStrings -words}    {Morvane::diffStrings -words}
    diffStrings2            {Morvane::diffStrings2}
    {diffStrings2 -words}   {Morvane::diffStrings2 -words}
    {diffStrings2 -nocase}  {Morvane::diffStrings2 -nocase}
}

# Line lengths and the number of edits between the two lines of a pair.
set sizes {80 3 1000 12 10000 60}

# A small linear congruential generator, so that the lines are the same on every machine and
# easy to rebuild in another language: state = (state * 1103515245 + 12345) mod 2^31.
set ::seed 20261222
proc nextRandom {limit} {
    set ::seed [expr {($::seed * 1103515245 + 12345) % 2147483648}]
    return [expr {($::seed >> 8) % $limit}]
}

# A line of lower-case words of 1 to 8 letters, cut to length characters.
proc makeLine {length} {
    set letters abcdefghijklmnopqrstuvwxyz
    set line ""
    while {[string length $line] < $length} {
        set word ""
        for {set n [expr {1 + [nextRandom 8]}]} {$n > 0} {incr n -1} {
            append word [string index $letters [nextRandom 26]]
        }
        append line $word " "
    }
    return [string range $line 0 [expr {$length - 1}]]
}

# line with edits small changes: a letter replaced, a short word inserted, or a letter removed.
proc editLine {line edits} {
    for {set e 0} {$e < $edits} {incr e} {
        set at [nextRandom [string length $line]]
        switch [nextRandom 3] {
            0 {set line [string replace $line $at $at X]}
            1 {set line [string replace $line $at $at "[string index $line $at]new "]}
            2 {set line [string replace $line $at $at]}
        }
    }
    return $line
}

# Microseconds per call of script, run for about the given time.
proc timePerCall {script seconds} {
    set calls 1
    while 1 {
        set elapsed [lindex [time $script $calls] 0]
        if {$elapsed * $calls >= $seconds * 1e6 / 4 || $calls >= 1000000} break
        set calls [expr {$calls * 4}]
    }
    set total [expr {$seconds * 1e6}]
    set calls [expr {max(1, int($total / max($elapsed, 1)))}]
    return [lindex [time $script $calls] 0]
}

set pairs {}
foreach {length edits} $sizes {
    set line1 [makeLine $length]
    lappend pairs $length $edits $line1 [editLine $line1 $edits]
}

puts [format "%-22s %8s %6s %14s" command length edits "us per call"]
foreach {label prefix} $commands {
    if {![string match $only $label]} continue
    foreach {length edits line1 line2} $pairs {
        set us [timePerCall [list {*}$prefix $line1 $line2] $seconds]
        puts [format "%-22s %8d %6d %14.1f" $label $length $edits $us]
    }
}

# The peers: the pairs go to a file in UTF-8 (a header "name length1 length2" in characters,
# then both texts and a newline), which bench/strings_peers.py reads and times.
proc peerPython {} {
    if {[info exists ::env(MORVANE_PYTHON)]} { return $::env(MORVANE_PYTHON) }
    if {[file executable /usr/bin/python3]} { return /usr/bin/python3 }
    return python3
}
proc runPeers {pairs seconds only} {
    set script [file join [file dirname [file normalize [info script]]] strings_peers.py]
    set channel [file tempfile pairFile]
    fconfigure $channel -encoding utf-8 -translation lf
    foreach {length edits line1 line2} $pairs {
        puts -nonewline $channel \
            "$length [string length $line1] [string length $line2]\n$line1$line2\n"
    }
    close $channel
    set edited [dict create]
    foreach {length edits line1 line2} $pairs { dict set edited $length $edits }
    try {
        set output [exec [peerPython] $script $pairFile $seconds]
    } on error message {
        puts "peers not run: $message"
        return
    } finally {
        file delete $pairFile
    }
    foreach line [split $output \n] {
        lassign $line length peer seconds
        set label "py $peer"
        if {![string match $only $label]} continue
        if {$seconds eq "-"} {
            puts [format "%-22s %8d %6d %14s" $label $length [dict get $edited $length] "not installed"]
        } else {
            puts [format "%-22s %8d %6d %14.1f" $label $length [dict get $edited $length] \
                [expr {$seconds * 1e6}]]
        }
    }
}
if {$peers} { runPeers $pairs $seconds $only }
