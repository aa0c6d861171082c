# The compared texts and their alignment, kept apart from the widgets so that any number of
# panes can be built on them. Each side n (1 is the left, 2 the right) holds:
#   name($n)      the file name shown and saved to ("" for none)
#   exists($n)    0 for a side that stands for a missing file (it shows no lines)
#   lines($n)     the lines in memory, as read or as edited, without their line ends
#   ends($n)      the bytes of each line's line end: a line as read keeps its own, so that
#                 saving gives back the bytes of every line nobody edited; an edited line
#                 gets the file's line end (eol of file($n))
#   kept($n)      parallel to lines, the bytes of a line read with bytes that its text does
#                 not give back (--encoding-errors=replace), "" for the others; {} for none
#   file($n)      the dict of files::ReadLines: eol, finalEnd, encoding, stamp of the file
#   finalEnd($n)  1 when the last line has a line end
#   edited($n)    1 once the lines may differ from the file's (the comparison then runs on the
#                 lines in memory)
#   modified($n)  1 while there are unsaved changes
# The comparison gives the changes: {row height line1 count1 line2 count2} for each, rows
# counted from 1 over both panes, where a change takes as many rows as its longer side and
# every matched line faces its partner; lines count from 1.

namespace eval ::morvane::view::model {
    variable name
    variable exists
    variable lines
    variable ends
    variable kept
    variable file
    variable finalEnd
    variable edited
    variable modified
    variable changes {}
    variable rowCount 0
}

# Reads the file fileName (or makes an empty side when present is 0) with encoding and
# translation; returns what Load takes. Fails with a message for the user.
proc ::morvane::view::model::Read {fileName encoding translation {present 1}} {
    set taken [Take $fileName $encoding $translation $present]
    return [Split taken]
}

# The first half of Read: takes the file (its bytes or an open channel), failing as Read fails
# on every fault met in practice; Split makes what Load takes of it, Drop lets it go unsplit.
proc ::morvane::view::model::Take {fileName encoding translation {present 1}} {
    if {!$present} {
        return [dict create name $fileName present 0 encoding $encoding]
    }
    set taken [::morvane::view::files::TakeBytes $fileName $encoding $translation \
        $::morvane::view::state(encodingErrors)]
    dict set taken present 1
    return $taken
}

# The second half of Read: splits what Take gave, held in the caller's variable takenVar,
# which is unset so that the bytes are freed as they are split.
proc ::morvane::view::model::Split {takenVar} {
    upvar 1 $takenVar taken
    set fileName [dict get $taken name]
    set present [dict get $taken present]
    if {$present} {
        set read [::morvane::view::files::SplitBytes taken]
    } else {
        set encoding [dict get $taken encoding]
        unset taken
        set read [dict create lines {} ends {} eol lf finalEnd 1 stamp {} regular 0 kept {} \
            encoding [expr {$encoding eq "" ? [::morvane::view::TextEncoding] : $encoding}]]
    }
    dict set read name $fileName
    dict set read present $present
    return $read
}

# Lets go of what Take gave, when it is not split.
proc ::morvane::view::model::Drop {taken} {
    if {[dict get $taken present]} {
        ::morvane::view::files::DropTaken $taken
    }
}

# Lets go of the lines of both sides and of their comparison, before a new pair is split, so
# that the old pair and the new one are not held at once (names and flags stay until Load).
proc ::morvane::view::model::Release {} {
    variable lines
    variable ends
    variable kept
    variable changes
    variable rowCount
    foreach side {1 2} {
        set lines($side) {}
        set ends($side) {}
        set kept($side) {}
    }
    set changes {}
    set rowCount 0
}

# Makes side the text that Read gave.
proc ::morvane::view::model::Load {side read} {
    variable name
    variable exists
    variable lines
    variable ends
    variable file
    variable finalEnd
    variable edited
    variable modified
    set name($side) [dict get $read name]
    set exists($side) [dict get $read present]
    set lines($side) [dict get $read lines]
    set ends($side) [dict get $read ends]
    variable kept
    set kept($side) [dict get $read kept]
    set file($side) [dict remove $read lines ends name present kept]
    set finalEnd($side) [dict get $read finalEnd]
    # A side that Morvane::diffFiles cannot read as it was read here is compared in memory.
    set edited($side) [expr {!$exists($side) || ![dict get $read regular]}]
    set modified($side) 0
}

# Returns the options of Morvane::diffLists among options (those of Morvane::diffFiles): the
# substitution rules, align pairs and the reading of the files apply to files only.
proc ::morvane::view::model::ListOptions {options} {
    set kept {}
    for {set i 0} {$i < [llength $options]} {incr i} {
        set word [lindex $options $i]
        if {$word in {-b -w -i -nocase -noempty -nodigit}} {
            lappend kept $word
        } elseif {$word in {-placement -search}} {
            lappend kept $word [lindex $options [incr i]]
        } else {
            # Every other option of the viewer's comparisons takes a value.
            incr i
        }
    }
    return $kept
}

