# Finding text in both panes, with every hit highlighted, and going to a line.

namespace eval ::morvane::view::search {
    # text: what is searched for; case: 1 to match case; hits: {row column side length} of
    # every hit, in order of rows, left pane first; index: the current hit, or -1; count: the
    # line under the field; job: the pending update.
    variable state
    array set state {text "" case 0 hits {} index -1 count "" job ""}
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
    variable state
    pack forget .find
    foreach side {1 2} {
        ::morvane::view::panes::RemoveTag text$side hit
        ::morvane::view::panes::RemoveTag text$side hitCurrent
    }
    set state(hits) {}
    set state(index) -1
    focus .panes.text1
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
    set state(hits) {}
    set state(index) -1
    foreach side {1 2} {
        ::morvane::view::panes::RemoveTag text$side hit
        ::morvane::view::panes::RemoveTag text$side hitCurrent
    }
    if {$state(text) eq ""} {
        set state(count) ""
        return
    }
    set hits {}
    set options [expr {$state(case) ? {} : {-nocase}}]
    foreach side {1 2} {
        # search sets no count variable when it finds nothing.
        set lengths {}
        if {$::morvane::view::panes::state(windowed)} {
            lassign [::morvane::view::panes::FindAll $side $state(text) [llength $options]] \
                found lengths
        } else {
            set found [.panes.text$side search -all {*}$options -count lengths -- \
                $state(text) 1.0 end]
        }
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
    set count [llength $state(hits)]
    set state(count) [expr {$count == 0 ? "Not found" : $count == 1 ? "1 hit" : "$count hits"}]
}

# Goes to the next (direction 1) or previous (-1) hit: after the current hit, or else after
# the top of the visible region; wraps around at the ends.
proc ::morvane::view::search::Step {direction} {
    variable state
    if {$state(text) eq ""} {
        Show
        return
    }
    if {[llength $state(hits)] == 0} {
        Update
    }
    set count [llength $state(hits)]
    if {$count == 0} {
        bell
        ::morvane::view::SetStatus "\"$state(text)\" is not found."
        return
    }
    if {$state(index) >= 0} {
        set index [expr {($state(index) + $direction) % $count}]
    } else {
        set top [lindex [::morvane::view::panes::VisibleRows] 0]
        set index [expr {$direction > 0 ? 0 : $count - 1}]
        for {set k 0} {$k < $count} {incr k} {
            if {[lindex $state(hits) $k 0] >= $top} {
                set index [expr {$direction > 0 ? $k : ($k + $count - 1) % $count}]
                break
            }
        }
    }
    set state(index) $index
    lassign [lindex $state(hits) $index] row column side length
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
