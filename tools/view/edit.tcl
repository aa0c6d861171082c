# Acting on the changes: copying a change from one side to the other, undo and redo, saving
# either side, saving the differences as a patch, reloading, and noticing files changed on
# disk. Every edit changes the lines in model and compares them again.

namespace eval ::morvane::view::edit {
    # undo, redo: stacks of model snapshots with the current change at the time; noticed: the
    # stamps already reported as changed on disk, by side.
    variable undo {}
    variable redo {}
    variable noticed
    array set noticed {1 {} 2 {}}
}

# The word for side in messages.
proc ::morvane::view::edit::SideName {side} {
    return [expr {$side == 1 ? "left" : "right"}]
}

# Forgets the undo and redo history and the changes on disk already reported.
proc ::morvane::view::edit::Forget {} {
    variable undo
    variable redo
    variable noticed
    set undo {}
    set redo {}
    array set noticed {1 {} 2 {}}
    catch {pack forget .notice}
}

# Copies the current change (or the first in view) from side from to the other side: the
# other side's lines of the change become those of side from.
proc ::morvane::view::edit::CopyChange {from} {
    SyncPanes
    variable lastTyping
    unset -nocomplain lastTyping
    variable undo
    variable redo
    upvar #0 ::morvane::view::model::lines lines
    upvar #0 ::morvane::view::model::finalEnd finalEnd
    set index $::morvane::view::panes::state(current)
    if {$index < 0} {
        # Without a current change, the first change in view is meant.
        set top [lindex [::morvane::view::panes::VisibleRows] 0]
        set index [expr {[::morvane::view::model::LastChangeAtOrBefore 0 [expr {$top - 1}]] + 1}]
        if {$index >= [llength $::morvane::view::model::changes] || \
                ![::morvane::view::panes::ChangeVisible $index]} {
            bell
            ::morvane::view::SetStatus "No change is in view: n and p go to one."
            return
        }
    }
    set to [expr {3 - $from}]
    lassign [lindex $::morvane::view::model::changes $index] row - line1 count1 line2 count2
    set first [set line$from]
    set count [set count$from]
    set copied [lrange $lines($from) $first-1 [expr {$first + $count - 2}]]
    set reachesEnd [expr {$first + $count - 1 >= [llength $lines($from)]}]
    set lastEnd [expr {$reachesEnd ? $finalEnd($from) : 1}]
    lassign [lindex $::morvane::view::model::changes $index] - height
    set before [list $::morvane::view::model::rowCount $::morvane::view::model::changes \
        [llength $lines($to)]]
    lappend undo [list [::morvane::view::model::Replace $to [set line$to] [set count$to] \
        $copied $lastEnd [::morvane::view::model::KeptBytes $from $first $count $to]] $index]
    set redo {}
    # Only the rows of the change were edited, in the lines and not yet in the pane.
    Changed $row [list $to $before [list $row [expr {$row + $height - 1}] 0]]
    ::morvane::view::SetStatus "Copied change [expr {$index + 1}] to the\
        [SideName $to].  $::morvane::view::state(summary)"
}

# Compares again after an edit of the lines and shows the result: with patch, {side before
# edited} as panes::Patch takes them, only the rows that differ are filled again.
proc ::morvane::view::edit::CompareAgain {patch} {
    if {[llength $patch] && ![catch {
            ::morvane::view::model::Compare [::morvane::view::DiffOptions]}]} {
        ShowCompared $patch
    } else {
        ::morvane::view::Refresh
    }
}

# Shows the comparison just made after an edit: only the rows that differ are filled again
# (patch as CompareAgain takes it), or all of them where that cannot be told.
proc ::morvane::view::edit::ShowCompared {patch} {
    if {![::morvane::view::panes::Patch {*}$patch]} {
        ::morvane::view::Refresh
        return
    }
    ::morvane::view::Summarise
    if {[winfo ismapped .find]} {
        ::morvane::view::search::Update
    }
}

# Compares again after an edit (patch as CompareAgain takes it) and makes the first change at
# or after row the current one.
proc ::morvane::view::edit::Changed {row {patch {}}} {
    CompareAgain $patch
    set index [expr {[::morvane::view::model::LastChangeAtOrBefore 0 [expr {$row - 1}]] + 1}]
    if {$index < [llength $::morvane::view::model::changes]} {
        ::morvane::view::panes::SetCurrent $index [expr {![::morvane::view::panes::ChangeVisible $index]}]
    }
    ::morvane::view::UpdateTitle
}