# Compares sides 1 and 2 under options (those of Morvane::diffFiles) and aligns them. While
# both sides are the files as read, Morvane::diffFiles compares the files, with every option;
# once either is edited (or its file changed on disk), Morvane::diffLists compares the lines
# in memory. A last line without
# a line end facing one with it is a change, as in a patch, so that copying it carries the
# line end over. Fails with the message of the command.
proc ::morvane::view::model::Compare {options} {
    variable name
    variable lines
    variable edited
    variable finalEnd
    # A file changed on disk since it was read is not the text shown: the lines are compared.
    # So are the lines of a pair shown through a window (see panes::windowThreshold) when the
    # options apply to lines: the same comparison, as the lines are read as Morvane::diffFiles
    # numbers them, without reading the files a second time (which took 220 MB more at the
    # peak for two files of 1,000,000 lines of 54 bytes).
    set huge [expr {max([llength $lines(1)], [llength $lines(2)])
        > $::morvane::view::panes::windowThreshold && [ListOptions $options] eq $options}]
    if {!$huge && !$edited(1) && !$edited(2) && ![ChangedOnDisk 1] && ![ChangedOnDisk 2]} {
        set chunks [Morvane::diffFiles {*}$options \
            [::morvane::tools::plainPath $name(1)] \
            [::morvane::tools::plainPath $name(2)]]
    } else {
        set chunks [lmap chunk [Morvane::diffLists {*}[ListOptions $options] \
                $lines(1) $lines(2)] {
            lassign $chunk line1 count1 line2 count2
            list [incr line1] $count1 [incr line2] $count2
        }]
    }
    set size1 [llength $lines(1)]
    set size2 [llength $lines(2)]
    Align [::morvane::view::patch::FixFinalLineEnds $chunks $size1 $size2 \
        [expr {$size1 > 0 && !$finalEnd(1)}] [expr {$size2 > 0 && !$finalEnd(2)}]]
}

# Sets changes and rowCount from the chunks of the comparison.
proc ::morvane::view::model::Align {chunks} {
    variable lines
    variable changes
    variable rowCount
    set changes {}
    set row 1
    set at1 1
    foreach chunk $chunks {
        lassign $chunk line1 count1 line2 count2
        incr row [expr {$line1 - $at1}]
        set height [expr {max($count1, $count2)}]
        lappend changes [list $row $height $line1 $count1 $line2 $count2]
        incr row $height
        set at1 [expr {$line1 + $count1}]
    }
    set rowCount [expr {$row - 1 + [llength $lines(1)] - $at1 + 1}]
}

# Returns the index of the last change whose field (0 row, 2 line1, 4 line2) is at most value,
# or -1.
proc ::morvane::view::model::LastChangeAtOrBefore {field value} {
    variable changes
    set low 0
    set high [expr {[llength $changes] - 1}]
    set found -1
    while {$low <= $high} {
        set middle [expr {($low + $high) / 2}]
        if {[lindex $changes $middle $field] <= $value} {
            set found $middle
            set low [expr {$middle + 1}]
        } else {
            set high [expr {$middle - 1}]
        }
    }
    return $found
}

# Returns the row that shows line (from 1) of side.
proc ::morvane::view::model::RowOfLine {side line} {
    variable changes
    set field [expr {2 * $side}]
    set index [LastChangeAtOrBefore $field $line]
    if {$index < 0} {
        return $line
    }
    lassign [lindex $changes $index] row height
    set first [lindex $changes $index $field]
    set count [lindex $changes $index $field+1]
    if {$line < $first + $count} {
        return [expr {$row + $line - $first}]
    }
    return [expr {$row + $height + $line - $first - $count}]
}

# Returns the line of side shown on row, or "" for a filler row.
proc ::morvane::view::model::LineOfRow {side row} {
    variable changes
    set field [expr {2 * $side}]
    set index [LastChangeAtOrBefore 0 $row]
    if {$index < 0} {
        return $row
    }
    lassign [lindex $changes $index] first height
    set line [lindex $changes $index $field]
    set count [lindex $changes $index $field+1]
    if {$row < $first + $height} {
        return [expr {$row - $first < $count ? $line + $row - $first : ""}]
    }
    return [expr {$line + $count + $row - $first - $height}]
}

# Returns how many lines of side lie on the rows before row.
proc ::morvane::view::model::LinesBefore {side row} {
    variable changes
    set line [LineOfRow $side $row]
    if {$line ne ""} {
        return [expr {$line - 1}]
    }
    # A filler row of a change: the side's lines of the change come before it.
    set change [lindex $changes [LastChangeAtOrBefore 0 $row]]
    expr {[lindex $change [expr {2 * $side}]] + [lindex $change [expr {2 * $side + 1}]] - 1}
}

