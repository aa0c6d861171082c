# The blocks of lines that moved between the two sides of the file view (Morvane::moves, and
# Morvane::movesAcross between the files of two folders): both ends of each block in a colour
# of their own with a bar at their left, a band between the panes that joins the two ends, the
# changed words of a block that moved and was edited, and a key that goes to the block's other
# end. A block that moved from or to another file of the folders names that file in the status
# line, and the key opens the pair of that file at the block.

namespace eval ::morvane::view::moves {
    # The moves of the pair shown, each {kind start1 count1 start2 count2 similarity pairs}
    # with lines from 1 (Morvane::moves -first 1), in the order of start1.
    variable found {}
    # Moves of the pair shown that lead to another pair of the folders, each {side start
    # count otherPath otherStart similarity}: side's lines from start went to (side 1) or
    # came from (side 2) the other side of the pair at otherPath (relative to both folders),
    # its line otherStart.
    variable across {}
    # Per path of the folder list, the moves across files found when the list was made, as
    # across holds them; and the path of the pair being opened from the list.
    variable acrossByPath [dict create]
    variable path ""
    # The most bytes of the files searched for moves across files: about 0.3 s of reading
    # and comparing; a larger folder would keep the list waiting, and is not searched.
    variable acrossBytes 20000000
}

# Returns the -ws option of Morvane::moves for the white-space switches of the view.
proc ::morvane::view::moves::WsOptions {} {
    upvar #0 ::morvane::view::flag flag
    if {$flag(w)} {
        return {-ws ignore-all-space}
    } elseif {$flag(b)} {
        return {-ws ignore-space-change}
    }
    return {}
}

# Finds the moves of the comparison shown and marks them in the panes; leaves out of the word
# highlights the changed pairs of lines that belong to a moved block, whose real partner is
# at its other end. Called by panes::Fill before the highlights start.
proc ::morvane::view::moves::Mark {} {
    variable found
    variable across
    variable acrossByPath
    variable path
    upvar #0 ::morvane::view::model::lines lines
    set chunks [lmap change $::morvane::view::model::changes {lrange $change 2 5}]
    set found {}
    if {[llength $chunks] && [catch {
        Morvane::moves -first 1 {*}[WsOptions] $lines(1) $lines(2) $chunks
    } found]} {
        set found {}
    }
    # The moves across files of the pair, when it is the one opened from the folder list.
    set across {}
    set dirs $::morvane::view::folders::state(dirs)
    if {[dict exists $acrossByPath $path] && [llength $dirs] == 2
            && $::morvane::view::model::name(1) eq [file join [lindex $dirs 0] $path]} {
        set across [dict get $acrossByPath $path]
    }
    foreach side {1 2} {
        ::morvane::view::panes::RemoveTag text$side moved
        ::morvane::view::panes::RemoveTag text$side movedWord
    }
    set ranges(1) {}
    set ranges(2) {}
    set words(1) {}
    set words(2) {}
    set movedRows {}
    foreach move $found {
        lassign $move kind start1 count1 start2 count2 similarity pairs
        foreach side {1 2} start [list $start1 $start2] count [list $count1 $count2] {
            lassign [Rows $side $start $count] first last
            lappend ranges($side) $first.0 [expr {$last + 1}].0
            for {set row $first} {$row <= $last} {incr row} {
                dict set movedRows $row 1
            }
        }
        if {$kind eq "edited"} {
            foreach {line1 line2} $pairs {
                set text1 [lindex $lines(1) $line1-1]
                set text2 [lindex $lines(2) $line2-1]
                if {$text1 eq $text2} {
                    continue
                }
                lassign [::morvane::view::panes::PieceRanges \
                    [::morvane::view::model::RowOfLine 1 $line1] \
                    [::morvane::view::model::RowOfLine 2 $line2] $text1 $text2] pieces1 pieces2
                lappend words(1) {*}$pieces1
                lappend words(2) {*}$pieces2
            }
        }
    }
    foreach move $across {
        lassign $move side start count
        lassign [Rows $side $start $count] first last
        lappend ranges($side) $first.0 [expr {$last + 1}].0
        for {set row $first} {$row <= $last} {incr row} {
            dict set movedRows $row 1
        }
    }
    foreach side {1 2} {
        ::morvane::view::panes::AddTag text$side moved $ranges($side)
        ::morvane::view::panes::AddTag text$side movedWord $words($side)
    }
    if {[dict size $movedRows]} {
        set ::morvane::view::panes::state(pairs) [lmap pair $::morvane::view::panes::state(pairs) {
            if {[dict exists $movedRows [lindex $pair 0]]} continue
            set pair
        }]
    }
    DrawLinks
}

# The first and last row of count lines of side from line start (at least one row).
proc ::morvane::view::moves::Rows {side start count} {
    set first [::morvane::view::model::RowOfLine $side $start]
    set last [::morvane::view::model::RowOfLine $side [expr {$start + max(1, $count) - 1}]]
    list $first $last
}

