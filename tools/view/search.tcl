# Finding text in both panes, with every hit highlighted, and going to a line.

namespace eval ::morvane::view::search {
    # text: what is searched for; case: 1 to match case; index: the current hit (counting
    # from 0 in order of rows, on a row the left pane first, then by columns), or -1; count:
    # the line under the field; job: the pending update. Where the panes hold all the rows,
    # hits: {row column side length} of every hit, in that order. Where they hold a window of
    # the rows (see panes::Paint), such a list and the ranges of its tags took 650 bytes a hit
    # (1.3 GB for a word on each of 1,000,000 lines in both files), so each side keeps the
    # lines of its hits in found1 and found2 (see FindLines) and their number in total1 and
    # total2; a hit is located from these when needed, and tagged only in the rows held.
    variable state
    array set state {text "" case 0 hits {} found1 {} found2 {} total1 0 total2 0 index -1
        count "" job ""}
    # The lines searched at a time in a window, at most 65,536 (their offsets take 16 bits):
    # 4,096 lines make a list of 250 kB to search, and 250 parts on 1,000,000 lines.
    variable partLines 4096
}

# Creates the find bar (hidden until Show).
proc ::morvane::view::search::Build {} {
    ttk::frame .find -padding {6 3}
    ttk::label .find.label -text "Find:"
    ttk::entry .find.entry -width 40 -textvariable [namespace current]::state(text)
    ttk::button .find.previous -text "\u25b2" -width 3 -command [namespace code {Step -1}]
    ttk::button .find.next -text "\u25bc" -width 3 -command [namespace code {Step 1}]
    ttk::checkbutton .find.case -text "Match case" -variable [namespace current]::state(case) \
        -command [namespace code Update]
    ttk::label .find.count -textvariable [namespace current]::state(count)
    ttk::button .find.close -text "\u2715" -width 3 -command [namespace code Hide]
    pack .find.label .find.entry .find.previous .find.next .find.case .find.count \
        -side left -padx {0 4}
    pack .find.close -side right
    bind .find.entry <Return> "[namespace code {Step 1}]; break"
    bind .find.entry <Shift-Return> "[namespace code {Step -1}]; break"
    bind .find.entry <Escape> "[namespace code Hide]; break"
    trace add variable [namespace current]::state(text) write [namespace code Schedule]
}

# Shows the find bar and puts the cursor in its field.
proc ::morvane::view::search::Show {} {
    pack .find -side bottom -fill x -after .status
    focus .find.entry
    .find.entry selection range 0 end
    Update
}

# Hides the find bar and its highlights.
proc ::morvane::view::search::Hide {} {
    pack forget .find
    Forget
    focus .panes.text1
}

# Forgets the hits and removes their highlights.
proc ::morvane::view::search::Forget {} {
    variable state
    foreach side {1 2} {
        ::morvane::view::panes::RemoveTag text$side hit
        ::morvane::view::panes::RemoveTag text$side hitCurrent
    }
    array set state {hits {} found1 {} found2 {} total1 0 total2 0 index -1}
}

# Updates the highlights once the typing pauses.
proc ::morvane::view::search::Schedule {args} {
    variable state
    after cancel $state(job)
    set state(job) [after 150 [namespace code Update]]
}

# Finds every hit of the text in both panes and highlights them.
proc ::morvane::view::search::Update {} {
    variable state
    after cancel $state(job)
    Forget
    if {$state(text) eq ""} {
        set state(count) ""
        return
    }
    if {$::morvane::view::panes::state(windowed)} {
        foreach side {1 2} {
            lassign [FindLines $side] state(found$side) state(total$side)
        }
        MarkWindow
    } else {
        set hits {}
        set options [expr {$state(case) ? {} : {-nocase}}]
        foreach side {1 2} {
            # search sets no count variable when it finds nothing; -elide finds the hits in
            # folded rows too (going to one shows them).
            set lengths {}
            set found [.panes.text$side search -all -elide {*}$options -count lengths -- \
                $state(text) 1.0 end]
            set ranges {}
            foreach index $found length $lengths {
                lassign [split $index .] row column
                lappend hits [list $row $column $side $length]
                lappend ranges $index "$index + $length chars"
            }
            ::morvane::view::panes::AddTag text$side hit $ranges
        }
        set state(hits) [lsort -integer -index 0 [lsort -integer -index 2 \
            [lsort -integer -index 1 $hits]]]
    }
    set count [Count]
    set state(count) [expr {$count == 0 ? "Not found" : $count == 1 ? "1 hit" : "$count hits"}]
}