# Returns {first last 0}: the rows (of the comparison shown) of the lines of side that differ
# between left, the lines just left, and the lines restored, as panes::Patch takes them.
proc ::morvane::view::edit::RestoredRows {side left} {
    upvar #0 ::morvane::view::model::lines lines
    set restored $lines($side)
    set shorter [expr {min([llength $left], [llength $restored])}]
    set same 0
    while {$same < $shorter && [lindex $left $same] eq [lindex $restored $same]} {
        incr same
    }
    set tail 0
    while {$tail < $shorter - $same && [lindex $left end-$tail] eq [lindex $restored end-$tail]} {
        incr tail
    }
    set rows $::morvane::view::model::rowCount
    set first [expr {min($rows, [::morvane::view::model::RowOfLine $side [expr {$same + 1}]])}]
    set lastLine [expr {[llength $left] - $tail}]
    set last [expr {$lastLine > $same ?
        min($rows, [::morvane::view::model::RowOfLine $side $lastLine]) : $first}]
    list [expr {max(1, $first)}] [expr {max(1, $last)}] 0
}

# Takes back the last edit (stack undo), keeping it for redo on the other stack.
proc ::morvane::view::edit::Undo {} {
    TakeBack undo redo Undid undo
}

# Makes again the last edit taken back.
proc ::morvane::view::edit::Redo {} {
    TakeBack redo undo Redid redo
}

# Moves the newest edit of stack from to stack to, bringing its side to the saved state; verb
# and what name the step in messages.
proc ::morvane::view::edit::TakeBack {from to verb what} {
    SyncPanes
    variable lastTyping
    unset -nocomplain lastTyping
    variable $from
    variable $to
    if {[llength [set $from]] == 0} {
        bell
        ::morvane::view::SetStatus "Nothing to $what."
        return
    }
    lassign [lindex [set $from] end] snapshot index
    set $from [lrange [set $from] 0 end-1]
    set side [lindex $snapshot 0]
    lappend $to [list [::morvane::view::model::Snapshot $side] $index]
    set left $::morvane::view::model::lines($side)
    set before [list $::morvane::view::model::rowCount $::morvane::view::model::changes \
        [llength $left]]
    ::morvane::view::model::Restore $snapshot
    # The change of that index once the restored lines are compared: the change the edit
    # concerned (the changes before the comparison are those of the lines just left).
    CompareAgain [list $side $before [RestoredRows $side $left]]
    if {$index >= 0 && $index < [llength $::morvane::view::model::changes]} {
        ::morvane::view::panes::SetCurrent $index \
            [expr {![::morvane::view::panes::ChangeVisible $index]}]
    }
    ::morvane::view::UpdateTitle
    ::morvane::view::SetStatus "$verb an edit of the [SideName [lindex $snapshot 0]] side.\
        $::morvane::view::state(summary)"
}

# Saves side to its file (to the output file for the left side when there is one). Returns 1
# when saved.
proc ::morvane::view::edit::Save {side} {
    # A binary pair is shown without its lines: there is nothing to save.
    if {$::morvane::view::state(mode) eq "binary"} {
        bell
        return 0
    }
    SyncPanes
    set target ""
    if {$side == 1 && $::morvane::view::state(output) ne ""} {
        set target $::morvane::view::state(output)
    } elseif {$::morvane::view::model::name($side) eq ""} {
        return [SaveAs $side]
    }
    return [SaveTo $side $target]
}

