# Time per call of the string comparison commands on line pairs of 80, 1,000 and 10,000
# characters that differ by small edits, then of diffStrings on long lines of several shapes
# (100,000 and 1,000,000 characters; see "Long lines" below).
#   tclsh bench/strings.tcl ?build folder? ?-seconds s? ?-only label-pattern? ?-peers 0|1?
#                           ?-long 0|1? ?-longsizes {n ...}? ?-shapes {shape ...}? ?-limit s?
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
set long 1
set texts 1
set longSizes {100000 1000000}
set shapes {words growing rotation reversed}
set limit 20
foreach {word value} [if {[llength $argv] % 2} {list -build {*}$argv} else {set argv}] {
    switch -- $word {
        -build {set buildDir $value}
        -seconds {set seconds $value}
        -only {set only $value}
        -peers {set peers $value}
        -long {set long $value}
        -texts {set texts $value}
        -longsizes {set longSizes $value}
        -shapes {set shapes $value}
        -limit {set limit $value}
        default {
            error "usage: tclsh bench/strings.tcl ?build? ?-seconds s? ?-only pattern?\
                   ?-peers 0|1? ?-long 0|1? ?-texts 0|1? ?-longsizes {n ...}? ?-shapes {shape ...}? ?-limit s?"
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
    set made 0
    while {$made < $length} {
        set word ""
        for {set n [expr {1 + [nextRandom 8]}]} {$n > 0} {incr n -1} {
            append word [string index $letters [nextRandom 26]]
        }
        append line $word " "
        incr made [expr {[string length $word] + 1}]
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
# then both texts and a newline), which bench/strings_peers.py reads and times. Each pair is
# a name and its two lines; returns a list of name, peer and seconds per call (or "-" for a
# peer that is not installed, ">limit" for one stopped after limit seconds), or a message
# why the peers did not run.
proc peerPython {} {
    if {[info exists ::env(MORVANE_PYTHON)]} { return $::env(MORVANE_PYTHON) }
    if {[file executable /usr/bin/python3]} { return /usr/bin/python3 }
    return python3
}
proc runPeers {pairs seconds limit peerNames} {
    set script [file join [file dirname [file normalize [info script]]] strings_peers.py]
    set channel [file tempfile pairFile]
    fconfigure $channel -encoding utf-8 -translation lf
    foreach {name line1 line2} $pairs {
        puts -nonewline $channel \
            "$name [string length $line1] [string length $line2]\n$line1$line2\n"
    }
    close $channel
    try {
        set output [exec [peerPython] $script $pairFile $seconds $limit [join $peerNames ,]]
    } on error message {
        return "peers not run: $message"
    } finally {
        file delete $pairFile
    }
    return [string map {\n " "} $output]
}
if {$peers} {
    set named {}
    foreach {length edits line1 line2} $pairs { lappend named $length $line1 $line2 }
    set outcome [runPeers $named $seconds 0 {difflib dmp}]
    if {[string match "peers not run:*" $outcome]} {
        puts $outcome
    } else {
        foreach {length peer time} $outcome {
            set label "py $peer"
            if {![string match $only $label]} continue
            set edits [lindex $sizes [expr {[lsearch -exact $sizes $length] + 1}]]
            if {$time eq "-"} {
                puts [format "%-22s %8d %6d %14s" $label $length $edits "not installed"]
            } else {
                puts [format "%-22s %8d %6d %14.1f" $label $length $edits [expr {$time * 1e6}]]
            }
        }
    }
}

# ---------------------------------------------------------------------------------------
# Long lines, in seconds per call (leave them out with -long 0, choose with -shapes):
#   words     random words with an edit (of the kinds editLine makes) every 50 characters on
#             average, at random places;
#   growing   random words; line2 keeps 1, 2, 3, ... characters of line1 in turn and puts
#             # in place of the character after each, so that every common run is one
#             character longer than the one before;
#   rotation  "aab" repeated against "aba" repeated: one long word, of which -words keeps
#             no run;
#   reversed  random letters a and b against their reverse: many short common runs
#             everywhere, the least favourable of these shapes.
# The peers (-peers 1) run on the words pairs: difflib and diff-match-patch as above and
# git's word diff by character; a peer call that runs past -limit seconds (default 20) is
# stopped.

# line with an edit every `every` characters on average, at random places as editLine puts
# them (the gaps between edits are exponentially distributed, some of them many times the
# mean), made in one pass.
proc editEvery {line every} {
    set out ""
    set at 0
    set length [string length $line]
    while {$at < $length} {
        set gap [expr {int(-$every * log(([nextRandom 1048576] + 1) / 1048577.0))}]
        append out [string range $line $at [expr {$at + $gap - 1}]]
        incr at $gap
        if {$at >= $length} break
        switch [nextRandom 3] {
            0 {append out X}
            1 {append out "[string index $line $at]new "}
            2 {}
        }
        incr at
    }
    return $out
}

proc growingRuns {line} {
    set out ""
    set length [string length $line]
    for {set at 0; set run 1} {$at < $length} {incr at [expr {$run + 1}]; incr run} {
        append out [string range $line $at [expr {$at + $run - 1}]] #
    }
    return $out
}

proc letterLine {length} {
    set line ""
    for {set c 0} {$c < $length} {incr c} { append line [string index ab [nextRandom 2]] }
    return $line
}

# ---------------------------------------------------------------------------------------
# Texts (leave them out with -texts 0): prose (the licence texts of /usr/share/common-licenses,
# sorted by name, joined) and code (Tcl's own library scripts, sorted by name, joined), the
# first 100, 1,000, 10,000 and 100,000 characters of each with its lines joined by spaces into
# one line, against a copy with an edit every 80 characters on average (editEvery). Each
# command of textCommands runs on every pair, diff-match-patch beside them; at 100,000
# characters the common characters that each command finds are counted against a longest
# common subsequence (GNU diff --minimal on the characters one a line, when diff is there).
set textCommands {
    diffStrings2            {Morvane::diffStrings2}
    {diffStrings2 -search minimal} {Morvane::diffStrings2 -search minimal}
    diffStrings             {Morvane::diffStrings}
}

# The text of the files matching pattern, sorted by name, lines joined by spaces, or "" when
# there are none.
proc joinedText {pattern} {
    set text ""
    foreach name [lsort [glob -nocomplain -types f $pattern]] {
        set channel [open $name]
        fconfigure $channel -encoding utf-8
        append text [string map {\n " " \t " "} [read $channel]] " "
        close $channel
    }
    return $text
}

# Characters of the common pieces of a result of diffStrings or diffStrings2.
proc commonCharacters {pieces} {
    set count 0
    foreach {common1 common2 changed1 changed2} $pieces { incr count [string length $common1] }
    return $count
}

# The length of a longest common subsequence of the characters of line1 and line2, from GNU
# diff --minimal on two files of one character a line, or "" without diff.
proc longestCommon {line1 line2} {
    if {[auto_execok diff] eq ""} { return "" }
    set names {}
    foreach line [list $line1 $line2] {
        set channel [file tempfile name]
        fconfigure $channel -encoding utf-8 -translation lf
        puts -nonewline $channel [join [split $line ""] \n]
        close $channel
        lappend names $name
    }
    set deleted 0
    try {
        set output [exec -ignorestderr diff --minimal {*}$names]
    } trap CHILDSTATUS {output} {
    } finally {
        file delete {*}$names
    }
    foreach line [split $output \n] {
        if {[string index $line 0] eq "<"} { incr deleted }
    }
    return [expr {[string length $line1] - $deleted}]
}

if {$texts} {
    set sources [list prose [joinedText /usr/share/common-licenses/*] \
                     code [joinedText [file join [info library] *.tcl]]]
    set textPairs {}
    foreach {kind text} $sources {
        foreach length {100 1000 10000 100000} {
            if {[string length $text] < $length} continue
            set line1 [string range $text 0 [expr {$length - 1}]]
            lappend textPairs $kind $length $line1 [editEvery $line1 80]
        }
    }
    puts ""
    puts [format "%-6s %8s %-30s %14s %s" text length command "us per call" "common (longest)"]
    foreach {kind length line1 line2} $textPairs {
        set longest [expr {$length == 100000 ? [longestCommon $line1 $line2] : ""}]
        foreach {label prefix} $textCommands {
            if {![string match $only $label]} continue
            set us [timePerCall [list {*}$prefix $line1 $line2] $seconds]
            set common ""
            if {$longest ne ""} {
                set common "[commonCharacters [{*}$prefix $line1 $line2]] ($longest)"
            }
            puts [format "%-6s %8d %-30s %14.1f %s" $kind $length $label $us $common]
        }
    }
    if {$peers} {
        set named {}
        foreach {kind length line1 line2} $textPairs { lappend named $kind-$length $line1 $line2 }
        set outcome [runPeers $named $seconds $limit {dmp}]
        if {[string match "peers not run:*" $outcome]} {
            puts $outcome
        } else {
            foreach {name peer time} $outcome {
                lassign [split $name -] kind length
                switch -glob -- $time {
                    - {set shown "not installed"}
                    >* {set shown "over [string range $time 1 end] s"}
                    default {set shown [format %.1f [expr {$time * 1e6}]]}
                }
                puts [format "%-6s %8d %-30s %14s" $kind $length "py $peer" $shown]
            }
        }
    }
}

if {$long} {
    set longPairs {}
    foreach length $longSizes {
        set words [makeLine $length]
        lappend longPairs words $length $words [editEvery $words 50] {{} -words}
        lappend longPairs growing $length $words [growingRuns $words] {{} -words}
        set rotation1 [string range [string repeat aab [expr {$length / 3 + 1}]] 0 $length-1]
        set rotation2 [string range [string repeat aba [expr {$length / 3 + 1}]] 0 $length-1]
        lappend longPairs rotation $length $rotation1 $rotation2 {-words {}}
        set letters [letterLine $length]
        lappend longPairs reversed $length $letters [string reverse $letters] {{}}
    }
    puts ""
    puts [format "%-10s %8s %-22s %12s" "long line" length command "s per call"]
    foreach {shape length line1 line2 optionSets} $longPairs {
        if {$shape ni $shapes} continue
        foreach options $optionSets {
            set label [string trim "diffStrings $options"]
            if {![string match $only $label]} continue
            set us [timePerCall [list Morvane::diffStrings {*}$options $line1 $line2] $seconds]
            puts [format "%-10s %8d %-22s %12.3f" $shape $length $label [expr {$us / 1e6}]]
        }
    }
    if {$peers} {
        set named {}
        foreach {shape length line1 line2 optionSets} $longPairs {
            if {$shape eq "words" && $shape in $shapes} { lappend named $shape-$length $line1 $line2 }
        }
        set outcome [runPeers $named $seconds $limit {git dmp difflib}]
        if {[string match "peers not run:*" $outcome]} {
            puts $outcome
        } else {
            foreach {name peer time} $outcome {
                lassign [split $name -] shape length
                set label [expr {$peer eq "git" ? "git word diff" : "py $peer"}]
                if {![string match $only $label]} continue
                switch -glob -- $time {
                    - {set shown "not installed"}
                    >* {set shown "over [string range $time 1 end] s"}
                    default {set shown [format %.3f $time]}
                }
                puts [format "%-10s %8d %-22s %12s" $shape $length $label $shown]
            }
        }
    }
}