# Replaces count lines of side from line first (from 1) with newLines, and sets the side's
# final line end to lastEnd when the replaced lines reach its end; copiedKept, when given, are
# the bytes (see kept) of the new lines, copied with them from the other side. Returns what
# Restore takes to undo the change.
proc ::morvane::view::model::Replace {side first count newLines lastEnd {copiedKept {}}} {
    variable lines
    variable ends
    variable file
    variable finalEnd
    set saved [Snapshot $side]
    set last [expr {$first + $count - 1}]
    variable kept
    if {[llength $copiedKept] && ![llength $kept($side)]} {
        set kept($side) [lrepeat [llength $lines($side)] ""]
    }
    if {[llength $copiedKept]} {
        set kept($side) [lreplace $kept($side)[set kept($side) {}] $first-1 $last-1 \
            {*}$copiedKept]
    } elseif {[llength $kept($side)]} {
        # A line given again as it was, at the start or the end of the range, keeps its bytes.
        set old [lrange $lines($side) $first-1 $last-1]
        set oldKept [lrange $kept($side) $first-1 $last-1]
        set size [llength $newLines]
        set newKept [lrepeat $size ""]
        for {set i 0} {$i < $size} {incr i} {
            set j [expr {$i < $count && [lindex $newLines $i] eq [lindex $old $i] ? $i
                : $count - $size + $i}]
            if {$j >= 0 && $j < $count && [lindex $newLines $i] eq [lindex $old $j]} {
                lset newKept $i [lindex $oldKept $j]
            }
        }
        set kept($side) [lreplace $kept($side)[set kept($side) {}] $first-1 $last-1 \
            {*}$newKept]
    }
    set reachesEnd [expr {$last >= [llength $lines($side)]}]
    set lines($side) [lreplace $lines($side)[set lines($side) {}] $first-1 $last-1 \
        {*}$newLines]
    set end [dict get $::morvane::view::files::lineEnds [dict get $file($side) eol]]
    set ends($side) [lreplace $ends($side)[set ends($side) {}] $first-1 $last-1 \
        {*}[lrepeat [llength $newLines] $end]]
    if {$reachesEnd} {
        set finalEnd($side) $lastEnd
    }
    Touch $side
    return $saved
}

# Returns the kept bytes (see kept) of count lines of side from line first, for copying them to
# the side to: {} when none has any, or the two sides are written in different encodings.
proc ::morvane::view::model::KeptBytes {side first count to} {
    variable kept
    variable file
    set bytes [lrange $kept($side) $first-1 [expr {$first + $count - 2}]]
    if {[lsearch -exact -not $bytes ""] < 0
            || [dict get $file($side) encoding] ne [dict get $file($to) encoding]} {
        return {}
    }
    return $bytes
}

# Marks side as edited and unsaved.
proc ::morvane::view::model::Touch {side} {
    variable edited
    variable modified
    set edited($side) 1
    set modified($side) 1
}

# Returns the state of side that Restore brings back: its lines (shared, not copied), final
# line end, unsaved flag and line ends.
proc ::morvane::view::model::Snapshot {side} {
    variable lines
    variable ends
    variable finalEnd
    variable modified
    variable kept
    return [list $side $lines($side) $finalEnd($side) $modified($side) $ends($side) \
        $kept($side)]
}

# Brings side back to a snapshot.
proc ::morvane::view::model::Restore {snapshot} {
    variable lines
    variable ends
    variable finalEnd
    variable modified
    variable edited
    variable kept
    lassign $snapshot side lines($side) finalEnd($side) modified($side) ends($side) kept($side)
    set edited($side) 1
}

# Returns the bytes that saving side writes; fileName is named when they cannot be made.
proc ::morvane::view::model::Bytes {side fileName} {
    variable kept
    variable lines
    variable ends
    variable file
    variable finalEnd
    ::morvane::view::files::SideBytes $fileName $lines($side) $ends($side) \
        [dict get $file($side) encoding] [dict get $file($side) eol] $finalEnd($side) \
        $kept($side)
}

# Writes side to the file fileName (its own when empty) and makes it the side's file.
proc ::morvane::view::model::Save {side {fileName ""}} {
    variable name
    variable exists
    variable file
    variable modified
    if {$fileName eq ""} {
        set fileName $name($side)
    }
    ::morvane::view::files::Save $fileName [Bytes $side $fileName]
    set name($side) $fileName
    set exists($side) 1
    set modified($side) 0
    dict set file($side) stamp [::morvane::view::files::Stamp $fileName]
}

# Returns 1 when the file of side changed on disk since it was read or saved.
proc ::morvane::view::model::ChangedOnDisk {side} {
    variable name
    variable exists
    variable file
    if {$name($side) eq "" || (!$exists($side) && ![file exists \
            [::morvane::tools::plainPath $name($side)]])} {
        return 0
    }
    return [expr {[::morvane::view::files::Stamp $name($side)] ne [dict get $file($side) stamp]}]
}