# Writes side to fileName (its own file when empty); reports a failure. Returns 1 when saved.
proc ::morvane::view::edit::SaveTo {side fileName} {
    variable noticed
    set name $::morvane::view::model::name($side)
    set toOutput [expr {$side == 1 && $fileName ne ""
        && $fileName eq $::morvane::view::state(output)}]
    if {$toOutput} {
        set changed [expr {[::morvane::view::files::Stamp $fileName] ne \
            $::morvane::view::state(outputStamp)}]
    } else {
        set changed [expr {($fileName eq "" || $fileName eq $name) && \
            [::morvane::view::model::ChangedOnDisk $side]}]
    }
    if {$changed && ![ConfirmOverwrite [expr {$fileName eq "" ? $name : $fileName}] $side]} {
        ::morvane::view::SetStatus "Not saved."
        return 0
    }
    if {[catch {::morvane::view::model::Save $side $fileName} message]} {
        ::morvane::view::ReportError $message
        return 0
    }
    if {$toOutput} {
        set ::morvane::view::state(outputSaved) 1
        set ::morvane::view::state(outputStamp) [::morvane::view::files::Stamp $fileName]
    }
    # Any other state of the side that undo or redo brings back differs from the file now.
    variable undo
    variable redo
    foreach stack {undo redo} {
        set $stack [lmap entry [set $stack] {
            if {[lindex $entry 0 0] == $side} {
                lset entry 0 3 1
            }
            set entry
        }]
    }
    set noticed($side) {}
    ::morvane::view::panes::ShowNames
    ::morvane::view::UpdateTitle
    set saved "Saved [::morvane::view::Shown $::morvane::view::model::name($side)]."
    set replaced $::morvane::view::files::replacedLines
    if {$replaced} {
        # Bytes that were shown as U+FFFD on an edited line are not in the file any more.
        append saved " $replaced edited [expr {$replaced == 1 ? "line holds" : "lines hold"}]\
            U+FFFD where the file had bytes not valid in\
            [dict get $::morvane::view::model::file($side) encoding]."
    }
    ::morvane::view::SetStatus $saved
    return 1
}

# Asks whether to overwrite fileName, which changed on disk since it was read (or, for the
# output file, since the viewer started), with side. Returns 1 when the user said yes.
proc ::morvane::view::edit::ConfirmOverwrite {fileName side} {
    set answer [tk_messageBox -parent . -icon warning -type yesno -default no \
        -title morvane-view -message "[::morvane::view::Shown $fileName] has changed on disk." \
        -detail "Overwrite it with the [SideName $side] side? No keeps the file as it is on\
            disk (F5 reads it again)."]
    return [expr {$answer eq "yes"}]
}

# Asks for a file and saves side to it. Returns 1 when saved.
proc ::morvane::view::edit::SaveAs {side} {
    SyncPanes
    set current $::morvane::view::model::name($side)
    set fileName [tk_getSaveFile -parent . -title "Save the [SideName $side] side as" \
        -initialdir [file dirname [::morvane::tools::plainPath $current]] \
        -initialfile [file tail $current]]
    if {$fileName eq ""} {
        return 0
    }
    return [SaveTo $side $fileName]
}

# Saves every side with unsaved changes; with an output file that is not written yet, writes
# the left side to it.
proc ::morvane::view::edit::SaveModified {} {
    SyncPanes
    set saved 0
    foreach side {1 2} {
        if {$::morvane::view::model::modified($side)} {
            incr saved [Save $side]
        }
    }
    # A left side that was just not saved (the user said no, or the write failed) is not
    # tried again.
    if {!$saved && $::morvane::view::state(output) ne "" && !$::morvane::view::state(outputSaved)
            && !$::morvane::view::model::modified(1)} {
        incr saved [Save 1]
    }
    if {!$saved && ![Unsaved]} {
        ::morvane::view::SetStatus "Nothing to save."
    }
}

# Returns the sides with unsaved changes.
proc ::morvane::view::edit::Unsaved {} {
    lmap side {1 2} {
        if {!$::morvane::view::model::modified($side)} continue
        set side
    }
}

# Asks whether to save every side with unsaved changes before they are dropped; what says why
# ("quitting", "reloading"). Returns 1 when the caller may go on, 0 when the user cancelled
# or a save failed.
proc ::morvane::view::edit::ConfirmClose {what} {
    SyncPanes
    foreach side [Unsaved] {
        set answer [tk_messageBox -parent . -icon warning -type yesnocancel -default yes \
            -title morvane-view -message "The [SideName $side] side has unsaved changes." \
            -detail "Save them to [::morvane::view::Shown $::morvane::view::model::name($side)]\
                before $what?"]
        switch -- $answer {
            yes {
                if {![Save $side]} {
                    return 0
                }
            }
            no {}
            default {return 0}
        }
    }
    return 1
}