# Returns {parts hits}: where the text is found in the lines of side, and how many times.
# Part k of parts holds lines k * partLines to (k + 1) * partLines - 1 (from 0), as {before
# offsets}: before, the hits in the lines of the parts before it; offsets, 16 bits each, the
# offset of the line of each of its hits from the part's first line, in order (a line of
# three hits thrice), 2 bytes a hit. The lines are found by lsearch; where the part holds more
# hits than lines found, those of two hits or more by a second lsearch, and only these are
# counted hit by hit.
proc ::morvane::view::search::FindLines {side} {
    variable state
    variable partLines
    upvar #0 ::morvane::view::model::lines lines
    set nocase [expr {$state(case) ? {} : {-nocase}}]
    set text [string map {\\ \\\\ * \\* ? \\? [ \\[ ] \\]} $state(text)]
    set length [string length $state(text)]
    # Without an LF in the text no hit spans the LF that joins two lines.
    set joinable [expr {[string first \n $state(text)] < 0}]
    set parts {}
    set total 0
    set size [llength $lines($side)]
    for {set first 0} {$first < $size} {incr first $partLines} {
        set part [lrange $lines($side) $first [expr {$first + $partLines - 1}]]
        set found [lsearch -all {*}$nocase -glob $part *$text*]
        if {[llength $found] && $joinable} {
            # string map takes the hits one after another as the text widget's search does;
            # the characters it takes away count them. Counting so takes half the time of the
            # second lsearch (350 against 690 ms on 1,000,000 lines of 54 bytes, any case).
            set joined [join $part \n]
            set hits [expr {([string length $joined] - [string length \
                [string map {*}$nocase [list $state(text) {}] $joined]]) / $length}]
            unset joined
        } else {
            set hits 0
        }
        if {[llength $found] && $hits != [llength $found]} {
            # *text*text* matches just where two hits that do not overlap exist, as the text
            # widget's search takes them one after another.
            set more [lsearch -all {*}$nocase -glob $part *$text*$text*]
            foreach offset $more {
                set columns [Columns [lindex $part $offset]]
                lappend found {*}[lrepeat [expr {[llength $columns] - 1}] $offset]
            }
            if {[llength $more]} {
                set found [lsort -integer $found]
            }
        }
        lappend parts [list $total [binary format su* $found]]
        incr total [llength $found]
    }
    list $parts $total
}

# Returns the columns of the hits in string, one after another as the text widget's search
# takes them.
proc ::morvane::view::search::Columns {string} {
    variable state
    set sought $state(text)
    if {!$state(case)} {
        set sought [string tolower $sought]
        set string [string tolower $string]
    }
    set length [string length $sought]
    set columns {}
    for {set column [string first $sought $string]} {$column >= 0} \
            {set column [string first $sought $string [expr {$column + $length}]]} {
        lappend columns $column
    }
    return $columns
}

# Returns how many hits side has in its lines before line (from 0), by halving.
proc ::morvane::view::search::HitsBefore {side line} {
    variable state
    variable partLines
    set k [expr {$line / $partLines}]
    if {$k >= [llength $state(found$side)]} {
        return $state(total$side)
    }
    lassign [lindex $state(found$side) $k] before offsets
    set offset [expr {$line - $k * $partLines}]
    set low 0
    set high [expr {[string length $offsets] / 2}]
    while {$low < $high} {
        set middle [expr {($low + $high) / 2}]
        binary scan $offsets @[expr {2 * $middle}]su value
        if {$value < $offset} {
            set low [expr {$middle + 1}]
        } else {
            set high $middle
        }
    }
    expr {$before + $low}
}

# Returns how many hits both panes have on the rows before row.
proc ::morvane::view::search::HitsAbove {row} {
    variable state
    if {!$::morvane::view::panes::state(windowed)} {
        return [expr {[lsearch -integer -sorted -bisect -index 0 $state(hits) \
            [expr {$row - 1}]] + 1}]
    }
    set count 0
    foreach side {1 2} {
        incr count [HitsBefore $side [::morvane::view::model::LinesBefore $side $row]]
    }
    return $count
}

# Returns how many hits there are.
proc ::morvane::view::search::Count {} {
    variable state
    if {$::morvane::view::panes::state(windowed)} {
        return [expr {$state(total1) + $state(total2)}]
    }
    llength $state(hits)
}

# Returns {row column side length} of hit k (from 0, below Count), or "" when the lines no
# longer hold it.
proc ::morvane::view::search::Hit {k} {
    variable state
    if {!$::morvane::view::panes::state(windowed)} {
        return [lindex $state(hits) $k]
    }
    # The row: the last with at most k hits above it.
    set low 1
    set high $::morvane::view::model::rowCount
    while {$low < $high} {
        set middle [expr {($low + $high + 1) / 2}]
        if {[HitsAbove $middle] <= $k} {
            set low $middle
        } else {
            set high [expr {$middle - 1}]
        }
    }
    set rest [expr {$k - [HitsAbove $low]}]
    foreach side {1 2} {
        set line [::morvane::view::model::LineOfRow $side $low]
        if {$line eq ""} {
            continue
        }
        set columns [Columns [lindex $::morvane::view::model::lines($side) $line-1]]
        if {$rest < [llength $columns]} {
            return [list $low [lindex $columns $rest] $side [string length $state(text)]]
        }
        incr rest -[llength $columns]
    }
    return ""
}

