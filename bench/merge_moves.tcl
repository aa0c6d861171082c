# Merges that follow moved blocks (-moves): what they resolve in real merge history, and what
# they cost.
#
#   tclsh bench/merge_moves.tcl ?build? -sets {OUT REPO ?OUT REPO ...?}
#   tclsh bench/merge_moves.tcl ?build? -cost LINES ?-runs N?
#
# -sets: OUT is a set of cases that `bench/merge_set.py build REPO OUT` made from REPO's merge
# commits (base, ours, theirs of every file both parents changed). Each case is merged by
# `git merge-file -p`; each that git leaves a conflict in is merged by Morvane::formatMerge
# with and without -moves. Printed per set: the cases, those git conflicts on, those -moves
# makes clean or leaves with fewer conflicts, and for each clean one whether it is byte for
# byte the file the merge commit holds (named, with the differing ones, for a look by hand).
# Every case is also checked to merge the same with and without -moves where the merge
# without has no conflict: the option must leave those alone.
#
# -cost: a triple of LINES lines from installed C headers and Tcl scripts, each side with 1%
# of its lines edited (bench/common.tcl's editLines), merged by mergeLists and formatMerge
# with and without -moves, in turns, -runs times (default 5): the median seconds of each and
# the share -moves adds. Then the same for a triple made for the option's worst: blocks of
# six lines, every one moved by ours past the seven lines after it and edited inside by
# theirs, so that every conflict is followed.
package require Tcl 8.6

source [file join [file dirname [file normalize [info script]]] common.tcl]

set buildDir build
set sets {}
set cost 0
set runs 5
readArguments $argv {sets cost runs}
loadBuild $buildDir


# The exit status of git merge-file -p on a case folder: its count of conflicts.
proc gitConflicts {folder} {
    try {
        exec git -C $folder merge-file -p ours base theirs >/dev/null 2>/dev/null
    } trap CHILDSTATUS {- options} {
        return [lindex [dict get $options -errorcode] 2]
    }
    return 0
}

# Tells whether each block that -moves carried to a new place is, edited, in the committed
# text: its lines there as one run.
proc followedInCommit {base ours theirs committed} {
    set inputs [lmap text [list $base $ours $theirs] {split $text \n}]
    set committedText \n[join [split $committed \n] \n]\n
    set found 0
    set missing 0
    foreach region [Morvane::mergeLists -moves {*}$inputs] {
        lassign $region kind - baseCount - - - - from
        # The new place: no base lines; its merge is the editor's version of the block.
        if {$kind ne "moved" || $baseCount != 0} continue
        lassign $from side start count
        set block [lrange [lindex $inputs $side] $start [expr {$start + $count - 1}]]
        if {[string first \n[join $block \n]\n $committedText] >= 0} {
            incr found
        } else {
            incr missing
        }
    }
    return "blocks carried over: $found in the committed file, $missing not"
}

proc searchSet {out repo} {
    set cases [lsort [glob -nocomplain -directory $out -tails {[0-9][0-9][0-9][0-9][0-9]}]]
    set conflicted 0
    set clean 0
    set fewer 0
    set same 0
    set changedClean 0
    set found {}
    foreach case $cases {
        set folder [file join $out $case]
        lassign [lmap name {base ours theirs} {readBytes [file join $folder $name]}] \
            base ours theirs
        lassign [Morvane::formatMerge $base $ours $theirs] plainConflicts plain
        lassign [Morvane::formatMerge -moves $base $ours $theirs] conflicts followed
        if {$plainConflicts == 0 && $followed ne $plain} {
            incr changedClean
            puts "  changed a clean merge: $case"
        }
        if {[gitConflicts $folder] == 0} continue
        incr conflicted
        if {$conflicts >= $plainConflicts} continue
        set origin [string trimright [readBytes [file join $folder origin]] \n]
        set commit [lindex [split $origin " "] 0]
        set path [string range $origin [string length $commit]+1 end]
        set channel [open |[list git -C $repo cat-file blob $commit:$path] rb]
        set committed [read $channel]
        close $channel
        if {$conflicts > 0} {
            incr fewer
            lappend found "$case $commit $path: $plainConflicts conflicts, $conflicts with\
                -moves; [followedInCommit $base $ours $theirs $committed]"
            continue
        }
        incr clean
        set match [expr {$committed eq $followed}]
        incr same $match
        lappend found "$case $commit $path: clean,\
            [expr {$match ? "the committed file" : "differs from the committed file"}]"
    }
    puts "$out ([llength $cases] cases from $repo)"
    puts "  git conflicts on $conflicted; -moves makes $clean clean ($same the committed file)\
        and leaves $fewer with fewer conflicts; clean merges it changed: $changedClean"
    foreach line $found {
        puts "    $line"
    }
}