# Returns the time for the patch header of side: that of its file, or now when it has unsaved
# changes or no file.
proc ::morvane::view::edit::PatchTime {side} {
    set path [::morvane::tools::plainPath $::morvane::view::model::name($side)]
    if {$::morvane::view::model::modified($side) || ![file isfile $path]} {
        return [::morvane::tools::headerTime]
    }
    return [::morvane::tools::headerTime $path]
}

# Returns the unified diff from the left side to the right side as they are shown.
proc ::morvane::view::edit::PatchText {} {
    set sides {}
    foreach side {1 2} {
        set name $::morvane::view::model::name($side)
        lappend sides [dict create bytes [::morvane::view::model::Bytes $side $name] \
            name $name time [PatchTime $side]]
    }
    return [::morvane::view::patch::Unified {*}$sides [::morvane::view::PlacementOptions]]
}

# Asks for a file and writes the unified diff from the left side to the right side into it.
proc ::morvane::view::edit::SavePatch {} {
    SyncPanes
    set right $::morvane::view::model::name(2)
    set fileName [tk_getSaveFile -parent . -title "Save the differences as a patch" \
        -initialdir [file dirname [::morvane::tools::plainPath $right]] \
        -initialfile [file tail $right].patch -defaultextension .patch]
    if {$fileName eq ""} {
        return 0
    }
    return [WritePatch $fileName]
}

# Writes the unified diff into fileName; reports a failure. Returns 1 when written.
proc ::morvane::view::edit::WritePatch {fileName} {
    if {[catch {
        set text [PatchText]
        ::morvane::view::files::Save $fileName $text
    } message]} {
        ::morvane::view::ReportError $message
        return 0
    }
    set shown [::morvane::view::Shown $fileName]
    ::morvane::view::SetStatus [expr {$text eq "" ? "No differences: wrote an empty patch\
        to $shown." : "Wrote the patch to $shown."}]
    return 1
}

# Reads both files again (or compares the folders again), after asking about unsaved changes.
proc ::morvane::view::edit::Reload {} {
    if {$::morvane::view::state(mode) eq "folders"} {
        ::morvane::view::folders::Compare
        return
    }
    if {$::morvane::view::state(mode) ni {file binary} || ![ConfirmClose reloading]} {
        return
    }
    set top [::morvane::view::panes::TopIndex]
    # A side that stood for a missing file is read once the file is there.
    set present [lmap side {1 2} {
        expr {$::morvane::view::model::exists($side) || \
            [file isfile [::morvane::tools::plainPath $::morvane::view::model::name($side)]]}
    }]
    if {[::morvane::view::LoadPair $::morvane::view::model::name(1) $::morvane::view::model::name(2) \
            {*}$present]} {
        ::morvane::view::panes::ScrollAll $top
        ::morvane::view::SetStatus "Reloaded.  $::morvane::view::state(summary)"
    }
}

# Shows a notice for each file that changed on disk since it was read, once per change.
proc ::morvane::view::edit::CheckDisk {} {
    variable noticed
    if {$::morvane::view::state(mode) ne "file"} {
        return
    }
    set changed {}
    foreach side {1 2} {
        if {[::morvane::view::model::ChangedOnDisk $side]} {
            set stamp [::morvane::view::files::Stamp $::morvane::view::model::name($side)]
            if {$stamp ne $noticed($side)} {
                set noticed($side) $stamp
                lappend changed $side
            }
        }
    }
    if {[llength $changed] == 0} {
        return
    }
    set names [join [lmap side $changed {
        ::morvane::view::Shown $::morvane::view::model::name($side)
    }] " and "]
    set verb [expr {[llength $changed] == 1 ? "has" : "have"}]
    .notice.text configure -text "$names $verb changed on disk."
    pack .notice -side top -fill x -after .bar
}

# Editing in the panes. Each pane's widget command is PaneCommand: a change of the text is
# noted and, once the window is idle, read back into the side's lines (filler rows left out),
# which are then compared again. A run of typing without a pause is one undo step; copies,
# undo and redo work on the same lines, so all of them mix.

# Edits closer together than this many milliseconds are undone as one step: about the pause
# between words when typing.
set ::morvane::view::edit::typingPause 1000

