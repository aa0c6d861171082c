# merge.tcl: the three-way merge view of morvane-view (--merge base ours theirs -o output).
#
# Three panes: side 1 (ours), the result, side 2 (theirs); the base on demand below them. The
# result starts as Morvane::mergeLists merges the sides: changes of one side taken, conflicts
# written with git's markers. Each conflict is a stretch of the result between two text marks,
# so the result can be edited freely around it; taking side 1, side 2 or both replaces the
# stretch with those lines. The change map beside the result shows every conflict (red, the
# current one darker) and every change taken from a side (blue, green). Saving writes the
# result to the output file, byte for byte in the encoding the inputs were read in.

namespace eval ::morvane::view::merge {
    # Per run: names (base ours theirs), output, text(0..2) (decoded inputs), lines(0..2),
    # incomplete(0..2), conflicts (list of ids), current (index in conflicts or -1),
    # resolved(id) (0 or the side taken), saved (1 once saved with no conflict left).
    variable state
    variable usage {Usage: morvane-view --merge base ours theirs ?-o output?
Shows a three-way merge: ours, the result and theirs side by side. The result is saved to
output (default: ours). Keys: Ctrl+Down / Ctrl+Up next / previous conflict, Ctrl+1 take
ours, Ctrl+2 take theirs, Ctrl+3 take both, F4 show or hide the base, Ctrl+S save,
Ctrl+Q quit. The exit status is 0 when the result was saved without conflicts, else 1.}
    # Colours of the parts of the panes and of the change map.
    variable colours {conflict #f6c8c8 current #e08080 left #cfe0f8 right #cdeccd}
}

# Parses the words after --merge; sets names and output. Fails on a bad command line.
proc ::morvane::view::merge::ParseArguments {argv} {
    variable state
    set names {}
    set state(output) ""
    for {set i 0} {$i < [llength $argv]} {incr i} {
        set word [lindex $argv $i]
        if {$word eq "--"} {
            lappend names {*}[lrange $argv [incr i] end]
            break
        } elseif {$word in {-o --output}} {
            if {$i + 1 >= [llength $argv]} {
                ::morvane::view::Fail "option $word needs a value"
            }
            set state(output) [lindex $argv [incr i]]
        } elseif {$word eq "--merge"} {
            continue
        } elseif {[string index $word 0] eq "-" && $word ne "-"} {
            ::morvane::view::Fail "unknown option $word with --merge (morvane-view --help lists the options)"
        } else {
            lappend names $word
        }
    }
    if {[llength $names] != 3} {
        ::morvane::view::Fail "--merge expects three files (base ours theirs), got [llength $names]"
    }
    set state(names) $names
    if {$state(output) eq ""} {
        set state(output) [lindex $names 1]
    }
}

# Reads the three inputs (0 base, 1 ours, 2 theirs) as UTF-8 text, split into lines; an
# incomplete last line keeps an LF at the end of its key, as morvane-merge compares them.
proc ::morvane::view::merge::ReadInputs {} {
    variable state
    foreach index {0 1 2} name $state(names) {
        set bytes [::morvane::tools::readBytes $name]
        set text [encoding convertfrom utf-8 $bytes]
        set state(incomplete,$index) [expr {$text ne "" && [string index $text end] ne "\n"}]
        set state(lines,$index) [::morvane::tools::comparisonKeys $text {}]
    }
}

# The text of count lines of input index from start on, each with its LF but for an
# incomplete last line; with addEnd the incomplete last line gets an LF too.
proc ::morvane::view::merge::Lines {index start count {addEnd 0}} {
    variable state
    if {$count == 0} {
        return ""
    }
    set end [expr {$start + $count}]
    set text [join [lrange $state(lines,$index) $start $end-1] \n]
    if {$state(incomplete,$index) && $end == [llength $state(lines,$index)]} {
        # The key of the incomplete last line ends with the LF that the line lacks.
        return [expr {$addEnd ? $text : [string range $text 0 end-1]}]
    }
    return $text\n
}

# Builds the window: the three panes, the base pane (hidden), the change map and the buttons.
proc ::morvane::view::merge::BuildWindow {} {
    variable state
    variable colours
    wm title . "morvane-view: merge into [lindex $state(names) 1]"
    ttk::frame .merge
    ttk::frame .merge.bar
    foreach {name label command} {
        previous "Previous conflict" {GoToConflict -1}
        next "Next conflict" {GoToConflict 1}
        take1 "Take ours" {Take 1}
        take2 "Take theirs" {Take 2}
        both "Take both" {Take 3}
        base "Base" ToggleBase
        save "Save" Save
        quit "Quit" Quit
    } {
        ttk::button .merge.bar.$name -text $label -command [namespace code $command]
        pack .merge.bar.$name -side left
    }
    ttk::label .merge.bar.status -textvariable [namespace current]::state(status)
    pack .merge.bar.status -side left -padx 8
    foreach {pane title} {side1 Ours result Result side2 Theirs base Base} {
        ttk::label .merge.label$pane -text $title
        text .merge.$pane -width 50 -height 30 -wrap none -undo 1 \
            -yscrollcommand [list .merge.scroll$pane set]
        ttk::scrollbar .merge.scroll$pane -command [list .merge.$pane yview]
        foreach {tag colour} $colours {
            .merge.$pane tag configure $tag -background $colour
        }
        .merge.$pane tag raise current
    }
    canvas .merge.map -width 14 -highlightthickness 0 -background white
    bind .merge.map <Button-1> [namespace code {MapClicked %y}]
    bind .merge.map <Configure> [namespace code DrawMap]
    grid .merge.bar - - - - - - -sticky w
    grid .merge.labelside1 - .merge.labelresult - - .merge.labelside2 - -sticky w
    grid .merge.side1 .merge.scrollside1 .merge.result .merge.scrollresult .merge.map \
        .merge.side2 .merge.scrollside2 -sticky nsew
    grid columnconfigure .merge {0 2 5} -weight 1
    grid rowconfigure .merge 2 -weight 1
    pack .merge -fill both -expand 1
    foreach {keys command} {
        {<Control-Down> <F8>} {GoToConflict 1}
        {<Control-Up> <Shift-F8>} {GoToConflict -1}
        {<Control-Key-1>} {Take 1}
        {<Control-Key-2>} {Take 2}
        {<Control-Key-3>} {Take 3}
        {<F4>} ToggleBase
        {<Control-s>} Save
        {<Control-q>} Quit
    } {
        # On the panes themselves, so that the text bindings of the same keys do not run.
        foreach key $keys {
            foreach window {. .merge.result .merge.side1 .merge.side2 .merge.base} {
                bind $window $key "[namespace code $command]; break"
            }
        }
    }
    wm protocol . WM_DELETE_WINDOW [namespace code Quit]
    bind .merge.result <<Modified>> [namespace code ResultModified]
}

# Fills the panes: the sides as they are, the base, and the result as the merge makes it.
proc ::morvane::view::merge::Fill {} {
    variable state
    set regions [Morvane::mergeLists $state(lines,0) $state(lines,1) $state(lines,2)]
    set state(conflicts) {}
    foreach pane {side1 side2 base result} {
        .merge.$pane configure -state normal
        .merge.$pane delete 1.0 end
    }
    set id 0
    foreach region $regions {
        lassign $region kind baseStart baseCount start1 count1 start2 count2
        set tag [dict get {same {} left left right right both left conflict conflict} $kind]
        foreach {pane index start count} [list side1 1 $start1 $count1 side2 2 $start2 $count2 \
                base 0 $baseStart $baseCount] {
            .merge.$pane insert end [Lines $index $start $count] [expr {$kind eq "same" ? "" : $tag}]
        }
        if {$kind eq "conflict"} {
            incr id
            lappend state(conflicts) $id
            set state(region,$id) $region
            set state(resolved,$id) 0
            .merge.result mark set c$id.start end-1c
            .merge.result mark gravity c$id.start left
            .merge.result insert end [ConflictText $region] conflict
            # Both marks keep to the left, so that the text appended after the conflict, and a
            # resolution inserted at its start, stay out of it.
            .merge.result mark set c$id.end end-1c
            .merge.result mark gravity c$id.end left
            # The sides' lines of the conflict, for going to it.
            .merge.side1 mark set c$id "end-1c linestart - $count1 lines"
            .merge.side2 mark set c$id "end-1c linestart - $count2 lines"
        } elseif {$kind eq "right"} {
            .merge.result insert end [Lines 2 $start2 $count2] right
        } else {
            .merge.result insert end [Lines 1 $start1 $count1] $tag
        }
    }
    foreach pane {side1 side2 base} {
        .merge.$pane configure -state disabled
    }
    .merge.result edit reset
    .merge.result edit modified 0
    set state(current) -1
    set state(saved) 0
    Status
    after idle [namespace code DrawMap]
}

# The text of an unresolved conflict: both sides between git's markers.
proc ::morvane::view::merge::ConflictText {region} {
    lassign $region - - - start1 count1 start2 count2
    lassign [lmap name [lrange [set [namespace current]::state(names)] 1 2] {file tail $name}] \
        label1 label2
    return "<<<<<<< $label1\n[Lines 1 $start1 $count1 1]=======\n[Lines 2 $start2 $count2 1]>>>>>>> $label2\n"
}

# The conflicts not yet resolved.
proc ::morvane::view::merge::Open {} {
    variable state
    lmap id $state(conflicts) {expr {$state(resolved,$id) ? [continue] : $id}}
}

# Makes the next (direction 1) or previous (-1) conflict the current one, in the order of the
# result, resolved ones included (taking a side again replaces the choice), and shows it in
# all panes.
proc ::morvane::view::merge::GoToConflict {direction} {
    variable state
    set count [llength $state(conflicts)]
    if {$count == 0} {
        return
    }
    set next [expr {$state(current) < 0 ? ($direction > 0 ? 0 : $count - 1)
                    : ($state(current) + $direction + $count) % $count}]
    set state(current) $next
    set id [lindex $state(conflicts) $next]
    foreach pane {result side1 side2} {
        .merge.$pane tag remove current 1.0 end
    }
    set start [.merge.result index c$id.start]
    set end [.merge.result index c$id.end]
    .merge.result tag add current $start $end
    .merge.result see $end
    .merge.result see $start
    .merge.result mark set insert $start
    lassign $state(region,$id) - - - - count1 - count2
    foreach pane {side1 side2} count [list $count1 $count2] {
        .merge.$pane tag add current c$id "c$id + $count lines"
        .merge.$pane see c$id
    }
    Status
    DrawMap
}

# Resolves the current conflict (the first open one when none is current) by side 1 (1),
# side 2 (2) or both, side 1 first (3), and goes on to the first conflict still open.
proc ::morvane::view::merge::Take {side} {
    variable state
    if {$state(current) < 0} {
        set open [Open]
        if {[llength $open] == 0} {
            return
        }
        set state(current) [lsearch $state(conflicts) [lindex $open 0]]
    }
    set id [lindex $state(conflicts) $state(current)]
    lassign $state(region,$id) - - - start1 count1 start2 count2
    # A side's last line without LF keeps it so at the end of the result, and gets an LF
    # where more lines follow.
    set addEnd [.merge.result compare c$id.end < end-1c]
    set text [switch $side {
        1 {Lines 1 $start1 $count1 $addEnd}
        2 {Lines 2 $start2 $count2 $addEnd}
        default {string cat [Lines 1 $start1 $count1 1] [Lines 2 $start2 $count2 $addEnd]}
    }]
    set tag [dict get {1 left 2 right 3 left} $side]
    .merge.result edit separator
    .merge.result delete c$id.start c$id.end
    .merge.result insert c$id.start $text $tag
    .merge.result mark set c$id.end "c$id.start + [string length $text] chars"
    .merge.result edit separator
    set state(resolved,$id) $side
    # On to the next open conflict.
    set open [Open]
    if {[llength $open]} {
        set state(current) [expr {[lsearch $state(conflicts) [lindex $open 0]] - 1}]
        GoToConflict 1
    } else {
        set state(current) -1
        foreach pane {result side1 side2} {
            .merge.$pane tag remove current 1.0 end
        }
        Status
        DrawMap
    }
}

# Shows or hides the base pane below the three panes.
proc ::morvane::view::merge::ToggleBase {} {
    if {[winfo manager .merge.base] eq ""} {
        grid .merge.labelbase -row 3 -column 0 -sticky w
        grid .merge.base -row 4 -column 0 -columnspan 6 -sticky nsew
        grid .merge.scrollbase -row 4 -column 6 -sticky ns
    } else {
        grid forget .merge.labelbase .merge.base .merge.scrollbase
    }
}

# The result as the user left it: the text of the result pane (without the newline a text
# widget always ends with), or without the one its last line never had.
proc ::morvane::view::merge::ResultText {} {
    .merge.result get 1.0 end-1c
}

# Writes the result to the output file in UTF-8; notes whether conflicts are left.
proc ::morvane::view::merge::Save {} {
    variable state
    set name $state(output)
    if {[catch {
        set channel [open [::morvane::tools::plainPath $name] {WRONLY CREAT TRUNC BINARY}]
        try {
            puts -nonewline $channel [encoding convertto utf-8 [ResultText]]
        } finally {
            close $channel
        }
    } message]} {
        ::morvane::view::ReportError "Cannot save $name: $message"
        return 0
    }
    .merge.result edit modified 0
    set state(saved) [expr {[llength [Open]] == 0}]
    Status
    return 1
}

# Ends the program: exit status 0 when the result was saved without open conflicts.
proc ::morvane::view::merge::Quit {} {
    variable state
    if {[.merge.result edit modified]} {
        set answer [tk_messageBox -type yesnocancel -icon question -title "Unsaved result" \
            -message "The result has unsaved changes. Save it?"]
        if {$answer eq "cancel"} {
            return
        }
        if {$answer eq "yes" && ![Save]} {
            return
        }
    }
    exit [expr {$state(saved) ? 0 : 1}]
}

proc ::morvane::view::merge::ResultModified {} {
    Status
}

# The status text: conflicts left, and whether the result is saved.
proc ::morvane::view::merge::Status {} {
    variable state
    set open [llength [Open]]
    set total [llength $state(conflicts)]
    set state(status) "$open of $total conflicts open"
    if {[.merge.result edit modified]} {
        append state(status) ", not saved"
    }
}

# Draws the change map beside the result: a mark for every conflict and every change taken.
proc ::morvane::view::merge::DrawMap {} {
    variable colours
    variable state
    if {![winfo exists .merge.map]} {
        return
    }
    .merge.map delete all
    set height [winfo height .merge.map]
    set lines [lindex [split [.merge.result index end] .] 0]
    if {$lines < 2} {
        return
    }
    foreach tag {left right conflict current} {
        foreach {start end} [.merge.result tag ranges $tag] {
            set y1 [expr {int($height * ([lindex [split $start .] 0] - 1) / double($lines))}]
            set y2 [expr {max($y1 + 3, int($height * [lindex [split $end .] 0] / double($lines)))}]
            .merge.map create rectangle 1 $y1 13 $y2 -fill [dict get $colours $tag] -outline ""
        }
    }
}

# Scrolls the result to the place of the change map that was clicked.
proc ::morvane::view::merge::MapClicked {y} {
    set height [winfo height .merge.map]
    if {$height > 0} {
        .merge.result yview moveto [expr {max(0.0, double($y) / $height - 0.1)}]
    }
}

# Runs the merge view on the command line argv (which holds --merge); returns "open" when the
# window is open, else the exit status.
proc ::morvane::view::merge::Main {argv} {
    variable usage
    if {[catch {ParseArguments $argv} message]} {
        puts stderr "morvane-view: $message"
        return 2
    }
    if {[catch {package require Tk} message]} {
        puts stderr "morvane-view: cannot start Tk: $message"
        return 2
    }
    if {[catch {::morvane::tools::loadPackage} message]} {
        wm withdraw .
        ::morvane::view::ReportError $message
        return 2
    }
    if {[catch ReadInputs message]} {
        wm withdraw .
        ::morvane::view::ReportError $message
        return 2
    }
    BuildWindow
    Fill
    if {[llength [Open]]} {
        GoToConflict 1
    }
    return open
}