# Seconds of one run of script, evaluated at the global level.
proc seconds {script} {
    set start [clock microseconds]
    uplevel #0 $script
    expr {([clock microseconds] - $start) / 1e6}
}

# Times each script of the dict scripts (name script) runs times, in turns; prints the medians
# and, for each name ending in "-moves", the share it adds to the one without.
proc timeScripts {title scripts} {
    global runs
    set times [dict map {name script} $scripts {list}]
    for {set run 0} {$run < $runs} {incr run} {
        dict for {name script} $scripts {
            dict lappend times $name [seconds $script]
        }
    }
    puts $title
    dict for {name values} $times {
        set seconds [median $values]
        set line [format "  %-22s %.3f s" $name $seconds]
        if {[string match *-moves $name]} {
            set without [median [dict get $times [string range $name 0 end-6]]]
            append line [format " (+%.1f%%)" [expr {100.0 * ($seconds - $without) / $without}]]
        }
        puts $line
    }
}

proc costOf {lines} {
    global base ours theirs baseText oursText theirsText
    set base [corpusLines $lines]
    set ours [editLines $base 0.01 1 {%s /* ours %d */} {ours line %d}]
    set theirs [editLines $base 0.01 2 {%s /* theirs %d */} {theirs line %d}]
    set baseText "[join $base \n]\n"
    set oursText "[join $ours \n]\n"
    set theirsText "[join $theirs \n]\n"
    set conflicts [lindex [Morvane::formatMerge $baseText $oursText $theirsText] 0]
    timeScripts "$lines lines, 1% edited on each side ($conflicts conflicts):" {
        mergeLists {Morvane::mergeLists $base $ours $theirs}
        mergeLists-moves {Morvane::mergeLists -moves $base $ours $theirs}
        formatMerge {Morvane::formatMerge $baseText $oursText $theirsText}
        formatMerge-moves {Morvane::formatMerge -moves $baseText $oursText $theirsText}
    }

    # The worst: every block moved and edited inside.
    set base {}
    set ours {}
    set theirs {}
    for {set b 0} {[llength $base] < $lines} {incr b} {
        set block [lmap k {0 1 2 3 4 5} {format "block %d line %d: set value%d %d" $b $k $k $b}]
        set edited [lreplace $block 2 2 "block $b line 2 edited"]
        set passed [lmap k {0 1 2 3 4 5 6} {format "passed %d line %d" $b $k}]
        set kept [lmap k {0 1 2} {format "kept %d line %d" $b $k}]
        lappend base {*}$block {*}$passed {*}$kept
        lappend ours {*}$passed {*}$block {*}$kept
        lappend theirs {*}$edited {*}$passed {*}$kept
    }
    set before [lsearch -all [lmap r [Morvane::mergeLists $base $ours $theirs] {lindex $r 0}] conflict]
    set after [lsearch -all [lmap r [Morvane::mergeLists -moves $base $ours $theirs] {lindex $r 0}] moved]
    timeScripts "[llength $base] lines, every block moved and edited ([llength $before]\
            conflicts, [llength $after] moved regions with -moves):" {
        mergeLists {Morvane::mergeLists $base $ours $theirs}
        mergeLists-moves {Morvane::mergeLists -moves $base $ours $theirs}
    }
}

foreach {out repo} $sets {
    searchSet $out $repo
}
if {$cost > 0} {
    costOf $cost
}