# The widget command of the pane of side: the text widget's, with the rows that a change of
# the text touches noted for SyncPane.
proc ::morvane::view::edit::PaneCommand {side args} {
    variable pending
    set operation [lindex $args 0]
    set widget ::morvane::view::panes::textWidget$side
    if {$operation ni {insert delete replace} || $::morvane::view::state(mode) ne "file"} {
        return [uplevel 1 [list $widget {*}$args]]
    }
    if {$::morvane::view::panes::state(windowed)} {
        bell
        ::morvane::view::SetStatus [::morvane::view::panes::ReadOnlyNotice]
        return
    }
    # The rows of the text taken away and the line ends put in, to know the rows it touched.
    set touched {}
    catch {
        set row1 [lindex [split [$widget index [lindex $args 1]] .] 0]
        switch -- $operation {
            insert {
                set row2 $row1
                set texts [lmap {text tags} [lrange $args 2 end] {set text}]
            }
            delete {
                if {[llength $args] > 3} {
                    error "several ranges"
                }
                set end [expr {[llength $args] > 2 ? [lindex $args 2] : "[lindex $args 1] + 1c"}]
                set row2 [lindex [split [$widget index $end] .] 0]
                set texts {}
            }
            replace {
                set row2 [lindex [split [$widget index [lindex $args 2]] .] 0]
                set texts [lmap {text tags} [lrange $args 3 end] {set text}]
            }
        }
        set added [regexp -all \n [join $texts ""]]
        set touched [list $row1 $row2 $added]
    }
    set result [uplevel 1 [list $widget {*}$args]]
    Touched $side {*}$touched
    if {![info exists pending($side)]} {
        set pending($side) [after idle [list ::morvane::view::edit::SyncPane $side]]
    }
    return $result
}

# Notes that an edit of the pane of side replaced rows row1 to row2 (as they were) with
# added + 1 rows: dirty(side) keeps {first last delta}, the rows edited since the last read
# (as they are now) and how many rows they gained; "all" when it cannot be told.
proc ::morvane::view::edit::Touched {side {row1 ""} {row2 ""} {added ""}} {
    variable dirty
    if {$row1 eq "" || ([info exists dirty($side)] && $dirty($side) eq "all")} {
        set dirty($side) all
        return
    }
    set removed [expr {$row2 - $row1}]
    if {[info exists dirty($side)]} {
        lassign $dirty($side) first last delta
        if {$last >= $row2} {
            incr last [expr {$added - $removed}]
        } elseif {$last > $row1} {
            set last $row1
        }
        set first [expr {min($first, $row1)}]
        set last [expr {max($last, $row1 + $added)}]
        incr delta [expr {$added - $removed}]
    } else {
        lassign [list $row1 [expr {$row1 + $added}] [expr {$added - $removed}]] first last delta
    }
    set dirty($side) [list $first $last $delta]
}

# Returns {first count newLines}: the side's lines (from 1) that the edits of its pane since
# the last read replaced, and the lines they are now: only the rows edited are read back
# (dirty), filler rows left out; text typed into a filler row is a line there.
proc ::morvane::view::edit::EditedLines {side} {
    variable dirty
    upvar #0 ::morvane::view::model::lines lines
    set widget ::morvane::view::panes::textWidget$side
    set rowCount [lindex [split [$widget index end-1c] .] 0]
    if {![info exists dirty($side)] || $dirty($side) eq "all"} {
        lassign [list 1 $rowCount [expr {$rowCount - max(1, $::morvane::view::model::rowCount)}]] \
            first last delta
    } else {
        lassign $dirty($side) first last delta
        set first [expr {max(1, $first)}]
        set last [expr {min($rowCount, $last)}]
    }
    unset -nocomplain dirty($side)
    # The lines that stood on the rows before the edits: rows first to last - delta.
    set before [::morvane::view::model::LinesBefore $side $first]
    set count [expr {[::morvane::view::model::LinesBefore $side [expr {$last - $delta + 1}]]
        - $before}]
    set crLike [expr {[lindex $::morvane::view::state(translation) 0] in {cr crlf}}]
    set newLines {}
    set row $first
    foreach text [split [$widget get $first.0 "$last.0 lineend"] \n] {
        if {$text ne "" || "filler" ni [$widget tag names $row.0]} {
            lappend newLines [expr {$crLike ? [string map {\u240a \n} $text] : $text}]
        }
        incr row
    }
    # An empty pane is a side without lines (one empty line cannot be told from none).
    if {[llength $lines($side)] == 0 && [$widget compare end-1c == 1.0]} {
        set newLines {}
    }
    list [expr {$before + 1}] $count $newLines
}