# Tags the hits in the rows that the panes hold, in a window (panes::Paint calls it each time
# it fills the panes): where they hold any, by the search of the panes of all the rows, over
# the rows held (6 ms for 1,100 rows of a hit each in both panes; locating the hits from the
# lines kept and tagging them took 13 to 20 ms).
proc ::morvane::view::search::MarkWindow {} {
    variable state
    upvar #0 ::morvane::view::panes::state panes
    set options [expr {$state(case) ? {} : {-nocase}}]
    foreach side {1 2} {
        if {$state(total$side) == 0 || [HitsBefore $side \
                [::morvane::view::model::LinesBefore $side [expr {$panes(base) + 1}]]]
                == [HitsBefore $side [::morvane::view::model::LinesBefore $side \
                [expr {$panes(base) + $panes(size) + 1}]]]} {
            continue
        }
        set lengths {}
        set ranges {}
        foreach index [.panes.text$side search -all {*}$options -count lengths -- \
                $state(text) 1.0 end] length $lengths {
            lappend ranges $index "$index + $length chars"
        }
        if {[llength $ranges]} {
            .panes.text$side tag add hit {*}$ranges
        }
    }
}

# Goes to the next (direction 1) or previous (-1) hit: after the current hit, or else after
# the top of the visible region; wraps around at the ends.
proc ::morvane::view::search::Step {direction} {
    variable state
    if {$state(text) eq ""} {
        Show
        return
    }
    if {[Count] == 0} {
        Update
    }
    set count [Count]
    if {$count == 0} {
        bell
        ::morvane::view::SetStatus "\"$state(text)\" is not found."
        return
    }
    if {$state(index) >= 0} {
        set index [expr {($state(index) + $direction) % $count}]
    } else {
        set above [HitsAbove [lindex [::morvane::view::panes::VisibleRows] 0]]
        set index [expr {$direction > 0 ? $above % $count : ($above + $count - 1) % $count}]
    }
    set hit [Hit $index]
    if {$hit eq ""} {
        # The lines were edited since the search (its bar was closed): search them again.
        Update
        tailcall Step $direction
    }
    set state(index) $index
    lassign $hit row column side length
    foreach pane {1 2} {
        ::morvane::view::panes::RemoveTag text$pane hitCurrent
    }
    ::morvane::view::panes::AddTag text$side hitCurrent \
        [list $row.$column "$row.$column + $length chars"]
    ::morvane::view::panes::Reveal $row
    ::morvane::view::panes::See $side $row $column
    set state(count) "[expr {$index + 1}] of $count"
    ::morvane::view::SetStatus "Hit [expr {$index + 1}] of $count, line\
        [::morvane::view::model::LineOfRow $side $row] of the [::morvane::view::edit::SideName $side] file."
}

# Asks for a line number and a side, then goes there.
proc ::morvane::view::search::GoToLineDialog {} {
    variable state
    if {![winfo exists .goto]} {
        toplevel .goto
        wm title .goto "Go to line"
        wm transient .goto .
        set state(line) ""
        set state(side) 1
        ttk::label .goto.label -text "Line number:"
        ttk::entry .goto.entry -width 12 -textvariable [namespace current]::state(line)
        ttk::radiobutton .goto.left -text "in the left file" -value 1 \
            -variable [namespace current]::state(side)
        ttk::radiobutton .goto.right -text "in the right file" -value 2 \
            -variable [namespace current]::state(side)
        ttk::button .goto.go -text "Go" -default active -command [namespace code GoToLineAsked]
        ttk::button .goto.cancel -text "Cancel" -command {destroy .goto}
        grid .goto.label .goto.entry -padx 6 -pady 4 -sticky w
        grid .goto.left .goto.right -padx 6 -sticky w
        grid .goto.go .goto.cancel -padx 6 -pady 6
        bind .goto <Return> [namespace code GoToLineAsked]
        bind .goto <Escape> {destroy .goto; break}
    }
    wm deiconify .goto
    focus .goto.entry
    .goto.entry selection range 0 end
}

# Goes to the line that the dialog names.
proc ::morvane::view::search::GoToLineAsked {} {
    variable state
    if {![string is integer -strict $state(line)]} {
        bell
        return
    }
    destroy .goto
    GoToLine $state(side) $state(line)
}

# Shows line (from 1; kept within the file) of side near the top of the panes and marks its
# number.
proc ::morvane::view::search::GoToLine {side line} {
    set size [llength $::morvane::view::model::lines($side)]
    if {$size == 0} {
        bell
        return
    }
    set line [expr {max(1, min($size, $line))}]
    set row [::morvane::view::model::RowOfLine $side $line]
    foreach pane {1 2} {
        ::morvane::view::panes::RemoveTag num$pane hitCurrent
    }
    .panes.num$side tag configure hitCurrent -background [dict get $::morvane::view::panes::tints hit]
    ::morvane::view::panes::AddTag num$side hitCurrent [list $row.0 [expr {$row + 1}].0]
    ::morvane::view::panes::Reveal $row
    ::morvane::view::panes::ScrollAll [expr {max(1, $row - 5)}].0
    ::morvane::view::SetStatus "Line $line of the [::morvane::view::edit::SideName $side] file."
}
