# morvane-diff-moves.tcl: the part of morvane-diff that finds moved lines
# (--color-moved, --moved-report). The first call of one of its commands sources it
# (morvane-diff declares them with ::morvane::tools::declarePart), so that a run that needs
# none of them never reads it.

# ---------------------------------------------------------------------------------------------
# Moved lines (--color-moved, --moved-report).

# Returns the lines of text without their LFs, as the moves commands compare them.
proc ::morvane::diff::TextLines {text} {
    set lines [split $text \n]
    if {[string index $text end] eq "\n"} {
        set lines [lrange $lines 0 end-1]
    }
    return $lines
}

# Writes a line per move of moves (Morvane::moves, or Morvane::movesAcross when across is 1):
# what moved and both its ends, as NAME:FIRST-LAST; names holds the file names of each
# comparison, side 1 and side 2.
proc ::morvane::diff::WriteMovedReport {out names moves across} {
    foreach move $moves {
        if {$across} {
            lassign $move kind c1 start1 count1 c2 start2 count2 similarity
        } else {
            lassign $move kind start1 count1 start2 count2 similarity
            lassign {0 0} c1 c2
        }
        set from "[lindex $names [expr {2 * $c1}]]:$start1-[expr {$start1 + $count1 - 1}]"
        set to "[lindex $names [expr {2 * $c2 + 1}]]:$start2-[expr {$start2 + $count2 - 1}]"
        if {$kind eq "moved"} {
            puts -nonewline $out "moved $count1 lines: $from -> $to\n"
        } else {
            puts -nonewline $out "edited $count1 -> $count2 lines, similarity $similarity:\
                $from -> $to\n"
        }
    }
}

# Returns the lines of the edited moves of moves (Morvane::movesAcross -first 1) as
# formatDiff -edited takes them, {side line ?otherText?}, in a dict by comparison: each line
# of a block with the text of the line it faces at the other end, from comparisons.
proc ::morvane::diff::EditedLines {moves comparisons} {
    set result [dict create 0 {}]
    foreach move $moves {
        lassign $move kind c1 start1 count1 c2 start2 count2 - pairs
        if {$kind ne "edited"} {
            continue
        }
        set lines1 [lindex $comparisons $c1 0]
        set lines2 [lindex $comparisons $c2 1]
        set facing1 [dict create]
        set facing2 [dict create]
        foreach {line1 line2} $pairs {
            dict set facing1 $line1 [lindex $lines2 $line2-1]
            dict set facing2 $line2 [lindex $lines1 $line1-1]
        }
        for {set line $start1} {$line < $start1 + $count1} {incr line} {
            dict lappend result $c1 [list 1 $line {*}[expr {[dict exists $facing1 $line]
                ? [list [dict get $facing1 $line]] : {}}]]
        }
        for {set line $start2} {$line < $start2 + $count2} {incr line} {
            dict lappend result $c2 [list 2 $line {*}[expr {[dict exists $facing2 $line]
                ? [list [dict get $facing2 $line]] : {}}]]
        }
    }
    return $result
}

# A channel that takes every write and keeps nothing.
proc ::morvane::diff::NullChannel {command channel args} {
    switch -- $command {
        initialize {return {initialize finalize watch write}}
        write {return [string length [lindex $args 0]]}
    }
}

# Compares folders dir1 and dir2 with moves pooled over all their files, as git does: a first
# pass, which writes nothing, gathers the changed lines of every pair of files; then the
# blocks (or the report) come from all of them at once, and a second pass writes the diffs.
proc ::morvane::diff::CompareFoldersWithMoves {out name1 name2 opts absent1 absent2 tops} {
    variable movedPass collect
    variable movedReport [dict get $opts movedReport]
    variable movedPool {}
    set null [chan create write [namespace current]::NullChannel]
    try {
        set status [CompareFolders $null $name1 $name2 $opts $absent1 $absent2 $tops]
    } finally {
        close $null
        set movedPass ""
    }
    set keys {}
    set comparisons {}
    foreach {key comparison} $movedPool {
        lappend keys $key
        lappend comparisons $comparison
    }
    set movedPool {}
    set options [list -first 1 -ws [dict get $opts movedWs]]
    if {[dict get $opts movedReport]} {
        WriteMovedReport $out [concat {*}$keys] [Morvane::movesAcross {*}$options $comparisons] 1
        return $status
    }
    set mode [dict get $opts colorMoved]
    variable movedBlocks [dict create]
    foreach block [Morvane::movesAcross {*}$options \
            -result [expr {$mode eq "edited" ? "zebra" : $mode}] $comparisons] {
        lassign $block side c1 start count c2 otherStart alternate
        dict lappend movedBlocks [lindex $keys $c1] [list $side $start $count $otherStart $alternate]
    }
    variable movedEdited [dict create]
    if {$mode eq "edited"} {
        dict for {c lines} [EditedLines [Morvane::movesAcross {*}$options $comparisons] \
                $comparisons] {
            dict set movedEdited [lindex $keys $c] $lines
        }
    }
    set movedPass write
    try {
        return [CompareFolders $out $name1 $name2 $opts $absent1 $absent2 $tops]
    } finally {
        set movedPass ""
        set movedBlocks {}
        set movedEdited {}
    }
}
