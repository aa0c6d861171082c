# merge.tcl: the three-way merge view of morvane-view (--merge base ours theirs -o output).
#
# Three panes: side 1 (ours), the result, side 2 (theirs); the base on demand left of them. The
# result starts as Morvane::mergeLists merges the sides: changes of one side taken, conflicts
# written with git's markers. Every region of the merge is a block: in each of the three panes
# it takes as many rows as its longest part, the shorter parts padded with filler rows, so a
# conflict's ours, result and theirs always face each other and one scroll position fits all
# three panes. The result is edited freely: its widget command passes every change on to
# Sync, which reads the blocks back (filler rows left out) and pads them again when a block
# grew or shrank. Taking a side replaces a block's lines. The blocks' lines are the state that
# undo and redo bring back, so a take, or a run of typing, is one step. In conflicts the
# changed words of corresponding lines of the sides are marked. Saving writes the result to
# the output file in the encoding the inputs were read in.

namespace eval ::morvane::view::merge {
    # Per run: names (base ours theirs), output, lines,0..2 (the inputs' comparison keys),
    # incomplete,0..2; regions (of the merge, one per block); blocks (per block {how lines}:
    # how is "" as merged, 1, 2, 12 or 21 for the sides taken in that order, or edited; lines
    # are keys, an incomplete last line's ending in LF); heights (rows of each block as
    # shown); conflicts (the blocks that were conflicts); current (index in conflicts or -1);
    # undo, redo (stacks of blocks); savedBlocks (the blocks last saved); saved (1 when the
    # output file holds a result without open conflicts); dirty ({first last} blocks that
    # edits touched since the last Sync, or empty); syncJob, lastEdit (ms of the last edit,
    # to make a run of typing one undo step).
    variable state
    # Edits closer together than this many milliseconds are undone as one step: about the
    # pause between words when typing.
    variable typingPause 1000
    # Colours of the parts of the panes: those of the theme in use (theme::Use sets them).
    variable colours {}
    # The most lines of a conflict whose changed words are marked: beyond that a conflict is
    # rewritten text rather than edited lines, and marking it would only slow the view.
    variable wordPairs 500
    # The panes that scroll together, with their line numbers (the base's while it is shown).
    variable panes {.merge.side1 .merge.result .merge.side2}
    # Each pane's grid column (its line numbers in the column before), from the left.
    variable columns {base 1 side1 3 result 5 side2 7}
    # The placement and search of the merge when the command line names none: morvane-merge's
    # defaults, so that the view shows, and counts, the conflicts that morvane-merge writes
    # (which -placement puts where they start and end). They follow morvane-merge's.
    variable mergeToolChoices {placement standard search standard}
}