# Returns the layout of the rows: each change's row, height and counts, and the row count.
proc ::morvane::view::edit::Layout {} {
    list $::morvane::view::model::rowCount [lmap change $::morvane::view::model::changes {
        lassign $change row height - count1 - count2
        list $row $height $count1 $count2
    }]
}

# Reads the edits of the pane of side back into its lines, compares again and keeps the
# cursor on its line and column, and the view where it was. When the rows all stay where they
# were, only the edited rows are marked again; else only the rows that differ are filled
# again (panes::Patch), so that typing on large files keeps pace.
proc ::morvane::view::edit::SyncPane {side} {
    variable pending
    variable undo
    variable redo
    variable typingPause
    variable lastTyping
    variable dirty
    if {[info exists pending($side)]} {
        after cancel $pending($side)
        unset pending($side)
    }
    upvar #0 ::morvane::view::model::lines lines
    upvar #0 ::morvane::view::model::finalEnd finalEnd
    set widget ::morvane::view::panes::textWidget$side
    set touched [expr {[info exists dirty($side)] && $dirty($side) ne "all" ?
        $dirty($side) : {}}]
    set edited [lrange $touched 0 1]
    lassign [EditedLines $side] first count newLines
    if {[lrange $lines($side) $first-1 [expr {$first + $count - 2}]] eq $newLines} {
        return
    }
    # Where the cursor is, as a line of the side and a column, to put it back there.
    set cursor [split [$widget index insert] .]
    set cursorLine [::morvane::view::model::LineOfRow $side [lindex $cursor 0]]
    if {$cursorLine eq ""} {
        set cursorLine [expr {max(1, $first)}]
    }
    set top [$widget index @0,0]
    set layout [Layout]
    set sizeBefore [llength $lines($side)]
    set before [list $::morvane::view::model::rowCount $::morvane::view::model::changes \
        $sizeBefore]
    set snapshot [::morvane::view::model::Replace $side $first $count $newLines $finalEnd($side)]
    set now [clock milliseconds]
    if {![info exists lastTyping] || [lindex $lastTyping 0] != $side
            || $now - [lindex $lastTyping 1] > $typingPause || [llength $undo] == 0} {
        lappend undo [list $snapshot $::morvane::view::panes::state(current)]
    }
    set lastTyping [list $side $now]
    set redo {}
    set compared [expr {[llength $edited] && ![catch {
        ::morvane::view::model::Compare [::morvane::view::DiffOptions]}]}]
    if {$compared && [llength $lines($side)] == $sizeBefore && [Layout] eq $layout} {
        ::morvane::view::panes::RepairRows {*}$edited
        if {[winfo ismapped .find]} {
            ::morvane::view::search::Update
        }
    } else {
        set current $::morvane::view::panes::state(current)
        if {$compared} {
            ShowCompared [list $side $before $touched]
        } else {
            ::morvane::view::Refresh
        }
        ::morvane::view::panes::ScrollAll $top
        set row [::morvane::view::model::RowOfLine $side $cursorLine]
        $widget mark set insert $row.[lindex $cursor 1]
        # A current change stays one: the change the cursor is in, so that next and previous
        # go on from where the typing was.
        set index [::morvane::view::model::LastChangeAtOrBefore 0 $row]
        lassign [lindex $::morvane::view::model::changes $index] start height
        if {$current >= 0 && $index >= 0 && $row < $start + max(1, $height)} {
            ::morvane::view::GoToChange $index 0
        }
    }
    ::morvane::view::UpdateTitle
}

# Reads back both panes at once, when an edit waits to be read (before saving, copying,
# quitting or undoing).
proc ::morvane::view::edit::SyncPanes {} {
    variable pending
    foreach side {1 2} {
        if {[info exists pending($side)]} {
            SyncPane $side
        }
    }
}