# Returns the y of the top (edge 0) or the bottom (edge 1) of row in the panes, in pixels
# from the panes' top; a row above the view gives a y above 0, one below it a y below the
# panes' height, so that a band to it leaves the view there.
proc ::morvane::view::moves::RowY {row edge} {
    set height [winfo height .panes.text1]
    # A row outside the window of a huge pair is outside the view.
    set placed [::morvane::view::panes::Placed $row]
    set index [::morvane::view::panes::Index $row]
    set info [expr {$placed ? {} : [.panes.text1 dlineinfo $index]}]
    if {[llength $info]} {
        lassign $info - y - lineHeight
        return [expr {$y + $edge * $lineHeight}]
    }
    if {$placed < 0 || !$placed && [.panes.text1 compare $index < @0,0]} {
        return -10
    }
    return [expr {$height + 10}]
}

# Draws the bands between the panes: each joins the rows of a move in the left pane with its
# rows in the right pane, while either end is in view.
proc ::morvane::view::moves::DrawLinks {} {
    variable found
    if {![winfo exists .panes.links]} {
        return
    }
    .panes.links delete all
    set width [winfo width .panes.links]
    set height [winfo height .panes.links]
    set fill [dict get $::morvane::view::panes::tints moved]
    set outline [dict get $::morvane::view::panes::tints movedBar]
    foreach move $found {
        lassign $move - start1 count1 start2 count2
        lassign [Rows 1 $start1 $count1] first1 last1
        lassign [Rows 2 $start2 $count2] first2 last2
        set top1 [RowY $first1 0]
        set bottom1 [RowY $last1 1]
        set top2 [RowY $first2 0]
        set bottom2 [RowY $last2 1]
        if {($bottom1 < 0 || $top1 > $height) && ($bottom2 < 0 || $top2 > $height)} {
            continue
        }
        .panes.links create polygon 0 $top1 $width $top2 $width $bottom2 0 $bottom1 \
            -fill $fill -outline $outline -width [::morvane::view::theme::Pixels 1]
    }
}

# Marks both ends of every moved block on the change map (of height and width pixels for
# rows rows): a stripe of the moved colour down the middle of the change's mark.
proc ::morvane::view::moves::DrawMapMarks {rows height width} {
    variable found
    set colour [dict get $::morvane::view::panes::tints movedBar]
    foreach move $found {
        lassign $move - start1 count1 start2 count2
        foreach side {1 2} start [list $start1 $start2] count [list $count1 $count2] {
            lassign [Rows $side $start $count] first last
            set y1 [expr {($first - 1) * $height / double($rows)}]
            set y2 [expr {max($y1 + 2, $last * $height / double($rows))}]
            .panes.map create rectangle [expr {$width / 3}] $y1 [expr {$width - $width / 3}] \
                $y2 -fill $colour -width 0 -tags moved
        }
    }
}

# The side whose pane has the keyboard focus, 1 when neither has it.
proc ::morvane::view::moves::FocusSide {} {
    expr {[focus] eq ".panes.text2" ? 2 : 1}
}

# Goes to the other end of the moved block at the cursor: the cursor goes to the facing line
# in the other pane (or, for a block that went to another file, that file's pair opens at the
# block). Away from every block, goes to the next block below the cursor, or says that there
# is none.
proc ::morvane::view::moves::OtherEnd {} {
    variable found
    variable across
    set side [FocusSide]
    set other [expr {3 - $side}]
    set row [::morvane::view::panes::RowOfIndex $side insert]
    set line [::morvane::view::model::LineOfRow $side $row]
    if {$line eq ""} {
        set line [expr {[::morvane::view::model::LinesBefore $side $row] + 1}]
    }
    foreach move $found {
        lassign $move kind start1 count1 start2 count2 similarity pairs
        set start [expr {$side == 1 ? $start1 : $start2}]
        set count [expr {$side == 1 ? $count1 : $count2}]
        if {$line >= $start && $line < $start + $count} {
            set otherStart [expr {$side == 1 ? $start2 : $start1}]
            set otherCount [expr {$side == 1 ? $count2 : $count1}]
            # The facing line of a pair, else the line as far into the other copy.
            set target [expr {$otherStart + min($line - $start, $otherCount - 1)}]
            foreach {line1 line2} $pairs {
                if {($side == 1 ? $line1 : $line2) == $line} {
                    set target [expr {$side == 1 ? $line2 : $line1}]
                }
            }
            Show $other [::morvane::view::model::RowOfLine $other $target] [Describe $move]
            return
        }
    }
    foreach move $across {
        lassign $move moveSide start count otherPath otherStart similarity
        if {$moveSide == $side && $line >= $start && $line < $start + $count} {
            OpenAcross $otherPath [expr {3 - $side}] [expr {$otherStart + $line - $start}]
            return
        }
    }
    # The next block below the cursor, by its first row in this pane.
    set next {}
    foreach move $found {
        lassign $move - start1 count1 start2 count2
        set first [lindex [Rows $side [expr {$side == 1 ? $start1 : $start2}] \
            [expr {$side == 1 ? $count1 : $count2}]] 0]
        if {$first > $row && ($next eq "" || $first < [lindex $next 0])} {
            set next [list $first $move]
        }
    }
    if {$next eq ""} {
        bell
        ::morvane::view::SetStatus [expr {[llength $found] ? "No moved block below the cursor." :
            "No moved blocks."}]
        return
    }
    Show $side [lindex $next 0] [Describe [lindex $next 1]]
}