# Parses the words after --merge; sets names, output, placement and search. Returns help when
# it was asked for, else ok. Fails on a bad command line.
proc ::morvane::view::merge::ParseArguments {argv} {
    variable state
    variable mergeToolChoices
    set names {}
    set state(output) ""
    set state(followMoves) 0
    set state(encodingErrors) lenient
    array set state $mergeToolChoices
    for {set i 0} {$i < [llength $argv]} {incr i} {
        set word [lindex $argv $i]
        if {$word eq "--"} {
            lappend names {*}[lrange $argv [incr i] end]
            break
        } elseif {[llength [set choice [::morvane::view::ChoiceOption $argv i]]]} {
            set state([lindex $choice 0]) [lindex $choice 1]
        } elseif {$word in {-o --output}} {
            if {$i + 1 >= [llength $argv]} {
                ::morvane::view::Fail "option $word needs a value"
            }
            set state(output) [lindex $argv [incr i]]
        } elseif {$word eq "--merge"} {
            continue
        } elseif {$word eq "--follow-moves"} {
            set state(followMoves) 1
        } elseif {$word in {-h --help}} {
            return help
        } elseif {[string index $word 0] eq "-" && $word ne "-"} {
            set word [::morvane::tools::decode [::morvane::view::TextEncoding] $word]
            ::morvane::view::Fail "unknown option $word with --merge (morvane-view --help lists\
                the options)"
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
    return ok
}

# Returns the label of input index (0 base, 1 ours, 2 theirs), as bytes, for its conflict
# markers and its pane: the input's file name, or for a temporary copy that git mergetool
# made of the output file (notes_LOCAL_4711.txt for notes.txt) the output's name and the
# part, "notes.txt (ours)", so that the markers left in the file name the file merged.
proc ::morvane::view::merge::Label {index} {
    variable state
    set tail [file tail [lindex $state(names) $index]]
    set output [file tail $state(output)]
    if {[IsCopyOf $tail $output [lindex {BASE LOCAL REMOTE} $index]]} {
        return "$output ([lindex {base ours theirs} $index])"
    }
    return $tail
}

# Returns 1 when the file name tail is the name git mergetool gives the part (BASE, LOCAL or
# REMOTE) of the file output: the name split at its last dot, the part and git's process
# number between, notes_LOCAL_4711.txt for notes.txt, Makefile_LOCAL_4711 for Makefile.
proc ::morvane::view::merge::IsCopyOf {tail output part} {
    set dot [string last . $output]
    set stem [expr {$dot >= 0 ? [string range $output 0 $dot-1] : $output}]
    set extension [expr {$dot >= 0 ? [string range $output $dot end] : ""}]
    set prefix ${stem}_${part}_
    set length [string length $extension]
    if {[string first $prefix $tail] != 0
            || [string range $tail end-[expr {$length - 1}] end] ne $extension && $length} {
        return 0
    }
    string is digit -strict [string range $tail [string length $prefix] end-$length]
}

# Reads the three inputs (0 base, 1 ours, 2 theirs) as UTF-8 text, split into lines; an
# incomplete last line keeps an LF at the end of its key, as morvane-merge compares them. When
# any input is not valid UTF-8, all three are read byte for byte (ISO 8859-1), so that saving
# gives back every byte of the lines taken, whatever the encoding.
proc ::morvane::view::merge::ReadInputs {} {
    variable state
    set state(encoding) utf-8
    # What the output file is before the inputs are read: a later change is asked about.
    set state(outputStamp) [::morvane::view::files::Stamp $state(output)]
    set inputs [lmap name $state(names) {::morvane::tools::readBytes $name}]
    if {$state(encodingErrors) eq "strict"} {
        foreach name $state(names) bytes $inputs {
            if {[catch {::morvane::tools::decodeChecked utf-8 $bytes strict} message]} {
                ::morvane::view::Fail "Cannot read [::morvane::view::Shown $name]: $message."
            }
        }
    }
    foreach bytes $inputs {
        if {[::morvane::tools::encode utf-8 [::morvane::tools::decode utf-8 $bytes]] ne $bytes} {
            set state(encoding) iso8859-1
        }
    }
    foreach index {0 1 2} bytes $inputs {
        set text [::morvane::tools::decode $state(encoding) $bytes]
        set state(incomplete,$index) [expr {$text ne "" && [string index $text end] ne "\n"}]
        set state(lines,$index) [::morvane::tools::comparisonKeys $text {}]
    }
}

# Builds the window: the menus and keys of the merge actions, the bar, the three panes with
# one scroll bar, the base pane (hidden) and the change map.
proc ::morvane::view::merge::BuildWindow {} {
    variable state
    variable colours
    set ::morvane::view::state(mode) merge
    set ::morvane::view::flag(base) 0
    set ::morvane::view::flag(advanceAfterTake) \
        [dict get [::morvane::view::settings::Load] advanceAfterTake]
    wm title . "morvane-view: merge into [::morvane::view::Shown $state(output)]"
    wm protocol . WM_DELETE_WINDOW [namespace code Quit]
    ::morvane::view::StartLook
    ::morvane::view::actions::Build mergeTable
    ttk::frame .merge
    ttk::frame .merge.bar
    foreach {name label action} {
        previous "\u25b2 Previous" prevConflict  next "\u25bc Next" nextConflict
        take1 "Take ours" takeOurs  both12 "Ours + theirs" takeOursTheirs
        both21 "Theirs + ours" takeTheirsOurs  take2 "Take theirs" takeTheirs
        undo "Undo" mergeUndo  redo "Redo" mergeRedo  save "Save" mergeSave
    } {
        ttk::button .merge.bar.$name -text $label -width 0 -padding {8 2} \
            -command [list ::morvane::view::actions::Invoke $action]
    }
    ttk::checkbutton .merge.bar.base -text "Base" -variable ::morvane::view::flag(base) \
        -command [list ::morvane::view::actions::Invoke showBase]
    ::morvane::view::theme::FlowBar .merge.bar
    ttk::label .merge.status -textvariable [namespace current]::state(status) -padding {6 3} \
        -relief sunken -anchor w
    lassign [lmap index {0 1 2} {::morvane::view::Shown [Label $index]}] \
        baseName oursName theirsName
    variable columns
    foreach {pane title} [list side1 "Ours: $oursName" \
            result "Result: [::morvane::view::Shown [file tail $state(output)]]" \
            side2 "Theirs: $theirsName" base "Base: $baseName"] {
        ttk::label .merge.label$pane -text $title -font TkHeadingFont -padding {4 2} -width 1
        # The window's size decides the panes' size: they ask for little and share the width.
        text .merge.$pane -width 1 -height 1 -wrap none -undo 0 -font MorvaneText \
            -borderwidth 0 -highlightthickness 0 -padx [::morvane::view::theme::Pixels 4] \
            -xscrollcommand [list .merge.x$pane set]
        text .merge.num$pane -width 2 -height 1 -wrap none -font MorvaneText -borderwidth 0 \
            -highlightthickness 0 -padx [::morvane::view::theme::Pixels 4] -takefocus 0 \
            -cursor arrow -state disabled
        .merge.num$pane tag configure number -justify right
        ttk::scrollbar .merge.x$pane -orient horizontal -command [list .merge.$pane xview]
        foreach tag {conflict left right both edited filler current currentOpen word space} {
            .merge.$pane tag configure $tag
        }
        # The CR of a CR LF line end is part of the line's text but not shown.
        .merge.$pane tag configure eol -elide 1
        .merge.$pane tag raise word
        .merge.$pane tag raise space
        .merge.$pane tag raise sel
        foreach widget [list .merge.$pane .merge.num$pane] {
            bindtags $widget [list ViewKeys $widget Text . all]
            bind $widget <Button-4> "[namespace code {ScrollAll scroll -3 units}]; break"
            bind $widget <Button-5> "[namespace code {ScrollAll scroll 3 units}]; break"
            bind $widget <MouseWheel> \
                "[namespace code {ScrollAll scroll [expr {-%D / 40}] units}]; break"
        }
        set column [dict get $columns $pane]
        grid .merge.label$pane -row 1 -column [expr {$column - 1}] -columnspan 2 -sticky ew \
            -padx {2 0}
        grid .merge.num$pane -row 2 -column [expr {$column - 1}] -sticky ns -padx {2 0}
        grid .merge.$pane -row 2 -column $column -sticky nsew
        grid .merge.x$pane -row 3 -column $column -sticky ew
    }
    .merge.result configure -insertwidth [::morvane::view::theme::Pixels 2]
    foreach pane {side1 result side2 base} {
        .merge.$pane configure -yscrollcommand [namespace code [list Scrolled .merge.$pane]]
    }
    ttk::scrollbar .merge.scroll -command [namespace code ScrollAll]
    canvas .merge.map -width [::morvane::view::theme::Pixels 14] -highlightthickness 0 \
        -cursor hand2
    bind .merge.map <Button-1> [namespace code {MapClicked %y}]
    bind .merge.map <B1-Motion> [namespace code {MapClicked %y}]
    bind .merge.map <Configure> [namespace code DrawMap]
    grid .merge.bar -row 0 -column 0 -columnspan 10 -sticky ew
    grid .merge.map -row 2 -column 8 -sticky ns
    grid .merge.scroll -row 2 -column 9 -sticky ns
    grid .merge.status -row 4 -column 0 -columnspan 10 -sticky ew
    grid columnconfigure .merge {3 5 7} -weight 1 -uniform pane
    grid rowconfigure .merge 2 -weight 1
    ShowBase
    Colour
    pack .merge -fill both -expand 1
    # Every change to the result, by a key, the mouse or a paste, goes through ResultCommand.
    rename .merge.result [namespace current]::resultWidget
    interp alias {} .merge.result {} [namespace current]::ResultCommand
    bind .merge.result <Destroy> [list interp alias {} .merge.result {}]
}

# Colours the panes, their line numbers and the change map in the theme in use.
proc ::morvane::view::merge::Colour {} {
    variable colours
    foreach pane {side1 result side2 base} {
        ::morvane::view::theme::ColourText .merge.$pane
        ::morvane::view::theme::ColourGutter .merge.num$pane
        foreach {tag colour} $colours {
            .merge.$pane tag configure $tag -background $colour
        }
        # The current conflict is outlined, and darker while it is open: once resolved it
        # shows the colour of its resolution.
        # Its bar is the left margin of its line numbers, so that its lines keep the indent
        # of the lines around them.
        .merge.$pane tag configure current -background {}
        .merge.num$pane tag configure current -lmargin1 [::morvane::view::theme::Pixels 4] \
            -lmargincolor [::morvane::view::theme::Colour mergeBar]
        .merge.$pane tag configure currentOpen -background [dict get $colours current]
    }
    .merge.map configure -background [::morvane::view::theme::Colour gutter]
    variable state
    if {[info exists state(heights)]} {
        DrawMap
    }
}

# The result pane's widget command: the text widget's, with every change handed on to Sync,
# which reads back only the blocks around the changed rows.
proc ::morvane::view::merge::ResultCommand {args} {
    variable state
    if {[lindex $args 0] in {insert delete}} {
        set args [KeepLineEnds $args]
    }
    if {[lindex $args 0] in {insert delete replace}} {
        set rows [lmap index [lrange $args 1 [expr {[lindex $args 0] eq "insert" ? 1 : 2}]] {
            if {[catch {resultWidget index $index} at]} continue
            lindex [split $at .] 0
        }]
        if {[llength $rows]} {
            set first [expr {max(0, [BlockOfRow [tcl::mathfunc::min {*}$rows]] - 1)}]
            set last [expr {[BlockOfRow [tcl::mathfunc::max {*}$rows]] + 1}]
            if {[llength $state(dirty)]} {
                set first [expr {min($first, [lindex $state(dirty) 0])}]
                set last [expr {max($last, [lindex $state(dirty) 1])}]
            }
            set state(dirty) [list $first $last]
        }
        ScheduleSync
    }
    uplevel 1 [list [namespace current]::resultWidget {*}$args]
}

# Returns the insert or delete command of the result pane (its words) changed so that a line
# that ends with CR LF keeps its CR at its end, hidden as it is: text typed at the end of such
# a line goes before the CR, and a new line typed there ends with CR LF too; deleting the
# hidden CR alone deletes the character it stands for to the user instead (the one before it
# when the cursor is after it, else the line end, which joins the next line on).
proc ::morvane::view::merge::KeepLineEnds {words} {
    set words [lassign $words command]
    if {$command eq "insert"} {
        set words [lassign $words at]
        if {[llength $words] != 1 || [catch {resultWidget index $at} at]} {
            return [list insert $at {*}$words]
        }
        set text [lindex $words 0]
        # The line end of the line typed in; an incomplete last line has that of the one before.
        set cr [expr {[IsHiddenCr "$at - 1c"] || [IsHiddenCr "$at lineend - 1c"]
            || [resultWidget compare "$at lineend" == "end - 1c"]
                && [IsHiddenCr "$at linestart - 2c"] ? "\r" : ""}]
        if {[IsHiddenCr "$at - 1c"]} {
            set at [resultWidget index "$at - 1c"]
        }
        if {$cr ne "" && [string first \n $text] >= 0} {
            # The pieces of the text, each new line's CR hidden as the others are (a pasted
            # text's own CR LF line ends are these).
            set text [string map {\r\n \n} $text]
            set pieces {}
            foreach line [lrange [split $text \n] 0 end-1] {
                lappend pieces $line {} $cr eol \n {}
            }
            lappend pieces [lindex [split $text \n] end] {}
            return [list insert $at {*}$pieces]
        }
        return [list insert $at $text]
    }
    if {[llength $words] == 0 || [llength $words] > 2
            || [catch {lmap index $words {resultWidget index $index}} indices]} {
        return [list delete {*}$words]
    }
    lassign $indices first last
    if {$last eq ""} {
        set last [resultWidget index "$first + 1c"]
    }
    if {[resultWidget compare $first < insert] && [resultWidget compare insert < $last]
            && [IsHiddenCr "insert - 1c"]} {
        # Tk 9's back space deletes the whole cluster around the cursor after a hidden CR, its
        # LF included: it is the back space of the CR alone.
        set first [resultWidget index "insert - 1c"]
        set last [resultWidget index insert]
    } elseif {[resultWidget compare $first < $last] && [resultWidget get $first] eq "\n"
            && [IsHiddenCr "$first - 1c"]} {
        # The LF of a CR LF line end goes with its CR.
        set first [resultWidget index "$first - 1c"]
    }
    if {![IsHiddenCr $first] || [resultWidget compare $last != "$first + 1c"]} {
        # A range that ends with a line's hidden CR keeps it.
        if {[resultWidget compare $first < "$last - 1c"] && [IsHiddenCr "$last - 1c"]} {
            set last [resultWidget index "$last - 1c"]
        }
        return [list delete $first $last]
    }
    if {[resultWidget compare insert == $last]} {
        # Back space after the CR: the character before it, or at the start of the line the
        # line end before it, CR and LF.
        if {[resultWidget compare $first == "$first linestart"]} {
            if {[resultWidget compare $first == 1.0]} {
                return [list delete $first $first]
            }
            set before [resultWidget index "$first - 1c"]
            if {[IsHiddenCr "$before - 1c"]} {
                set before [resultWidget index "$before - 1c"]
            }
            return [list delete $before $first]
        }
        return [list delete "$first - 1c" $first]
    }
    # Delete before the CR: the line end, CR and LF, unless it is the last line's.
    if {[resultWidget compare $last >= "end - 1c"]} {
        return [list delete $first $first]
    }
    return [list delete $first "$last + 1c"]
}

# Returns 1 when the character at index of the result pane is the hidden CR of a line end.
proc ::morvane::view::merge::IsHiddenCr {index} {
    expr {[resultWidget get $index] eq "\r" && "eol" in [resultWidget tag names $index]}
}

# Scrolls the panes and their line numbers together; the arguments are those of a yview
# command.
proc ::morvane::view::merge::ScrollAll {args} {
    foreach pane [Scrolling] {
        $pane yview {*}$args
    }
}

# The text widgets that scroll together: the panes shown and their line numbers.
proc ::morvane::view::merge::Scrolling {} {
    variable panes
    set widgets [expr {$::morvane::view::flag(base) ? [list .merge.base {*}$panes] : $panes}]
    concat $widgets [lmap widget $widgets {string map {.merge. .merge.num} $widget}]
}

# Follows a scroll of pane: the scroll bar and the other panes show the same top row. The
# row, not the fraction: while Tk still measures the lines of a long text, the same fraction
# of two panes can be rows apart. A top row shown in part is shown whole in every widget, so
# that the panes and their line numbers stay level.
proc ::morvane::view::merge::Scrolled {pane first last} {
    if {$pane ni [Scrolling]} {
        return
    }
    .merge.scroll set $first $last
    set top [$pane index @0,0]
    foreach widget [Scrolling] {
        set line [$widget dlineinfo $top]
        if {[$widget index @0,0] ne $top || $line eq "" || [lindex $line 1] < 0} {
            $widget yview $top
        }
    }
    DrawView
}

# Returns the -placement and -search options of the merge's comparisons, and -moves.
proc ::morvane::view::merge::Options {} {
    variable state
    concat [list -placement $state(placement) -search $state(search)] \
        [expr {$state(followMoves) ? "-moves" : ""}]
}

# Fills the panes: the sides and the base as they are, and the result as the merge makes it.
proc ::morvane::view::merge::Fill {} {
    variable state
    # Conflicts close together are one, as morvane-merge and git write them.
    set state(regions) [::morvane::tools::joinNearConflicts [Morvane::mergeLists {*}[Options] \
        $state(lines,0) $state(lines,1) $state(lines,2)] $state(lines,1)]
    if {[llength $state(regions)] == 0} {
        # Three empty inputs: one empty block, so that text typed in the result has a home.
        set state(regions) {{same 0 0 0 0 0 0}}
    }
    set state(blocks) {}
    set state(conflicts) {}
    set index 0
    foreach region $state(regions) {
        lassign $region kind baseStart baseCount start1 count1 start2 count2
        if {$kind eq "conflict"} {
            lappend state(conflicts) $index
            lappend state(blocks) [list "" [ConflictLines $region]]
        } elseif {$kind eq "right"} {
            lappend state(blocks) [list "" [SideLines 2 $region]]
        } elseif {$kind eq "moved"} {
            # An edit carried to where the other side moved its block: the side's lines named.
            lassign [lindex $region 7] side start count
            set end [expr {$start + $count - 1}]
            lappend state(blocks) [list "" [lrange $state(lines,$side) $start $end]]
        } else {
            lappend state(blocks) [list "" [SideLines 1 $region]]
        }
        incr index
    }
    set state(undo) {}
    set state(redo) {}
    set state(dirty) {}
    set state(lastEdit) 0
    set state(savedBlocks) {}
    set state(saved) 0
    set state(current) -1
    Render
}

# The lines (keys) of side 1 or 2 in region.
proc ::morvane::view::merge::SideLines {side region} {
    variable state
    set start [lindex $region [expr {2 * $side + 1}]]
    set count [lindex $region [expr {2 * $side + 2}]]
    lrange $state(lines,$side) $start [expr {$start + $count - 1}]
}

# The text a key shows: an incomplete last line's key ends with an LF that the line lacks.
proc ::morvane::view::merge::Shown {key} {
    expr {[string index $key end] eq "\n" ? [string range $key 0 end-1] : $key}
}

# Returns 1 when line i (from 0) of input index (0 base, 1 ours, 2 theirs) ends with CR LF,
# 0 when it ends with LF alone, -1 when the input has no line that tells: none, or only an
# incomplete one (for an incomplete last line the line before it tells).
proc ::morvane::view::merge::EndsWithCrLf {index i} {
    variable state
    set count [llength $state(lines,$index)]
    if {$count == 0} {
        return -1
    }
    if {$i >= $count - 1 && $state(incomplete,$index)} {
        if {$count == 1} {
            return -1
        }
        set i [expr {$count - 2}]
    }
    expr {[string index [lindex $state(lines,$index) $i] end] eq "\r"}
}

# The CR that lines the merge writes into a region end with before their LF, as morvane-merge
# writes them: "\r" when the lines before the region on both sides and the base's first line
# end with CR LF (a side that cannot tell does not object), else empty. Conflict markers, and
# an incomplete last line that other lines follow, end so.
proc ::morvane::view::merge::RegionCr {region} {
    lassign $region - - - start1 - start2
    set needs [EndsWithCrLf 1 [expr {max(0, $start1 - 1)}]]
    if {$needs != 0} {
        set needs [EndsWithCrLf 2 [expr {max(0, $start2 - 1)}]]
    }
    if {$needs != 0} {
        set needs [EndsWithCrLf 0 0]
    }
    expr {$needs > 0 ? "\r" : ""}
}

# The keys with an incomplete last line among them completed with the region's line end, for
# lines that others follow.
proc ::morvane::view::merge::Completed {keys cr} {
    lmap key $keys {
        expr {[string index $key end] eq "\n" ? "[Shown $key]$cr" : $key}
    }
}

# The lines of an unresolved conflict: both sides between git's markers.
proc ::morvane::view::merge::ConflictLines {region} {
    variable state
    # The names are bytes: in the result's encoding they give back those bytes.
    lassign [lmap index {1 2} {
        if {[catch {::morvane::tools::decode $state(encoding) [Label $index]} label]} {
            set label [::morvane::view::Shown [Label $index]]
        }
        set label
    }] label1 label2
    # Between markers every line ends with a line end, an incomplete last line's too; in a
    # file of CR LF lines the markers end with CR LF.
    set cr [RegionCr $region]
    concat [list "<<<<<<< $label1$cr"] [Completed [SideLines 1 $region] $cr] \
        [list =======$cr] [Completed [SideLines 2 $region] $cr] [list ">>>>>>> $label2$cr"]
}

# Returns 1 when the lines of a conflict's block still hold a conflict marker.
proc ::morvane::view::merge::HasMarkers {lines} {
    foreach line $lines {
        if {[regexp {^(<{7}|>{7})( |\r?$)} $line]} {
            return 1
        }
    }
    return 0
}

# The blocks of conflicts not yet resolved: those whose lines still hold a marker.
proc ::morvane::view::merge::Open {} {
    variable state
    lmap index $state(conflicts) {
        if {![HasMarkers [lindex $state(blocks) $index 1]]} continue
        set index
    }
}

# Writes the three panes from the blocks: each block takes as many rows as its longest part,
# the rest filler rows. Keeps the insertion cursor on its line of its block and the view where
# it was.
proc ::morvane::view::merge::Render {} {
    variable state
    variable panes
    set cursor [CursorPlace]
    # The top row as a block and a row in it, not as a fraction: the rows above an edit stay
    # where they were when the result grows or shrinks, or the base is shown or hidden.
    set top [TopPlace]
    set rows [dict create side1 {} result {} side2 {} base {}]
    set tags [dict create side1 {} result {} side2 {} base {}]
    # The line numbers: of each side's own lines, and of the result's lines as they stand.
    set numbers [dict create side1 {} result {} side2 {} base {}]
    set next [dict create side1 1 result 1 side2 1 base 1]
    set state(heights) {}
    set row 1
    foreach region $state(regions) block $state(blocks) {
        lassign $region kind baseStart baseCount
        lassign $block how lines
        set parts [list side1 [SideLines 1 $region] result $lines side2 [SideLines 2 $region] \
            base [lrange $state(lines,0) $baseStart [expr {$baseStart + $baseCount - 1}]]]
        # The base's lines take rows of their own only while the base is shown.
        set height 0
        foreach {pane part} $parts {
            if {$pane ne "base" || $::morvane::view::flag(base)} {
                set height [expr {max($height, [llength $part])}]
            }
        }
        lappend state(heights) $height
        set open [expr {$kind eq "conflict" && [HasMarkers $lines]}]
        # A resolved conflict's sides are tinted as the changes they are.
        set sideKind [expr {$kind eq "conflict" && !$open ? "both" : $kind}]
        set tints [list base [expr {$kind eq "conflict" && $open ? "conflict" : ""}] \
            side1 [dict get {same {} left left right {} both left conflict conflict
                moved left} $sideKind] \
            side2 [dict get {same {} left {} right right both right conflict conflict
                moved right} $sideKind] \
            result [expr {$open ? "conflict" : $how eq "" ? [dict get {same {} left left
                right right both left conflict conflict moved both} $kind] :
                [dict get {1 left 2 right 12 both 21 both edited edited} $how]}]]
        foreach {pane part} $parts {
            set count [llength $part]
            if {$pane eq "base" && !$::morvane::view::flag(base)} {
                continue
            }
            set shown [lmap key $part {Shown $key}]
            dict lappend rows $pane {*}$shown
            # A CR that ends an incomplete last line is no line end.
            set at $row
            foreach key $part {
                if {[string index $key end] eq "\r"} {
                    set column [expr {[string length $key] - 1}]
                    dict lappend tags $pane eol $at.$column $at.[expr {$column + 1}]
                }
                incr at
            }
            set first [dict get $next $pane]
            for {set k 0} {$k < $count} {incr k} {
                dict lappend numbers $pane [expr {$first + $k}]
            }
            dict set next $pane [expr {$first + $count}]
            for {set k $count} {$k < $height} {incr k} {
                dict lappend rows $pane ""
                dict lappend numbers $pane ""
            }
            set tint [dict get $tints $pane]
            if {$tint ne "" && $count > 0} {
                dict lappend tags $pane $tint $row.0 [expr {$row + $count}].0
            }
            if {$count < $height} {
                dict lappend tags $pane filler [expr {$row + $count}].0 [expr {$row + $height}].0
            }
            if {$pane eq "result" && $count > 0 && [string index [lindex $part end] end] eq "\n"} {
                dict lappend tags $pane noEnd [expr {$row + $count - 1}].0 [expr {$row + $count}].0
            }
        }
        incr row $height
    }
    set width [string length [tcl::mathfunc::max {*}[dict values $next]]]
    foreach pane {side1 result side2 base} {
        set widget [expr {$pane eq "result" ? "[namespace current]::resultWidget" : ".merge.$pane"}]
        .merge.num$pane configure -state normal -width [expr {$width + 1}]
        .merge.num$pane delete 1.0 end
        .merge.num$pane insert end [join [dict get $numbers $pane] \n] number
        .merge.num$pane configure -state disabled
        $widget configure -state normal
        $widget delete 1.0 end
        $widget insert end [join [dict get $rows $pane] \n]
        # One call per tag: a file of CR LF lines has a hidden CR on every line.
        set byTag [dict create]
        foreach {tag first last} [dict get $tags $pane] {
            dict lappend byTag $tag $first $last
        }
        dict for {tag ranges} $byTag {
            $widget tag add $tag {*}$ranges
        }
        if {$pane ne "result"} {
            $widget configure -state disabled
        }
    }
    MarkWords
    ::morvane::view::theme::MarkSpaces {.merge.side1 .merge.result .merge.side2 .merge.base}
    # The start of each block, for reading the result back; marks keep left of text typed there.
    set row 1
    set index 0
    foreach height $state(heights) {
        resultWidget mark set b$index $row.0
        resultWidget mark gravity b$index left
        incr row $height
        incr index
    }
    set state(rendered) [lmap block $state(blocks) {llength [lindex $block 1]}]
    set state(dirty) {}
    set state(rows) [expr {$row - 1}]
    lassign $top index offset
    if {$index < [llength $state(heights)]} {
        ScrollAll [expr {[BlockRow $index] + min($offset, max(0, [lindex $state(heights) $index] - 1))}].0
    }
    PlaceCursor $cursor
    MarkCurrent
    Status
    after idle [namespace code DrawMap]
}

# Marks the changed words in the facing lines of ours and theirs in every conflict, as the
# two-pane view does (Morvane::diffStrings2 -words).
proc ::morvane::view::merge::MarkWords {} {
    variable state
    variable wordPairs
    set row 1
    foreach region $state(regions) height $state(heights) {
        if {[lindex $region 0] eq "conflict"} {
            set lines1 [SideLines 1 $region]
            set lines2 [SideLines 2 $region]
            foreach {k1 k2} [PairLines $lines1 $lines2] {
                set text1 [Shown [lindex $lines1 $k1]]
                set text2 [Shown [lindex $lines2 $k2]]
                set at1 [expr {$row + $k1}]
                set at2 [expr {$row + $k2}]
                set offset1 0
                set offset2 0
                set changed 0
                set ranges1 {}
                set ranges2 {}
                foreach {piece1 piece2} [::morvane::view::panes::WordPieces $text1 $text2] {
                    set length1 [string length $piece1]
                    set length2 [string length $piece2]
                    if {$changed && $length1} {
                        lappend ranges1 $at1.$offset1 $at1.[expr {$offset1 + $length1}]
                    }
                    if {$changed && $length2} {
                        lappend ranges2 $at2.$offset2 $at2.[expr {$offset2 + $length2}]
                    }
                    incr offset1 $length1
                    incr offset2 $length2
                    set changed [expr {!$changed}]
                }
                foreach pane {side1 side2} ranges [list $ranges1 $ranges2] \
                        text [list $text1 $text2] at [list $at1 $at2] {
                    set ranges [::morvane::view::panes::JoinRuns $at $ranges $text]
                    if {[llength $ranges]} {
                        .merge.$pane tag add word {*}$ranges
                    }
                }
            }
        }
        incr row $height
    }
}

# Returns the pairs {k1 k2 ...} of the lines of a conflict's sides (positions from 0) whose
# changed words are worth marking: in each run of changed lines (Morvane::diffLists), the
# lines of the shorter side face as many lines of the longer one, at the shift where they
# share the most characters. At most wordPairs pairs.
proc ::morvane::view::merge::PairLines {lines1 lines2} {
    variable wordPairs
    set pairs {}
    foreach chunk [Morvane::diffLists {*}[Options] $lines1 $lines2] {
        lassign $chunk start1 count1 start2 count2
        set shorter [expr {min($count1, $count2)}]
        set best 0
        if {$count1 != $count2 && $shorter > 0 && max($count1, $count2) <= 20} {
            set bestShared -1
            for {set shift 0} {$shift <= abs($count1 - $count2)} {incr shift} {
                set shared 0
                for {set k 0} {$k < $shorter} {incr k} {
                    set k1 [expr {$start1 + $k + ($count1 > $count2 ? $shift : 0)}]
                    set k2 [expr {$start2 + $k + ($count2 > $count1 ? $shift : 0)}]
                    # The pieces alternate: common, changed, common...
                    foreach {same - - -} [Morvane::diffStrings2 -words [lindex $lines1 $k1] \
                            [lindex $lines2 $k2]] {
                        incr shared [string length $same]
                    }
                }
                if {$shared > $bestShared} {
                    set bestShared $shared
                    set best $shift
                }
            }
        }
        for {set k 0} {$k < $shorter && [llength $pairs] < 2 * $wordPairs} {incr k} {
            lappend pairs [expr {$start1 + $k + ($count1 > $count2 ? $best : 0)}] \
                [expr {$start2 + $k + ($count2 > $count1 ? $best : 0)}]
        }
    }
    return $pairs
}

# Returns the top row of the panes as {block row}, the row counted from the block's first.
proc ::morvane::view::merge::TopPlace {} {
    variable state
    set row [lindex [split [.merge.side1 index @0,0] .] 0]
    set index 0
    set first 1
    foreach height [expr {[info exists state(heights)] ? $state(heights) : {}}] {
        if {$first + $height > $row} {
            break
        }
        incr first $height
        incr index
    }
    list $index [expr {$row - $first}]
}

# The first row of block index.
proc ::morvane::view::merge::BlockRow {index} {
    variable state
    expr {1 + [tcl::mathop::+ 0 {*}[lrange $state(heights) 0 [expr {$index - 1}]]]}
}

# Returns where the insertion cursor is as {block line column}, line counted in the block's
# lines, or {} before the first render.
proc ::morvane::view::merge::CursorPlace {} {
    variable state
    if {![info exists state(heights)] || [llength $state(heights)] == 0} {
        return {}
    }
    lassign [split [resultWidget index insert] .] line column
    set index [BlockOfRow $line]
    return [list $index [expr {max(0, $line - [StartRow $index])}] $column]
}

# The block that row of the result belongs to, from the marks of the blocks.
proc ::morvane::view::merge::BlockOfRow {row} {
    variable state
    set found 0
    # The marks are in order: the last one at or before row.
    for {set index 0} {$index < [llength $state(heights)]} {incr index} {
        if {[StartRow $index] > $row} {
            break
        }
        set found $index
    }
    return $found
}

# The first row of the result that belongs to block index: the row of its mark, or the next
# one when an edit joined the mark's row to the block before.
proc ::morvane::view::merge::StartRow {index} {
    lassign [split [resultWidget index b$index] .] row column
    expr {$column > 0 ? $row + 1 : $row}
}

# Puts the insertion cursor back at a place that CursorPlace gave.
proc ::morvane::view::merge::PlaceCursor {place} {
    variable state
    if {$place eq ""} {
        return
    }
    lassign $place index line column
    set index [expr {min($index, [llength $state(heights)] - 1)}]
    resultWidget mark set insert [expr {[BlockRow $index] + $line}].$column
}

# Reads the blocks back from the result pane: the rows between the marks of each block,
# filler rows left out, an incomplete last line's key ending in LF.
proc ::morvane::view::merge::ReadBlocks {} {
    variable state
    set count [llength $state(blocks)]
    if {[llength $state(dirty)] == 0} {
        return $state(blocks)
    }
    lassign $state(dirty) firstDirty lastDirty
    set lastRow [lindex [split [resultWidget index end-1c] .] 0]
    set empty [resultWidget compare end-1c == 1.0]
    if {$empty && [llength [concat {*}[lmap block $state(blocks) {lindex $block 1}]]] <= 1} {
        # One empty row: the result as it was, one empty line or none (it cannot be told).
        return $state(blocks)
    }
    set blocks {}
    for {set index 0} {$index < $count} {incr index} {
        if {!$empty && ($index < $firstDirty || $index > $lastDirty)} {
            lappend blocks [lindex $state(blocks) $index]
            continue
        }
        set first [StartRow $index]
        set end [expr {$index + 1 < $count ? [StartRow [expr {$index + 1}]] : $lastRow + 1}]
        set lines {}
        for {set row $first} {!$empty && $row < $end} {incr row} {
            set text [resultWidget get $row.0 "$row.0 lineend"]
            if {$text eq "" && "filler" in [resultWidget tag names $row.0]} {
                continue
            }
            if {[llength [resultWidget tag nextrange noEnd $row.0 "$row.0 lineend"]]} {
                append text \n
            }
            lappend lines $text
        }
        if {$index == $count - 1 && [llength $lines]} {
            # Lines typed after an incomplete last line leave the result without a final line
            # end, as it was: the last line is the incomplete one (an empty one, which shows
            # nothing, when Return was typed last).
            set incomplete [expr {[string index [lindex $state(blocks) $index 1 end] end] eq "\n"}]
            set lines [lmap line $lines {
                if {[string index $line end] eq "\n"} {
                    set incomplete 1
                    set line [string range $line 0 end-1]
                }
                set line
            }]
            if {$incomplete} {
                lset lines end "[lindex $lines end]\n"
            }
        }
        set how [lindex $state(blocks) $index 0]
        if {$lines ne [lindex $state(blocks) $index 1] && $index in $state(conflicts)} {
            set how edited
        }
        lappend blocks [list $how $lines]
    }
    return $blocks
}

# Reads the result back once the window is idle, after a change to it.
proc ::morvane::view::merge::ScheduleSync {} {
    variable state
    if {![info exists state(syncJob)]} {
        set state(syncJob) [after idle [namespace code Sync]]
    }
}

# Takes the edits of the result into the blocks: a run of edits without a pause is one undo
# step. Pads the blocks again when one grew or shrank.
proc ::morvane::view::merge::Sync {} {
    variable state
    variable typingPause
    if {[info exists state(syncJob)]} {
        after cancel $state(syncJob)
        unset state(syncJob)
    }
    set blocks [ReadBlocks]
    set state(dirty) {}
    if {$blocks eq $state(blocks)} {
        return
    }
    set now [clock milliseconds]
    if {$now - $state(lastEdit) > $typingPause || [llength $state(undo)] == 0} {
        lappend state(undo) $state(blocks)
    }
    set state(lastEdit) $now
    set state(redo) {}
    set state(blocks) $blocks
    # A block grew or shrank, or an edit joined or split rows around a filler row.
    if {[lmap block $blocks {llength [lindex $block 1]}] ne $state(rendered)
            || [lindex [split [resultWidget index end-1c] .] 0] != max(1, $state(rows))} {
        Render
    } else {
        Status
    }
}

# Makes the blocks those of a take, undo or redo: the last ones go on stack, and a run of
# typing that follows is a step of its own.
proc ::morvane::view::merge::SetBlocks {blocks stack} {
    variable state
    lappend state($stack) $state(blocks)
    set state(blocks) $blocks
    set state(lastEdit) 0
    Render
}

# Makes the next (direction 1) or previous (-1) conflict the current one, in the order of the
# result, resolved ones included (taking a side again replaces the choice), and shows it. At
# the last (first) conflict it stays there and says so: going round would put the user, who
# takes a side next, back at a conflict already resolved.
proc ::morvane::view::merge::GoToConflict {direction} {
    variable state
    Sync
    set count [llength $state(conflicts)]
    if {$count == 0} {
        bell
        Notice "There are no conflicts."
        return
    }
    set next [expr {$state(current) < 0 ? ($direction > 0 ? 0 : $count - 1)
                    : $state(current) + $direction}]
    if {$next < 0 || $next >= $count} {
        bell
        Notice [expr {$direction > 0 ? "This is the last conflict." :
            "This is the first conflict."}]
        return
    }
    set state(current) $next
    ShowCurrent
}

# Shows the status line with a notice after it, until the next action.
proc ::morvane::view::merge::Notice {text} {
    variable state
    Status
    append state(status) " \u2014 $text"
}

# Tags the rows of the current conflict in the three panes and the base's.
proc ::morvane::view::merge::MarkCurrent {} {
    variable state
    variable panes
    set tagged [list .merge.base {*}$panes]
    set tagged [concat $tagged [lmap pane $tagged {string map {.merge. .merge.num} $pane}]]
    foreach pane $tagged {
        $pane tag remove current 1.0 end
        $pane tag remove currentOpen 1.0 end
    }
    if {$state(current) < 0} {
        return
    }
    set index [lindex $state(conflicts) $state(current)]
    set first [BlockRow $index]
    set last [expr {$first + max(1, [lindex $state(heights) $index])}]
    set tags [expr {[HasMarkers [lindex $state(blocks) $index 1]] ? {current currentOpen} :
        {current}}]
    foreach pane $tagged {
        foreach tag $tags {
            $pane tag add $tag $first.0 $last.0
        }
    }
}

# Shows the current conflict in all panes, the result's cursor at its start, and the base's
# lines of it in the base pane. A conflict not wholly in view is shown from its start, three
# rows below the top as in the two-way view ("see" would centre a far one, and before the
# window has its size it leaves a tall one's start out of view).
proc ::morvane::view::merge::ShowCurrent {} {
    variable state
    MarkCurrent
    set index [lindex $state(conflicts) $state(current)]
    set first [BlockRow $index]
    set last [expr {$first + max(1, [lindex $state(heights) $index]) - 1}]
    if {[.merge.result bbox $first.0] eq "" || [.merge.result bbox $last.0] eq ""} {
        ScrollAll [expr {max(1, $first - 3)}].0
    }
    .merge.result mark set insert $first.0
    Status
    DrawMap
}

# Resolves the current conflict (the first open one when none is current) with the lines of
# the sides in order: 1 ours, 2 theirs, 12 ours then theirs, 21 theirs then ours. The conflict
# stays the current one, so that a second take changes the choice; with the setting
# advanceAfterTake, goes on to the next conflict still open. Undo takes it back in one step.
proc ::morvane::view::merge::Take {order} {
    variable state
    Sync
    if {$state(current) < 0} {
        set open [Open]
        if {[llength $open] == 0} {
            bell
            return
        }
        set state(current) [lsearch $state(conflicts) [lindex $open 0]]
    }
    set index [lindex $state(conflicts) $state(current)]
    set region [lindex $state(regions) $index]
    # Both sides in a row: the first one's incomplete last line gets the region's line end.
    set lines {}
    foreach side [split $order ""] {
        set lines [concat [Completed $lines [RegionCr $region]] [SideLines $side $region]]
    }
    set state(redo) {}
    SetBlocks [lreplace $state(blocks) $index $index [list $order $lines]] undo
    set open [Open]
    if {!$::morvane::view::flag(advanceAfterTake)} {
        ShowCurrent
    } elseif {[llength $open]} {
        # The first open conflict after this one, or else the first of all.
        set next [lindex $open 0]
        foreach candidate $open {
            if {$candidate > $index} {
                set next $candidate
                break
            }
        }
        set state(current) [lsearch $state(conflicts) $next]
        ShowCurrent
    } else {
        set state(current) -1
        MarkCurrent
        Status
        DrawMap
    }
}

# Remembers the switch "go on to the next conflict after a take" for later runs.
proc ::morvane::view::merge::SaveAdvance {} {
    ::morvane::view::settings::Set advanceAfterTake $::morvane::view::flag(advanceAfterTake)
}

# Takes back the last take or edit of the result, keeping it for Redo.
proc ::morvane::view::merge::Undo {} {
    TakeBack undo redo
}

# Makes again the last take or edit taken back.
proc ::morvane::view::merge::Redo {} {
    TakeBack redo undo
}

# Brings the blocks back from stack from, keeping the present ones on stack to.
proc ::morvane::view::merge::TakeBack {from to} {
    variable state
    Sync
    if {[llength $state($from)] == 0} {
        bell
        return
    }
    set blocks [lindex $state($from) end]
    set state($from) [lrange $state($from) 0 end-1]
    # The first block that changes: when it is a conflict, it becomes the current one.
    set changed [lsearch -exact $state(conflicts) [FirstDifference $state(blocks) $blocks]]
    SetBlocks $blocks $to
    if {$changed >= 0} {
        set state(current) $changed
        ShowCurrent
    }
}

# The index of the first block that differs between blocks1 and blocks2, or -1.
proc ::morvane::view::merge::FirstDifference {blocks1 blocks2} {
    set index 0
    foreach block1 $blocks1 block2 $blocks2 {
        if {$block1 ne $block2} {
            return $index
        }
        incr index
    }
    return -1
}

# Shows or hides the base pane left of the others, as flag(base) says; shown, it takes rows
# as the other panes do, so that the base's lines of each part face the sides' lines.
proc ::morvane::view::merge::ShowBase {} {
    set widgets {.merge.labelbase .merge.numbase .merge.base .merge.xbase}
    if {$::morvane::view::flag(base)} {
        grid {*}$widgets
        grid columnconfigure .merge 1 -weight 1 -uniform pane
    } else {
        grid remove {*}$widgets
        grid columnconfigure .merge 1 -weight 0 -uniform {}
    }
    variable state
    if {[info exists state(heights)]} {
        Render
    }
}

# The result as the user left it: every line with its LF, but for an incomplete last line.
proc ::morvane::view::merge::ResultText {} {
    variable state
    set text ""
    foreach block $state(blocks) {
        foreach key [lindex $block 1] {
            append text [Shown $key] \n
        }
    }
    if {[info exists key] && [string index $key end] eq "\n"} {
        set text [string range $text 0 end-1]
    }
    return $text
}

# Returns 1 while the result differs from what was last saved.
proc ::morvane::view::merge::Modified {} {
    variable state
    expr {[lmap block $state(blocks) {lindex $block 1}] ne
          [lmap block $state(savedBlocks) {lindex $block 1}]}
}

# Writes the result to the output file in the inputs' encoding; notes whether conflicts are left. Returns 1
# when saved.
proc ::morvane::view::merge::Save {} {
    variable state
    Sync
    set name $state(output)
    if {[::morvane::view::files::Stamp $name] ne $state(outputStamp)} {
        set answer [tk_messageBox -parent . -icon warning -type yesno -default no \
            -title morvane-view -message "[::morvane::view::Shown $name] has changed on disk." \
            -detail "Overwrite it with the result? No keeps the file as it is on disk."]
        if {$answer ne "yes"} {
            return 0
        }
    }
    # A character typed that the inputs' encoding cannot write would be saved as another one.
    set text [ResultText]
    set bytes [::morvane::tools::encode $state(encoding) $text]
    if {[::morvane::tools::decode $state(encoding) $bytes] ne $text} {
        ::morvane::view::ReportError "Cannot save [::morvane::view::Shown $name]: the result\
            holds characters that $state(encoding) cannot encode."
        return 0
    }
    if {[catch {
        ::morvane::tools::saveFile $name $bytes
    } message]} {
        ::morvane::view::ReportError "Cannot save [::morvane::view::Shown $message]"
        return 0
    }
    set state(outputStamp) [::morvane::view::files::Stamp $name]
    set state(savedBlocks) $state(blocks)
    set state(saved) [expr {[llength [Open]] == 0}]
    Status
    return 1
}

# Ends the program after asking about an unsaved result and conflicts left open. The exit
# status is 0 when the output file holds a result without open conflicts (what git mergetool
# takes as resolved), else 1.
proc ::morvane::view::merge::Quit {} {
    variable state
    Sync
    if {[Modified]} {
        set answer [tk_messageBox -parent . -type yesnocancel -icon warning -default yes \
            -title morvane-view -message "The result has unsaved changes." \
            -detail "Save them to [::morvane::view::Shown $state(output)] before quitting?"]
        if {$answer eq "cancel" || ($answer eq "yes" && ![Save])} {
            return
        }
    }
    set open [llength [Open]]
    if {$open} {
        set answer [tk_messageBox -parent . -type yesno -icon warning -default no \
            -title morvane-view -message [expr {$open == 1 ? "1 conflict is not resolved." :
                "$open conflicts are not resolved."}] \
            -detail [expr {$state(saved) ? "Quit anyway? The result saved before resolves\
                every conflict." : "Quit anyway? The merge then counts as not done."}]]
        if {$answer ne "yes"} {
            return
        }
    }
    ::morvane::view::settings::SaveWindowSize
    exit [expr {$state(saved) ? 0 : 1}]
}

# The status line: conflicts left, the current one, and whether the result is saved.
proc ::morvane::view::merge::Status {} {
    variable state
    set open [llength [Open]]
    set total [llength $state(conflicts)]
    set state(status) "$open of $total conflicts open"
    if {$state(current) >= 0} {
        append state(status) ", at conflict [expr {$state(current) + 1}]"
    }
    if {[Modified]} {
        append state(status) ", not saved"
    }
    if {[winfo exists .merge.labelresult]} {
        .merge.labelresult configure -text "[expr {[Modified] ? "* " : ""}]Result:\
            [::morvane::view::Shown [file tail $state(output)]]"
    }
}

# Draws the change map beside the panes: a mark for every change of a side and every
# conflict (the current one darker), and the band of the rows in view.
proc ::morvane::view::merge::DrawMap {} {
    variable colours
    variable state
    if {![winfo exists .merge.map]} {
        return
    }
    .merge.map delete all
    set height [winfo height .merge.map]
    set rows [tcl::mathop::+ 0 {*}$state(heights)]
    if {$rows < 1} {
        return
    }
    set openBlocks [Open]
    set current [lindex $state(conflicts) $state(current)]
    set row 1
    set index -1
    foreach region $state(regions) blockHeight $state(heights) {
        incr index
        set kind [lindex $region 0]
        if {$kind ne "same"} {
            set open [expr {$index in $openBlocks}]
            set tint [expr {$index eq $current && $open ? "current" : $open ? "conflict" :
                [lindex $state(blocks) $index 0] eq "edited" ? "edited" :
                $kind eq "right" ? "right" : "left"}]
            set y1 [expr {int($height * ($row - 1) / double($rows))}]
            set y2 [expr {max($y1 + 3, int($height * ($row - 1 + $blockHeight) / double($rows)))}]
            .merge.map create rectangle 1 $y1 [expr {[winfo width .merge.map] - 1}] $y2 \
                -outline "" -fill [::morvane::view::theme::Colour \
                    mergeMap[string totitle $tint]]
        }
        incr row $blockHeight
    }
    DrawView
}

# Draws the band of the rows in view on the change map.
proc ::morvane::view::merge::DrawView {} {
    if {![winfo exists .merge.map]} {
        return
    }
    .merge.map delete view
    set height [winfo height .merge.map]
    lassign [.merge.side1 yview] first last
    .merge.map create rectangle 0 [expr {int($first * $height)}] \
        [expr {[winfo width .merge.map] - 1}] [expr {min($height - 1, int($last * $height))}] \
        -outline [::morvane::view::theme::Colour mapView] -tags view
}

# Goes to the conflict of the change map that was clicked, or else scrolls the panes there.
proc ::morvane::view::merge::MapClicked {y} {
    variable state
    set height [winfo height .merge.map]
    set rows [tcl::mathop::+ 0 {*}$state(heights)]
    if {$height <= 0 || $rows < 1} {
        return
    }
    # The conflict whose mark is within three pixels of the click.
    set row [expr {$y * double($rows) / $height + 1}]
    set slack [expr {3.0 * $rows / $height}]
    set position 0
    foreach index $state(conflicts) {
        set first [BlockRow $index]
        if {$row >= $first - $slack && $row < $first + [lindex $state(heights) $index] + $slack} {
            if {$position != $state(current)} {
                set state(current) $position
                ShowCurrent
            }
            return
        }
        incr position
    }
    lassign [.merge.side1 yview] first last
    ScrollAll moveto [expr {max(0.0, double($y) / $height - ($last - $first) / 2)}]
}

# Runs the merge view on the command line argv (which holds --merge); returns "open" when the
# window is open, else the exit status.
proc ::morvane::view::merge::Main {argv} {
    variable state
    if {[catch {ParseArguments $argv} outcome]} {
        puts stderr "morvane-view: $outcome"
        return 2
    }
    if {$outcome eq "help"} {
        puts [::morvane::view::Usage]
        return 0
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
    ::morvane::view::ByteFileNames
    if {[catch ReadInputs message]} {
        wm withdraw .
        ::morvane::view::ReportError [::morvane::view::Shown $message]
        return 2
    }
    BuildWindow
    set ::morvane::view::flag(code) [::morvane::view::panes::LooksLikeCode \
        [list $state(output) {*}[lrange $state(names) 1 2]] [list $state(lines,1) $state(lines,2)]]
    Fill
    # The panes need their size to bring the first conflict into view.
    update idletasks
    if {[llength [Open]]} {
        GoToConflict 1
    }
    focus .merge.result
    return open
}