# Puts the cursor of pane side on row, in view, and the text in the status line.
proc ::morvane::view::moves::Show {side row text} {
    ::morvane::view::panes::Reveal $row
    ::morvane::view::panes::ScrollAll [expr {max(1, $row - 3)}].0
    .panes.text$side mark set insert [::morvane::view::panes::Index $row]
    focus .panes.text$side
    DrawLinks
    ::morvane::view::SetStatus $text
}

# The status line's words for a move.
proc ::morvane::view::moves::Describe {move} {
    lassign $move kind start1 count1 start2 count2 similarity
    set text "Moved block: left [Lines $start1 $count1], right [Lines $start2 $count2]"
    if {$kind eq "edited"} {
        append text ", edited ([expr {round($similarity * 100)}]% alike)"
    }
    append text ".  Ctrl+M goes to the other end."
}

# "line N" or "lines N-M".
proc ::morvane::view::moves::Lines {start count} {
    expr {$count == 1 ? "line $start" : "lines $start\u2013[expr {$start + $count - 1}]"}
}

# Finds the blocks that moved between the files of the folder list that differ, are added or
# removed (paths relative to both folders, the sides read as the file view reads them), and
# keeps, per path, the ends that lie in its pair and lead to another pair. Files that do not
# read as text, and folders with more than acrossBytes bytes of such files, are left out.
# Returns the number of moves across files.
proc ::morvane::view::moves::FindAcross {dirs paths} {
    variable acrossByPath
    variable acrossBytes
    set acrossByPath [dict create]
    set comparisons {}
    set compared {}
    set bytes 0
    foreach path $paths {
        set sides {}
        foreach dir $dirs {
            set name [file join $dir $path]
            set plain [::morvane::tools::plainPath $name]
            if {![file isfile $plain]} {
                lappend sides {}
                continue
            }
            incr bytes [file size $plain]
            if {$bytes > $acrossBytes || [catch {
                ::morvane::view::files::ReadLines $name {} {}
            } read] || [::morvane::tools::isBinary [join [dict get $read lines] \n]]} {
                set sides {}
                break
            }
            lappend sides [dict get $read lines]
        }
        if {$bytes > $acrossBytes} {
            return 0
        }
        if {[llength $sides] != 2} {
            continue
        }
        lassign $sides lines1 lines2
        lappend comparisons [list $lines1 $lines2 [Morvane::diffLists $lines1 $lines2]]
        lappend compared $path
    }
    if {[llength $comparisons] < 2 || [catch {Morvane::movesAcross $comparisons} moves]} {
        return 0
    }
    set count 0
    foreach move $moves {
        lassign $move kind comparison1 start1 count1 comparison2 start2 count2 similarity
        if {$comparison1 == $comparison2} {
            continue
        }
        set path1 [lindex $compared $comparison1]
        set path2 [lindex $compared $comparison2]
        incr start1
        incr start2
        dict lappend acrossByPath $path1 [list 1 $start1 $count1 $path2 $start2 $similarity]
        dict lappend acrossByPath $path2 [list 2 $start2 $count2 $path1 $start1 $similarity]
        incr count
    }
    return $count
}

# The words of the status line for the blocks of the pair shown that moved across files, or "".
proc ::morvane::view::moves::AcrossSummary {} {
    variable across
    set paths {}
    foreach move $across {
        set path [lindex $move 3]
        if {$path ni $paths} {
            lappend paths $path
        }
    }
    if {[llength $paths] == 0} {
        return ""
    }
    return "; blocks moved across files, with [join [lmap path $paths {
        ::morvane::view::Shown $path}] {, }] (Ctrl+M on one opens it)"
}

# Opens the pair of the folder list at path and puts the cursor of pane side on line.
proc ::morvane::view::moves::OpenAcross {path side line} {
    ::morvane::view::folders::OpenPath $path
    if {$::morvane::view::folders::state(open) ne $path} {
        return
    }
    Show $side [::morvane::view::model::RowOfLine $side $line] \
        "Moved block, from [::morvane::view::Shown $path]:\
        [expr {$side == 1 ? "left" : "right"}] [Lines $line 1]."
}
