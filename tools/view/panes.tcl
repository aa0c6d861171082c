# The file view: two panes of text with line-number gutters, one vertical and one horizontal
# scroll bar for both, and the change map beside them. Both panes hold the same rows (those
# of model::changes): filler rows stand in for the lines that the other side has and this side
# lacks, so matched lines always face each other and one scroll position fits all widgets.
# The texts are inserted in one piece and each tag gets all its ranges in one call, so that
# large files open in about the time of the comparison; the word highlights are added
# afterwards in batches while the window already responds.

namespace eval ::morvane::view::panes {
    # Tints of the rows, the changed words, the current change, the search hits and the change
    # map: those of the theme in use (theme::Use sets them).
    variable tints {}
    # The four widgets that scroll together.
    variable scrolled {.panes.num1 .panes.text1 .panes.num2 .panes.text2}
    # current: index into model::changes, or -1; pairs: {row text1 text2} of every changed
    # pair of lines, for the word highlights; next: the first pair not highlighted yet; job:
    # the pending highlight batch; wrapJob, wrapped: the pending and the last alignment of
    # wrapped rows; windowed: 1 while the panes hold only a window of the rows (see Paint),
    # base: the rows above that window, size: the rows in it, view: the fractions of all the
    # rows in view, marks: the tags that other parts gave the rows (see AddTag).
    variable state
    array set state {current -1 pairs {} next 0 wrapped {} windowed 0 base 0 size 0 folded 0
        view {0 1} marks {}}
}

# A pair of more rows than this is shown through a window of the rows near the view, filled
# again as the view moves, and is read-only: a Tk text takes about 250 bytes and 2 us to
# insert a row of 54 bytes, its line numbers 150 bytes, so that 1,000,000 rows fill in 1.4 s
# into 800 MB, while 200,000 fill in 0.28 s (a pair of 190,000 lines opens in half a second,
# through a window in a quarter). Tests lower it to see the window on small files.
set ::morvane::view::panes::windowThreshold 200000
# The rows the window holds above and below the view: many pages, so that scrolling by a page
# or a wheel turn stays in the window; filling 1,000 rows takes a few milliseconds.
set ::morvane::view::panes::windowMargin 500

# The pieces a line of code is compared in: each part of a name where its case changes
# (serverLog: server, Log; HTTPServer: HTTP, Server), each run of digits, each run of white
# space, and every other character on its own (punctuation, _, operators).
set ::morvane::view::panes::codeToken \
    {[[:upper:]]+(?![[:lower:]])|[[:upper:]]?[[:lower:]]+|[[:digit:]]+|[[:space:]]+|.}
# File name extensions of prose: their changed words are bounded by white space only.
set ::morvane::view::panes::proseExtensions {.txt .text .md .markdown .rst .adoc .asciidoc
    .org .tex .po .pot .csv .tsv .log .rtf .1 .n .man}
# File name extensions of code, whose words split at punctuation and case changes.
set ::morvane::view::panes::codeExtensions {.c .h .cc .cpp .cxx .hpp .hh .hxx .m .mm .java
    .kt .scala .cs .go .rs .swift .js .mjs .ts .tsx .jsx .py .rb .pl .pm .php .lua .tcl .tk
    .sh .bash .zsh .ps1 .sql .r .jl .hs .ml .ex .exs .erl .clj .el .lisp .scm .dart .v .sv
    .vhd .json .yaml .yml .toml .ini .cfg .conf .xml .html .htm .css .scss .cmake .mk .gradle
    .proto .vue .zig .nim .f90 .asm .s}

# Returns 1 when the pair is code (its changed words split at punctuation and case changes),
# 0 for prose: by the first known extension of the file names, else by the lines: code when
# a third of the first 500 non-empty lines of a side hold a brace, a semicolon, an equals
# sign, an underscore in a name, a call (a name and its parenthesis), :: or ->.
proc ::morvane::view::panes::LooksLikeCode {names lineLists} {
    variable proseExtensions
    variable codeExtensions
    foreach name $names {
        set tail [string tolower [file tail $name]]
        if {$tail in {makefile gnumakefile cmakelists.txt dockerfile}} {
            return 1
        }
    }
    foreach name $names {
        set extension [string tolower [file extension [file tail $name]]]
        if {$extension in $codeExtensions} {
            return 1
        }
        if {$extension in $proseExtensions} {
            return 0
        }
    }
    foreach lines $lineLists {
        set seen 0
        set codeLike 0
        foreach line $lines {
            if {[string trim $line] eq ""} {
                continue
            }
            if {[regexp {[{};=]|\w_\w|\w\(|::|->} $line]} {
                incr codeLike
            }
            if {[incr seen] == 500} {
                break
            }
        }
        if {$seen > 0 && 3 * $codeLike >= $seen} {
            return 1
        }
    }
    return 0
}

# Returns the pieces of the comparison of two lines of code, as Morvane::diffStrings2 gives
# them (common, common, changed, changed, ... starting with a common pair): the lines split
# into codeToken pieces and compared as lists (Morvane::diffLists with options), so that a
# changed name part is one change and punctuation around it is not. Two changes that only
# white space or one character separates are one, so that a rewritten stretch reads as one.
proc ::morvane::view::panes::CodePieces {text1 text2 {options {}}} {
    variable codeToken
    set tokens1 [regexp -all -inline $codeToken $text1]
    set tokens2 [regexp -all -inline $codeToken $text2]
    set joined {}
    foreach chunk [Morvane::diffLists {*}$options $tokens1 $tokens2] {
        lassign $chunk start1 count1 start2 count2
        if {[llength $joined]} {
            lassign [lindex $joined end] last1 lastCount1 last2 lastCount2
            set gap [join [lrange $tokens1 $last1+$lastCount1 $start1-1] ""]
            if {[string length $gap] <= 1 || [string is space $gap]} {
                lset joined end [list $last1 [expr {$start1 + $count1 - $last1}] \
                    $last2 [expr {$start2 + $count2 - $last2}]]
                continue
            }
        }
        lappend joined $chunk
    }
    set pieces {}
    set at1 0
    set at2 0
    foreach chunk $joined {
        lassign $chunk start1 count1 start2 count2
        lappend pieces [join [lrange $tokens1 $at1 $start1-1] ""] \
            [join [lrange $tokens2 $at2 $start2-1] ""] \
            [join [lrange $tokens1 $start1 [expr {$start1 + $count1 - 1}]] ""] \
            [join [lrange $tokens2 $start2 [expr {$start2 + $count2 - 1}]] ""]
        set at1 [expr {$start1 + $count1}]
        set at2 [expr {$start2 + $count2}]
    }
    lappend pieces [join [lrange $tokens1 $at1 end] ""] [join [lrange $tokens2 $at2 end] ""]
}

# Returns the pieces of the comparison of two changed lines under the switches: characters
# (Morvane::diffStrings), words of code (CodePieces) or words bounded by white space
# (Morvane::diffStrings2 -words); options are the comparison options (-i, -b, -w).
proc ::morvane::view::panes::WordPieces {text1 text2 {options {}}} {
    upvar #0 ::morvane::view::flag flag
    if {$flag(chars)} {
        return [Morvane::diffStrings {*}$options $text1 $text2]
    } elseif {$flag(code)} {
        return [CodePieces $text1 $text2 $options]
    }
    Morvane::diffStrings2 -words {*}$options $text1 $text2
}

# The unchanged rows kept in view above and below each change when unchanged lines are folded,
# and the fewest rows worth folding away.
set ::morvane::view::panes::foldContext 3
set ::morvane::view::panes::foldLeast 2

# Number of changed pairs highlighted before the window gets the events again: a few
# milliseconds of work on lines of ordinary length.
set ::morvane::view::panes::batchSize 200

# Creates the panes in .panes, the scroll bars and the change map.
proc ::morvane::view::panes::Build {} {
    ttk::frame .panes
    set font MorvaneText
    foreach side {1 2} {
        # A long name must not make its pane wider than the other.
        ttk::label .panes.name$side -padding {4 2} -anchor w -font TkHeadingFont -width 1
        text .panes.num$side -width 5 -font $font \
            -borderwidth 0 -highlightthickness 0 -wrap none -cursor {} -takefocus 0 \
            -padx [::morvane::view::theme::Pixels 4] \
            -yscrollcommand [namespace code [list Scrolled .panes.num$side]]
        text .panes.text$side -width 40 -font $font -wrap none -borderwidth 0 \
            -highlightthickness 0 -insertwidth [::morvane::view::theme::Pixels 2] -undo 0 \
            -padx [::morvane::view::theme::Pixels 4] \
            -yscrollcommand [namespace code [list Scrolled .panes.text$side]] \
            -xscrollcommand [namespace code [list ScrolledAcross $side]]
        .panes.num$side tag configure number -justify right
        foreach tag {removed added changed filler current moved movedWord word hit hitCurrent
                space} {
            .panes.text$side tag configure $tag
        }
        foreach tag {word hit hitCurrent space sel} {
            .panes.text$side tag raise $tag
        }
    }
    canvas .panes.map -width [::morvane::view::theme::Pixels 16] -highlightthickness 0 \
        -borderwidth 0 -cursor hand2
    # The bands that join the two ends of each moved block.
    canvas .panes.links -width [::morvane::view::theme::Pixels 28] -highlightthickness 0 \
        -borderwidth 0
    Colour
    ttk::scrollbar .panes.sy -orient vertical -command [namespace code ScrollAll]
    ttk::scrollbar .panes.sx -orient horizontal -command [namespace code ScrollAcross]
    grid .panes.name1 - - .panes.name2 - - - -sticky ew
    grid .panes.num1 .panes.text1 .panes.links .panes.num2 .panes.text2 .panes.map .panes.sy \
        -sticky nsew
    grid x .panes.sx - - - -sticky ew
    grid columnconfigure .panes {1 4} -weight 1 -uniform pane
    grid rowconfigure .panes 1 -weight 1
    grid configure .panes.name2 .panes.num2 -padx {2 0}
    grid configure .panes.map -padx {2 0}
    bind .panes.map <Configure> [namespace code DrawMap]
    bind .panes.map <Button-1> [namespace code {MapClicked %y}]
    bind .panes.map <B1-Motion> [namespace code {MapClicked %y}]
    # The gutters take no clicks or keys of their own, but the wheel scrolls over them too.
    bind .panes.links <Configure> ::morvane::view::moves::DrawLinks
    foreach widget {.panes.num1 .panes.num2 .panes.map .panes.links} {
        bindtags $widget [list $widget . all]
        bind $widget <Button-4> {.panes.text1 yview scroll -3 units}
        bind $widget <Button-5> {.panes.text1 yview scroll 3 units}
        bind $widget <MouseWheel> {.panes.text1 yview scroll [expr {-%D / 40}] units}
    }
    foreach side {1 2} {
        bind .panes.text$side <Configure> [namespace code ScheduleWrapAlignment]
        bindtags .panes.text$side [list ViewKeys .panes.text$side Text . all]
        # Every change typed, pasted or cut in a pane goes through edit::PaneCommand.
        rename .panes.text$side [namespace current]::textWidget$side
        interp alias {} .panes.text$side {} ::morvane::view::edit::PaneCommand $side
        bind .panes.text$side <Destroy> [list interp alias {} .panes.text$side {}]
        bind .panes.text$side <Control-Home> [namespace code [list ToEnd $side 0]]
        bind .panes.text$side <Control-End> [namespace code [list ToEnd $side 1]]
    }
}

# Ctrl+Home and Ctrl+End in a window: the cursor goes to the start of the pair's first row or
# the end of its last, not of the window's, and the text widget's own binding is skipped.
proc ::morvane::view::panes::ToEnd {side last} {
    variable state
    if {!$state(windowed)} {
        return
    }
    set row [expr {$last ? $::morvane::view::model::rowCount : 1}]
    ShowRow $row
    .panes.text$side mark set insert "[Index $row] [expr {$last ? "lineend" : "linestart"}]"
    .panes.text$side see insert
    return -code break
}

# Colours the panes, their gutters and the change map in the theme in use.
proc ::morvane::view::panes::Colour {} {
    variable tints
    foreach side {1 2} {
        ::morvane::view::theme::ColourText .panes.text$side
        ::morvane::view::theme::ColourGutter .panes.num$side
        foreach tag {removed added changed filler} {
            .panes.num$side tag configure $tag -background [dict get $tints $tag]
            .panes.text$side tag configure $tag -background [dict get $tints $tag]
        }
        # The current change's bar is the left margin of its line numbers (right-justified in
        # a column one wider than they need), not of its text, which would move its lines off
        # the indent of the lines around them.
        .panes.num$side tag configure current -background [dict get $tints current] \
            -foreground [::morvane::view::theme::Colour gutterCurrent] \
            -lmargin1 [::morvane::view::theme::Pixels 4] -lmargincolor [dict get $tints currentBar]
        .panes.text$side tag configure moved -background [dict get $tints moved]
        .panes.text$side tag configure movedWord -background [dict get $tints movedWord]
        .panes.text$side tag configure word -background [dict get $tints word$side]
        .panes.text$side tag configure hit -background [dict get $tints hit]
        .panes.text$side tag configure hitCurrent -background [dict get $tints hitCurrent]
    }
    .panes.map configure -background [::morvane::view::theme::Colour gutter]
    .panes.links configure -background [::morvane::view::theme::Colour gutter]
    DrawMap
    ::morvane::view::moves::DrawLinks
}

# Folds away the unchanged rows but foldContext above and below each change while flag(fold)
# is on, in all four widgets (so rows still face each other), or shows every row. The first
# row of each folded run stays as an empty band that marks the place (its text is hidden);
# the rest of the run is hidden whole. Sets state(folded), the number of rows folded away.
proc ::morvane::view::panes::Fold {} {
    variable scrolled
    variable state
    variable foldContext
    variable foldLeast
    foreach widget $scrolled {
        $widget tag remove fold 1.0 end
        $widget tag remove foldMark 1.0 end
        $widget tag configure fold -elide 1
        $widget tag configure foldMark -background [::morvane::view::theme::Colour mapBand] \
            -bgstipple gray50
    }
    set state(folded) 0
    # A window of rows is not folded: its rows are those of the pair, one for one.
    if {!$::morvane::view::flag(fold) || $state(windowed)} {
        return
    }
    set rows $::morvane::view::model::rowCount
    set ranges {}
    set edges {}
    set start 1
    foreach change [concat $::morvane::view::model::changes [list [list [expr {$rows + 1}] 0]]] {
        lassign $change row size
        # The unchanged rows start to row - 1; the first and last run keep no context outside.
        set first [expr {$start == 1 ? 1 : $start + $foldContext}]
        set last [expr {$row > $rows ? $rows : $row - 1 - $foldContext}]
        if {$last - $first + 1 >= $foldLeast} {
            lappend ranges $first.0 "$first.0 lineend" [expr {$first + 1}].0 [expr {$last + 1}].0
            lappend edges "$first.0 lineend" [expr {$first + 1}].0
            incr state(folded) [expr {$last - $first + 1}]
        }
        set start [expr {$row + $size}]
    }
    if {[llength $ranges]} {
        foreach widget $scrolled {
            $widget tag add fold {*}$ranges
        }
    }
    if {[llength $edges]} {
        foreach widget $scrolled {
            $widget tag add foldMark {*}$edges
        }
    }
}

# Folds or shows the unchanged rows as flag(fold) says, and remembers the switch.
proc ::morvane::view::panes::SwitchFold {} {
    variable state
    Fold
    ::morvane::view::Summarise
    ::morvane::view::settings::Set fold $::morvane::view::flag(fold)
    # The status line still says which change is the current one.
    if {$state(current) >= 0} {
        ::morvane::view::GoToChange $state(current) 0
    } else {
        ::morvane::view::SetStatus $::morvane::view::state(summary)
    }
    DrawMap
}

# Shows every row again when row is folded away, so that a hit or a line gone to is in view.
proc ::morvane::view::panes::Reveal {row} {
    if {"fold" in [.panes.text1 tag names $row.0]} {
        set ::morvane::view::flag(fold) 0
        SwitchFold
    }
}

# Shows the file names above the panes, with a mark on unsaved ones.
proc ::morvane::view::panes::ShowNames {} {
    foreach side {1 2} {
        set text [::morvane::view::Shown $::morvane::view::model::name($side)]
        if {!$::morvane::view::model::exists($side)} {
            append text "  (no such file)"
        }
        if {$::morvane::view::model::modified($side)} {
            set text "* $text"
        }
        .panes.name$side configure -text $text
    }
}

# Scrolls the four text widgets together; the arguments are those of a yview command.
proc ::morvane::view::panes::ScrollAll {args} {
    variable scrolled
    variable state
    if {$state(windowed)} {
        # Only the rows of the window are in the widgets: a place in all the rows is shown by
        # moving the window there.
        switch -- [lindex $args 0] {
            moveto {
                ShowRow [expr {int([lindex $args 1] * $::morvane::view::model::rowCount) + 1}]
            }
            scroll {
                foreach widget $scrolled {
                    $widget yview {*}$args
                }
            }
            default {
                ShowRow [expr {int([lindex $args 0])}]
            }
        }
        return
    }
    foreach widget $scrolled {
        $widget yview {*}$args
    }
}

# Follows a scroll of widget: moves the scroll bar and the three other text widgets to the
# same first row. Without wrapping all have the same rows in the same font, so the same
# fraction shows the same row; with wrapping the other widgets take the same top row.
proc ::morvane::view::panes::Scrolled {widget first last} {
    variable scrolled
    variable state
    if {$state(windowed)} {
        ScrolledInWindow $first $last
    } else {
        .panes.sy set $first $last
    }
    if {$::morvane::view::flag(wrap)} {
        set top [$widget index @0,0]
        foreach other $scrolled {
            if {$other ne $widget && [$other index @0,0] ne $top} {
                $other yview $top
            }
        }
        ScheduleWrapAlignment
    } else {
        foreach other $scrolled {
            if {$other ne $widget && [lindex [$other yview] 0] != $first} {
                $other yview moveto $first
            }
        }
    }
    DrawView
    ::morvane::view::moves::DrawLinks
}

# Returns the pane (1 or 2) whose text is the wider: the horizontal scroll bar follows it.
proc ::morvane::view::panes::WiderPane {} {
    lassign [.panes.text1 xview] first1 last1
    lassign [.panes.text2 xview] first2 last2
    return [expr {$last2 - $first2 < $last1 - $first1 ? 2 : 1}]
}

# Returns the width in pixels of the text area of pane side.
proc ::morvane::view::panes::TextWidth {side} {
    set widget .panes.text$side
    expr {max(1, [winfo width $widget] - 2 * [$widget cget -padx] \
        - 2 * [$widget cget -borderwidth])}
}

# Returns how many pixels pane side is scrolled across, from its visible fraction.
proc ::morvane::view::panes::Offset {side} {
    lassign [.panes.text$side xview] first last
    if {$last <= $first} {
        return 0
    }
    expr {$first * [TextWidth $side] / ($last - $first)}
}

# Scrolls pane side across to offset pixels, or as far as its text reaches.
proc ::morvane::view::panes::MoveAcross {side offset} {
    lassign [.panes.text$side xview] first last
    set total [expr {$last > $first ? [TextWidth $side] / ($last - $first) : 1}]
    .panes.text$side xview moveto [expr {$offset / $total}]
}

# Follows a horizontal scroll of pane side, however made (scroll bar, wheel, selection): the
# scroll bar shows the wider pane's position, and the other pane moves by the same pixels.
# A narrower pane held at the end of its text does not pull the wider one back.
proc ::morvane::view::panes::ScrolledAcross {side first last} {
    set other [expr {3 - $side}]
    set offset [Offset $side]
    if {$side == [WiderPane]} {
        .panes.sx set $first $last
    } elseif {$last >= 1.0 && [Offset $other] >= $offset} {
        return
    }
    if {abs([Offset $other] - $offset) > 2} {
        MoveAcross $other $offset
    }
}

# Scrolls the wider pane across (the arguments are those of xview); the other follows.
proc ::morvane::view::panes::ScrollAcross {args} {
    .panes.text[WiderPane] xview {*}$args
}

# Huge pairs. While state(windowed) is 1 the four widgets hold only the rows base + 1 to
# base + size of the pair (row r on line r - base of each widget), painted from the model by
# Paint as the view moves; the scroll bar and the change map show the place in all the rows.
# Rows given to the procedures here, and by the other parts of the viewer, are always rows of
# the pair; Index turns one into an index of the widgets.

# Returns what the status line says of a pair shown through a window: it cannot be typed in.
proc ::morvane::view::panes::ReadOnlyNotice {} {
    variable windowThreshold
    set limit [regsub -all {\d(?=(\d{3})+$)} $windowThreshold {&,}]
    return "read-only: more than $limit rows (changes can still be copied and saved)"
}

# Returns the widgets' index of column of row (a row of the pair).
proc ::morvane::view::panes::Index {row {column 0}} {
    variable state
    return [expr {$row - $state(base)}].$column
}

# Returns the row of the pair at index (of the widget, such as insert) of pane side; for the
# cursor, its row also while the window is away from it (see Paint).
proc ::morvane::view::panes::RowOfIndex {side index} {
    variable state
    set local [textWidget$side index $index]
    if {$state(windowed) && $index eq "insert" && [info exists state(cursor$side)]
            && [lindex $state(cursor$side) 1] eq $local} {
        return [lindex $state(cursor$side) 0 0]
    }
    expr {int($local) + $state(base)}
}

# Returns -1 when row lies above the rows the widgets hold, 1 when below them, else 0.
proc ::morvane::view::panes::Placed {row} {
    variable state
    if {!$state(windowed)} {
        return 0
    }
    expr {$row <= $state(base) ? -1 : $row > $state(base) + $state(size) ? 1 : 0}
}

# Returns an index of the top of the view that ScrollAll comes back to.
proc ::morvane::view::panes::TopIndex {} {
    variable state
    set top [.panes.text1 index @0,0]
    if {$state(windowed)} {
        return [expr {int($top) + $state(base)}].0
    }
    return $top
}

# Gives widget (text1, text2, num1 or num2 of the panes) the tag on ranges: pairs of indices
# row.column, rows of the pair, each maybe followed by modifiers on its row ("+ 3 chars",
# "lineend"). In a window the ranges are kept, and those in it are tagged again by each
# Paint; RemoveTag forgets them.
proc ::morvane::view::panes::AddTag {widget tag ranges} {
    variable state
    if {![llength $ranges]} {
        return
    }
    if {!$state(windowed)} {
        .panes.$widget tag add $tag {*}$ranges
        return
    }
    # Kept: the ranges, the row of each, whether those rows ascend, and the most rows one
    # range spans, so that Paint finds the ranges of a window by halving.
    set key [list $widget $tag]
    lassign {{} {} 1 0} kept rows sorted reach
    if {[dict exists $state(marks) $key]} {
        lassign [dict get $state(marks) $key] kept rows sorted reach
        dict unset state(marks) $key
    }
    set last [expr {[llength $rows] ? [lindex $rows end] : 0}]
    foreach {first end} $ranges {
        # scan reads the row without making each index a list (200 bytes an index).
        scan $first %d row
        if {$row < $last} {
            set sorted 0
        }
        set last $row
        lappend rows $row
        scan $end %d endRow
        set reach [expr {max($reach, $endRow - $row)}]
    }
    lappend kept {*}$ranges
    dict set state(marks) $key [list $kept $rows $sorted $reach]
    ApplyKept $key
}

# Tags, in the window, the ranges that AddTag keeps under key {widget tag}.
proc ::morvane::view::panes::ApplyKept {key} {
    variable state
    lassign $key widget tag
    lassign [dict get $state(marks) $key] kept rows sorted reach
    if {$sorted} {
        # The ranges from the first that may reach the window to the last starting in it.
        set from [expr {[lsearch -integer -sorted -bisect $rows \
            [expr {$state(base) - $reach}]] + 1}]
        set to [lsearch -integer -sorted -bisect $rows [expr {$state(base) + $state(size)}]]
        set kept [lrange $kept [expr {2 * $from}] [expr {2 * $to + 1}]]
    }
    ApplyTag $widget $tag $kept
}

# Removes the tag from widget (as AddTag names it), in the window and in all the rows.
proc ::morvane::view::panes::RemoveTag {widget tag} {
    variable state
    dict unset state(marks) [list $widget $tag]
    .panes.$widget tag remove $tag 1.0 end
}

# Tags the parts of ranges (see AddTag) that lie in the rows the widgets hold.
proc ::morvane::view::panes::ApplyTag {widget tag ranges} {
    variable state
    if {!$state(windowed)} {
        if {[llength $ranges]} {
            .panes.$widget tag add $tag {*}$ranges
        }
        return
    }
    set low [expr {$state(base) + 1}]
    set high [expr {$state(base) + $state(size)}]
    set local {}
    foreach {first end} $ranges {
        scan $first %d row1
        scan $end %d row2
        if {$row2 < $low || $row1 > $high} {
            continue
        }
        # Not through expr, which would read an index such as 75.20 as the number 75.2.
        lappend local [if {$row1 < $low} {string cat 1.0} else {Localise $first}] \
            [if {$row2 > $high} {string cat end} else {Localise $end}]
    }
    if {[llength $local]} {
        .panes.$widget tag add $tag {*}$local
    }
}

# Returns index (row.column of the pair, maybe with modifiers) as an index of the widgets.
proc ::morvane::view::panes::Localise {index} {
    variable state
    regexp {^(\d+)(.*)$} $index - row rest
    return [expr {$row - $state(base)}]$rest
}

# Shows the pair, whose rowCount rows are above windowThreshold, through a window of rows
# around row top: the changed pairs of lines are listed for the word highlights, the moved
# blocks found, and the widgets filled with the rows near top.
proc ::morvane::view::panes::FillWindow {top} {
    variable state
    upvar #0 ::morvane::view::model::lines lines
    if {[info exists state(job)]} {
        after cancel $state(job)
        unset state(job)
    }
    array set state [list windowed 1 marks {} pairs [ChangedPairs] current -1 wrapped {} \
        next 0]
    set last [expr {max([llength $lines(1)], [llength $lines(2)])}]
    foreach side {1 2} {
        .panes.num$side configure -width [expr {max(3, [string length $last]) + 1}]
    }
    ShowRow $top 1
    ::morvane::view::moves::Mark
    Rehighlight
    Fold
    DrawMap
    ShowNames
}

# Returns {row text1 text2} of every changed pair of lines, in the order of the rows.
proc ::morvane::view::panes::ChangedPairs {} {
    upvar #0 ::morvane::view::model::lines lines
    set pairs {}
    foreach change $::morvane::view::model::changes {
        lassign $change row - line1 count1 line2 count2
        for {set k 0} {$k < min($count1, $count2)} {incr k} {
            lappend pairs [list [expr {$row + $k}] [lindex $lines(1) [expr {$line1 + $k - 1}]] \
                [lindex $lines(2) [expr {$line2 + $k - 1}]]]
        }
    }
    return $pairs
}

# Returns how many rows a page of the panes shows, at least 100 (before the window is drawn).
proc ::morvane::view::panes::PageRows {} {
    set line [font metrics MorvaneText -linespace]
    expr {max(100, [winfo height .panes.text1] / max(1, $line) + 1)}
}

# Shows row at the top of the panes in a window: paints the window again around row when
# row lies near its edges (or always, when force is 1).
proc ::morvane::view::panes::ShowRow {row {force 0}} {
    variable state
    variable scrolled
    variable windowMargin
    set rows $::morvane::view::model::rowCount
    set row [expr {max(1, min($rows, $row))}]
    set page [PageRows]
    set low [expr {$state(base) + 1}]
    set high [expr {$state(base) + $state(size)}]
    if {$force || ($low > 1 && $row - $windowMargin / 2 < $low)
            || ($high < $rows && $row + $page + $windowMargin / 2 > $high)} {
        Paint [expr {max(1, $row - $windowMargin)}] \
            [expr {min($rows, $row + $page + $windowMargin)}]
    }
    foreach widget $scrolled {
        $widget yview [Index $row]
    }
}

# Follows a scroll of the widgets in a window, by the fractions first and last of the
# window's rows: sets the scroll bar and the change map's frame to the place in all the rows,
# and moves the window on once the view nears its edge.
proc ::morvane::view::panes::ScrolledInWindow {first last} {
    variable state
    variable windowMargin
    set rows [expr {max(1, $::morvane::view::model::rowCount)}]
    set above [expr {$first * $state(size)}]
    set below [expr {(1.0 - $last) * $state(size)}]
    set state(view) [list [expr {($state(base) + $above) / $rows}] \
        [expr {($state(base) + $last * $state(size)) / $rows}]]
    .panes.sy set {*}$state(view)
    if {![info exists state(moveJob)] && (($state(base) > 0 && $above < $windowMargin / 2)
            || ($state(base) + $state(size) < $rows && $below < $windowMargin / 2))} {
        set state(moveJob) [after idle [namespace code MoveWindow]]
    }
}

# Paints the window again around the rows in view.
proc ::morvane::view::panes::MoveWindow {} {
    variable state
    unset -nocomplain state(moveJob)
    if {$state(windowed) && [winfo exists .panes.text1]} {
        ShowRow [lindex [VisibleRows] 0]
    }
}

# Returns the numbers from first to last: slices of a list kept of 0, 1, 2, ..., so that a run
# of lines takes its numbers in one slice (lsearch -all makes the list 4 times as fast as a
# loop).
proc ::morvane::view::panes::Serials {first last} {
    variable serials
    if {![info exists serials] || [llength $serials] <= $last} {
        set serials [lsearch -all -exact [lrepeat [expr {2 * $last + 1}] {}] {}]
    }
    lrange $serials $first $last
}

# Returns {rows1 rows2 numbers1 numbers2 ranges} of rows first to last of the pair: the texts
# of both panes and their line numbers (empty on filler rows), and the ranges of each kind of
# row (a dict of changed, removed, added, filler1, filler2: row.0 pairs less base).
proc ::morvane::view::panes::RowContents {first last base} {
    upvar #0 ::morvane::view::model::lines lines
    upvar #0 ::morvane::view::model::changes changes
    foreach side {1 2} {
        set rows($side) {}
        set numbers($side) {}
    }
    set ranges [dict create removed {} added {} changed {} filler1 {} filler2 {}]
    # From the end of the change before the one at or before first.
    set index [expr {max(0, [::morvane::view::model::LastChangeAtOrBefore 0 $first])}]
    lassign {1 1 1} at at1 at2
    if {$index > 0} {
        lassign [lindex $changes $index-1] row height line1 count1 line2 count2
        lassign [list [expr {$row + $height}] [expr {$line1 + $count1}] \
            [expr {$line2 + $count2}]] at at1 at2
    }
    set end [list [expr {$::morvane::view::model::rowCount + 1}] 0 \
        [expr {[llength $lines(1)] + 1}] 0 [expr {[llength $lines(2)] + 1}] 0]
    while {$at <= $last} {
        lassign [expr {$index < [llength $changes] ? [lindex $changes $index] : $end}] \
            row height line1 count1 line2 count2
        # The matched rows before the change.
        set from [expr {max($first, $at)}]
        set to [expr {min($last, $row - 1)}]
        if {$from <= $to} {
            foreach side {1 2} {
                set line [expr {[set at$side] + $from - $at}]
                set lastLine [expr {$line + $to - $from}]
                lappend rows($side) {*}[lrange $lines($side) $line-1 $lastLine-1]
                lappend numbers($side) {*}[Serials $line $lastLine]
            }
        }
        if {$height == 0} {
            break
        }
        # The change: paired lines, then the longer side's rest facing fillers.
        set from [expr {max($first, $row)}]
        set to [expr {min($last, $row + $height - 1)}]
        for {set r $from} {$r <= $to} {incr r} {
            foreach side {1 2} {
                if {$r - $row < [set count$side]} {
                    set line [expr {[set line$side] + $r - $row}]
                    lappend rows($side) [lindex $lines($side) $line-1]
                    lappend numbers($side) $line
                } else {
                    lappend rows($side) {}
                    lappend numbers($side) {}
                }
            }
        }
        set split [expr {$row + min($count1, $count2)}]
        if {$from < min($split, $to + 1)} {
            dict lappend ranges changed [expr {$from - $base}].0 \
                [expr {min($split, $to + 1) - $base}].0
        }
        set rest [expr {max($from, $split)}]
        if {$rest <= $to} {
            set range [list [expr {$rest - $base}].0 [expr {$to + 1 - $base}].0]
            if {$count1 > $count2} {
                dict lappend ranges removed {*}$range
                dict lappend ranges filler2 {*}$range
            } else {
                dict lappend ranges added {*}$range
                dict lappend ranges filler1 {*}$range
            }
        }
        lassign [list [expr {$row + $height}] [expr {$line1 + $count1}] \
            [expr {$line2 + $count2}]] at at1 at2
        incr index
    }
    if {[lindex $::morvane::view::state(translation) 0] in {cr crlf}} {
        foreach side {1 2} {
            set rows($side) [lmap row $rows($side) {string map {\n \u240a} $row}]
        }
    }
    list $rows(1) $rows(2) $numbers(1) $numbers(2) $ranges
}

# Fills the four widgets with rows first to last of the pair, as Fill fills them with all the
# rows, and tags them: the kinds of rows, the current change, the changed words and the tags
# of AddTag.
proc ::morvane::view::panes::Paint {first last} {
    variable state
    set base [expr {$first - 1}]
    lassign [RowContents $first $last $base] rows(1) rows(2) numbers(1) numbers(2) ranges
    foreach side {1 2} {
        # The cursor keeps its place in the pair, also while the window is away from it:
        # cursor$side holds that place and where the cursor was left, until the user moves it.
        set now [textWidget$side index insert]
        if {[info exists state(cursor$side)] && [lindex $state(cursor$side) 1] eq $now} {
            lassign [lindex $state(cursor$side) 0] cursorRow cursorColumn
        } else {
            lassign [split $now .] cursorRow cursorColumn
            incr cursorRow $state(base)
        }
        foreach widget [list .panes.num$side [namespace current]::textWidget$side] \
                text [list $numbers($side) $rows($side)] {
            $widget configure -state normal
            $widget delete 1.0 end
            $widget insert end [join $text \n]
        }
        if {$cursorRow > $base && $cursorRow <= $last} {
            textWidget$side mark set insert [expr {$cursorRow - $base}].$cursorColumn
        }
        set state(cursor$side) [list [list $cursorRow $cursorColumn] \
            [textWidget$side index insert]]
        .panes.num$side configure -state disabled
        .panes.num$side tag add number 1.0 end
        foreach tag [list changed [expr {$side == 1 ? "removed" : "added"}] filler$side] {
            set tagRanges [dict get $ranges $tag]
            if {[llength $tagRanges]} {
                set name [expr {$tag eq "filler$side" ? "filler" : $tag}]
                .panes.num$side tag add $name {*}$tagRanges
                .panes.text$side tag add $name {*}$tagRanges
            }
        }
    }
    set state(base) $base
    set state(size) [expr {$last - $first + 1}]
    TagCurrent
    PaintWords
    foreach key [dict keys $state(marks)] {
        ApplyKept $key
    }
    ::morvane::view::search::MarkWindow
    ::morvane::view::theme::MarkSpaces {.panes.text1 .panes.text2}
}

# Marks the changed words of the changed pairs in the window.
proc ::morvane::view::panes::PaintWords {} {
    variable state
    .panes.text1 tag remove word 1.0 end
    .panes.text2 tag remove word 1.0 end
    set from [expr {[lsearch -integer -sorted -bisect -index 0 $state(pairs) $state(base)] + 1}]
    MarkWords [lrange $state(pairs) $from end] $state(base) $state(size)
}

# Shows column of row (of the pair) of pane side, as the text widget's see does.
proc ::morvane::view::panes::See {side row column} {
    variable state
    if {$state(windowed)} {
        lassign [VisibleRows] first last
        set page [expr {$last - $first}]
        if {$row < $first - $page || $row > $last + $page} {
            ShowRow [expr {$row - max(1, $page / 2)}]
        } elseif {[Placed $row] != 0} {
            # Near the view the widget's see scrolls as it does in all the rows (to the row, or
            # to centre it) once the window holds the row: painting moves the view (its
            # scroll reports come later), so it is left alone while the window holds the row.
            ShowRow $first
        }
    }
    .panes.text$side see [Index $row $column]
}

# Fills both panes from the model: matched runs face each other, and every change takes as
# many rows as its longer side, the shorter side padded with filler rows. Keeps the top row
# when keepTop is 1. Then starts the word highlights and draws the change map.
proc ::morvane::view::panes::Fill {{keepTop 0}} {
    variable state
    variable windowThreshold
    upvar #0 ::morvane::view::model::lines lines
    if {$::morvane::view::model::rowCount > $windowThreshold} {
        FillWindow [expr {$keepTop ? [lindex [VisibleRows] 0] : 1}]
        return
    }
    set top [TopIndex]
    array set state {windowed 0 base 0 size 0 marks {}}
    array unset state cursor*
    set rows1 {}
    set rows2 {}
    set numbers1 {}
    set numbers2 {}
    set ranges [dict create removed {} added {} changed {} filler1 {} filler2 {}]
    set state(pairs) {}
    # The numbers 0, 1, 2, ... once, so that each run of lines takes its numbers in one slice
    # (lsearch -all makes them 4 times as fast as a loop).
    set last [expr {max([llength $lines(1)], [llength $lines(2)])}]
    set serials [lsearch -all -exact [lrepeat [expr {$last + 1}] {}] {}]
    set at1 1
    set at2 1
    set changes $::morvane::view::model::changes
    lappend changes [list 0 0 [expr {[llength $lines(1)] + 1}] 0 \
        [expr {[llength $lines(2)] + 1}] 0]
    foreach change $changes {
        lassign $change row height line1 count1 line2 count2
        # The matched run before the change.
        set run [expr {$line1 - $at1}]
        if {$run > 0} {
            lappend rows1 {*}[lrange $lines(1) $at1-1 $line1-2]
            lappend rows2 {*}[lrange $lines(2) $at2-1 [expr {$at2 + $run - 2}]]
            lappend numbers1 {*}[lrange $serials $at1 $line1-1]
            lappend numbers2 {*}[lrange $serials $at2 [expr {$at2 + $run - 1}]]
        }
        if {$height == 0} {
            break
        }
        # The change: paired lines first, then the longer side's rest facing fillers.
        set paired [expr {min($count1, $count2)}]
        lappend rows1 {*}[lrange $lines(1) $line1-1 [expr {$line1 + $count1 - 2}]]
        lappend rows2 {*}[lrange $lines(2) $line2-1 [expr {$line2 + $count2 - 2}]]
        lappend numbers1 {*}[lrange $serials $line1 [expr {$line1 + $count1 - 1}]]
        lappend numbers2 {*}[lrange $serials $line2 [expr {$line2 + $count2 - 1}]]
        for {set k $count1} {$k < $height} {incr k} {
            lappend rows1 {}
            lappend numbers1 {}
        }
        for {set k $count2} {$k < $height} {incr k} {
            lappend rows2 {}
            lappend numbers2 {}
        }
        for {set k 0} {$k < $paired} {incr k} {
            lappend state(pairs) [list [expr {$row + $k}] \
                [lindex $lines(1) [expr {$line1 + $k - 1}]] \
                [lindex $lines(2) [expr {$line2 + $k - 1}]]]
        }
        if {$paired > 0} {
            dict lappend ranges changed $row.0 [expr {$row + $paired}].0
        }
        if {$count1 > $paired} {
            dict lappend ranges removed [expr {$row + $paired}].0 [expr {$row + $height}].0
            dict lappend ranges filler2 [expr {$row + $paired}].0 [expr {$row + $height}].0
        } elseif {$count2 > $paired} {
            dict lappend ranges added [expr {$row + $paired}].0 [expr {$row + $height}].0
            dict lappend ranges filler1 [expr {$row + $paired}].0 [expr {$row + $height}].0
        }
        set at1 [expr {$line1 + $count1}]
        set at2 [expr {$line2 + $count2}]
    }
    if {[lindex $::morvane::view::state(translation) 0] in {cr crlf}} {
        # Under these only CR or CR LF ends a line: an LF in one shows as U+240A.
        foreach name {rows1 rows2} {
            set $name [lmap row [set $name] {string map {\n \u240a} $row}]
        }
    }
    foreach side {1 2} rows [list $rows1 $rows2] numbers [list $numbers1 $numbers2] {
        # The text goes straight to the widget: it is no edit of the user's.
        foreach widget [list .panes.num$side [namespace current]::textWidget$side] \
                text [list $numbers $rows] {
            $widget configure -state normal
            $widget delete 1.0 end
            $widget insert end [join $text \n]
        }
        .panes.num$side configure -state disabled
        .panes.num$side tag add number 1.0 end
        foreach tag {changed removed added} {
            set tagRanges [dict get $ranges $tag]
            if {$tag eq "removed" && $side == 2 || $tag eq "added" && $side == 1} {
                set tagRanges {}
            }
            if {[llength $tagRanges]} {
                .panes.num$side tag add $tag {*}$tagRanges
                .panes.text$side tag add $tag {*}$tagRanges
            }
        }
        set fillers [dict get $ranges filler$side]
        if {[llength $fillers]} {
            .panes.num$side tag add filler {*}$fillers
            .panes.text$side tag add filler {*}$fillers
        }
        .panes.num$side configure -width [expr {max(3, [string length $last]) + 1}]
    }
    set state(current) -1
    set state(wrapped) {}
    if {$keepTop} {
        ScrollAll $top
    }
    ::morvane::view::moves::Mark
    Rehighlight
    ::morvane::view::theme::MarkSpaces {.panes.text1 .panes.text2}
    Fold
    DrawMap
    ShowNames
}

# Removes the word highlights and highlights every changed pair again, in batches.
proc ::morvane::view::panes::Rehighlight {} {
    variable state
    if {[info exists state(job)]} {
        after cancel $state(job)
        unset state(job)
    }
    if {$state(windowed)} {
        PaintWords
        return
    }
    .panes.text1 tag remove word 1.0 end
    .panes.text2 tag remove word 1.0 end
    set state(next) 0
    HighlightBatch
}

# Returns the ranges (row.column pairs, in order, on one row) with every two ranges that only
# spaces separate in text made one, so that changed words read as one run.
proc ::morvane::view::panes::JoinRuns {row ranges text} {
    set joined {}
    foreach {first last} $ranges {
        if {[llength $joined]} {
            set end [lindex $joined end]
            set gap [string range $text [lindex [split $end .] 1] \
                [expr {[lindex [split $first .] 1] - 1}]]
            if {[string is space $gap]} {
                lset joined end $last
                continue
            }
        }
        lappend joined $first $last
    }
    return $joined
}

# Highlights the changed words (or characters) of the next batch of changed pairs, then
# schedules the next batch while pairs remain.
proc ::morvane::view::panes::HighlightBatch {} {
    variable state
    variable batchSize
    unset -nocomplain state(job)
    set last [expr {min($state(next) + $batchSize, [llength $state(pairs)])}]
    HighlightPairs $state(next) $last
    set state(next) $last
    if {$last < [llength $state(pairs)]} {
        set state(job) [after 1 [namespace code HighlightBatch]]
    }
}

# Highlights the changed words (or characters) of the pairs from index first to before last.
proc ::morvane::view::panes::HighlightPairs {first last} {
    variable state
    MarkWords [lrange $state(pairs) $first [expr {$last - 1}]] 0 ""
}

# Marks the changed words (or characters) of pairs, each {row text1 text2} with row a row of
# the pair; a pane's row is row less base, and pairs past pane row lastRow (when it is not
# empty) are left out.
proc ::morvane::view::panes::MarkWords {pairs base lastRow} {
    set options {}
    foreach name {i b w} {
        if {$::morvane::view::flag($name)} {
            lappend options -$name
        }
    }
    set ranges1 {}
    set ranges2 {}
    foreach pair $pairs {
        lassign $pair row text1 text2
        set row [expr {$row - $base}]
        if {$lastRow ne "" && $row > $lastRow} {
            break
        }
        lassign [PieceRanges $row $row $text1 $text2 $options] row1 row2
        lappend ranges1 {*}$row1
        lappend ranges2 {*}$row2
    }
    if {[llength $ranges1]} {
        .panes.text1 tag add word {*}$ranges1
    }
    if {[llength $ranges2]} {
        .panes.text2 tag add word {*}$ranges2
    }
}

# Returns {ranges1 ranges2}: the ranges of the changed words (or characters) of text1 on row1
# of the left pane and of text2 on row2 of the right one. Options are those of WordPieces,
# the view's -i, -b and -w by default.
proc ::morvane::view::panes::PieceRanges {row1 row2 text1 text2 {options ""}} {
    upvar #0 ::morvane::view::flag flag
    if {$options eq ""} {
        foreach name {i b w} {
            if {$flag($name)} {
                lappend options -$name
            }
        }
    }
    set offset1 0
    set offset2 0
    set changed 0
    set ranges1 {}
    set ranges2 {}
    foreach {piece1 piece2} [WordPieces $text1 $text2 $options] {
        set length1 [string length $piece1]
        set length2 [string length $piece2]
        if {$changed} {
            if {$length1} {
                lappend ranges1 $row1.$offset1 $row1.[expr {$offset1 + $length1}]
            }
            if {$length2} {
                lappend ranges2 $row2.$offset2 $row2.[expr {$offset2 + $length2}]
            }
        }
        incr offset1 $length1
        incr offset2 $length2
        set changed [expr {!$changed}]
    }
    if {!$flag(chars)} {
        set ranges1 [JoinRuns $row1 $ranges1 $text1]
        set ranges2 [JoinRuns $row2 $ranges2 $text2]
    }
    list $ranges1 $ranges2
}

# After an edit that kept every row where it was (the same changes, of the same sizes): the
# changed pairs on rows first to last take their new texts and their words are marked again;
# the rest of the panes stands as it is.
proc ::morvane::view::panes::RepairRows {first last} {
    variable state
    upvar #0 ::morvane::view::model::lines lines
    foreach side {1 2} {
        .panes.text$side tag remove word $first.0 [expr {$last + 1}].0
        # Text typed at the start of a row takes no tag from the row's line end.
        TagRows $side text $first [expr {$last + 1}]
    }
    set from [lsearch -integer -sorted -bisect -index 0 $state(pairs) [expr {$first - 1}]]
    set to $from
    for {set p [expr {$from + 1}]} {$p < [llength $state(pairs)]} {incr p} {
        set row [lindex $state(pairs) $p 0]
        if {$row > $last} {
            break
        }
        lset state(pairs) $p [list $row \
            [lindex $lines(1) [::morvane::view::model::LineOfRow 1 $row]-1] \
            [lindex $lines(2) [::morvane::view::model::LineOfRow 2 $row]-1]]
        set to $p
    }
    # Pairs not highlighted yet wait for their batch.
    HighlightPairs [expr {$from + 1}] [expr {min($to + 1, $state(next))}]
    ::morvane::view::theme::MarkSpaces {.panes.text1 .panes.text2}
}

# After an edit of the pane of side that moved rows: the panes are brought to the new
# comparison by refilling only the rows that differ from those shown. before is
# {rowCount changes lineCount} of the comparison shown (lineCount: the side's lines); edited
# is {first last delta}, the rows of the pane the edit touched (as they are now) and how many
# rows it gained. Outside the rows of the changes that differ and of the edit, every row keeps
# its text and tags, in the rows below only shifted by the rows gained (and the side's line
# numbers by the lines gained), so that typing on large files costs about the rows it touched.
# Returns 0, having done nothing, where that cannot be told (the caller fills the panes).
proc ::morvane::view::panes::Patch {side before edited} {
    variable state
    upvar #0 ::morvane::view::model::changes changes
    upvar #0 ::morvane::view::model::lines lines
    lassign $before oldRows oldChanges oldLines
    lassign $edited first last delta
    set newRows $::morvane::view::model::rowCount
    if {$state(windowed) || $oldRows == 0 || $newRows == 0
            || $newRows > $::morvane::view::panes::windowThreshold} {
        return 0
    }
    set rowShift [expr {$newRows - $oldRows}]
    set lineShift [expr {[llength $lines($side)] - $oldLines}]
    set field [expr {2 * $side}]
    # The changes alike at the start, then those alike at the end once shifted.
    set oldCount [llength $oldChanges]
    set newCount [llength $changes]
    set same 0
    while {$same < min($oldCount, $newCount)
            && [lindex $oldChanges $same] eq [lindex $changes $same]} {
        incr same
    }
    set tail 0
    while {$tail < min($oldCount, $newCount) - $same} {
        set old [lindex $oldChanges end-$tail]
        lset old 0 [expr {[lindex $old 0] + $rowShift}]
        lset old $field [expr {[lindex $old $field] + $lineShift}]
        if {$old ne [lindex $changes end-$tail]} {
            break
        }
        incr tail
    }
    # The rows to refill: from top to before bottom as they were, before newBottom now.
    set top $first
    set bottom [expr {$last - $delta + 1}]
    if {$same < $oldCount - $tail} {
        set top [expr {min($top, [lindex $oldChanges $same 0])}]
        lassign [lindex $oldChanges end-$tail] row height
        set bottom [expr {max($bottom, $row + $height)}]
    }
    if {$same < $newCount - $tail} {
        set top [expr {min($top, [lindex $changes $same 0])}]
        lassign [lindex $changes end-$tail] row height
        set bottom [expr {max($bottom, $row + $height - $rowShift)}]
    }
    set top [expr {max(1, $top)}]
    set bottom [expr {min($oldRows + 1, $bottom)}]
    set newBottom [expr {$bottom + $rowShift}]
    set paneRows [lindex [split [textWidget$side index end-1c] .] 0]
    if {$newBottom < $top || $bottom < $top || $paneRows != $oldRows + $delta} {
        return 0
    }
    # Word highlights still under way are all made again; the rows of moved blocks are
    # noted, as they were.
    set pending [expr {$state(next) < [llength $state(pairs)]}]
    if {[info exists state(job)]} {
        after cancel $state(job)
        unset state(job)
    }
    set wasMoved {}
    foreach widget {text1 text2} {
        foreach {low high} [.panes.$widget tag ranges moved] {
            for {set row [expr {int($low)}]} {$row < int($high)} {incr row} {
                lappend wasMoved $row
            }
        }
    }
    lassign [RowContents $top [expr {$newBottom - 1}] 0] rows(1) rows(2) numbers(1) numbers(2)
    # The line numbers of the edited side below the rows change with the lines it gained.
    set numbersTo $newBottom
    if {$lineShift != 0} {
        set numbersTo [expr {$newRows + 1}]
        set numbers($side) [lindex [RowContents $top $newRows 0] [expr {1 + $side}]]
    }
    foreach widget {num1 num2 text1 text2} {
        .panes.$widget tag remove current 1.0 end
    }
    foreach other {1 2} {
        set end [expr {$other == $side ? $bottom + $delta : $bottom}]
        ReplaceRows [namespace current]::textWidget$other $top $end $rows($other) {}
        .panes.num$other configure -state normal
        ReplaceRows .panes.num$other $top [expr {$other == $side && $lineShift != 0 ?
            $oldRows + 1 : $bottom}] $numbers($other) number
        .panes.num$other configure -state disabled
        TagRows $other text $top $newBottom
        TagRows $other num $top [expr {$other == $side ? $numbersTo : $newBottom}]
    }
    # The changed words: marked again on the rows refilled and on the rows of moved blocks
    # that are no longer moved; the rows of moved blocks have none.
    set state(pairs) [ChangedPairs]
    ::morvane::view::moves::Mark
    foreach widget {text1 text2} {
        foreach {low high} [.panes.$widget tag ranges moved] {
            .panes.text1 tag remove word $low $high
            .panes.text2 tag remove word $low $high
        }
    }
    if {$pending} {
        Rehighlight
    } else {
        set ranges {}
        foreach row $wasMoved {
            set row [expr {$row < $top ? $row : $row >= $bottom ? $row + $rowShift : 0}]
            if {$row > 0} {
                lappend ranges $row [expr {$row + 1}]
            }
        }
        lappend ranges $top $newBottom
        foreach {low high} $ranges {
            set from [expr {[lsearch -integer -sorted -bisect -index 0 $state(pairs) \
                [expr {$low - 1}]] + 1}]
            set to [lsearch -integer -sorted -bisect -index 0 $state(pairs) [expr {$high - 1}]]
            HighlightPairs $from [expr {$to + 1}]
        }
        set state(next) [llength $state(pairs)]
    }
    set state(current) -1
    set state(wrapped) {}
    ::morvane::view::theme::MarkSpaces {.panes.text1 .panes.text2}
    if {$::morvane::view::flag(fold) || $state(folded) > 0} {
        Fold
    }
    DrawMap
    ShowNames
    ScheduleWrapAlignment
    return 1
}

# Replaces the rows from to before end of widget (a pane or its line numbers) with texts,
# one a row, given tags; an end past the last row means to the end of the widget.
proc ::morvane::view::panes::ReplaceRows {widget from end texts tags} {
    if {$end > [lindex [split [$widget index end-1c] .] 0]} {
        # To the last row, which has no line end of its own.
        if {$from == 1} {
            $widget delete 1.0 end
            $widget insert 1.0 [join $texts \n] $tags
        } else {
            $widget delete "[expr {$from - 1}].0 lineend" end
            if {[llength $texts]} {
                $widget insert end \n[join $texts \n] $tags
            }
        }
        return
    }
    $widget delete $from.0 $end.0
    if {[llength $texts]} {
        $widget insert $from.0 [join $texts \n]\n $tags
    }
}

# Tags the rows from to before end of widget num or text of side with the kinds of rows
# (changed, removed or added, filler) that the changes give them.
proc ::morvane::view::panes::TagRows {side kind from end} {
    set widget .panes.$kind$side
    foreach tag {changed removed added filler} {
        $widget tag remove $tag $from.0 $end.0
    }
    set first [expr {max(0, [::morvane::view::model::LastChangeAtOrBefore 0 $from])}]
    foreach change [lrange $::morvane::view::model::changes $first end] {
        lassign $change row height - count1 - count2
        if {$row >= $end} {
            break
        }
        set split [expr {$row + min($count1, $count2)}]
        set own [expr {$side == 1 ? $count1 : $count2}]
        set other [expr {$side == 1 ? $count2 : $count1}]
        set ranges(changed) [list $row $split]
        set ranges(filler) [expr {$own < $other ? [list $split [expr {$row + $height}]] : {}}]
        set ranges(removed) [expr {$side == 1 && $own > $other ?
            [list $split [expr {$row + $height}]] : {}}]
        set ranges(added) [expr {$side == 2 && $own > $other ?
            [list $split [expr {$row + $height}]] : {}}]
        foreach tag {changed removed added filler} {
            if {[llength $ranges($tag)] == 0} {
                continue
            }
            lassign $ranges($tag) low high
            set low [expr {max($low, $from)}]
            set high [expr {min($high, $end)}]
            if {$low < $high} {
                $widget tag add $tag $low.0 $high.0
            }
        }
    }
}

# Completes the pending word highlights at once.
proc ::morvane::view::panes::FinishHighlights {} {
    variable state
    while {[info exists state(job)]} {
        after cancel $state(job)
        HighlightBatch
    }
}

# Returns the first and last row that the panes show: rows of the pair, or of the widgets
# when local is 1.
proc ::morvane::view::panes::VisibleRows {{local 0}} {
    variable state
    set base [expr {$local ? 0 : $state(base)}]
    set first [expr {int([.panes.text1 index @0,0]) + $base}]
    set last [expr {int([.panes.text1 index @0,[winfo height .panes.text1]]) + $base}]
    return [list $first $last]
}

# Returns 1 when change index is at least partly in view.
proc ::morvane::view::panes::ChangeVisible {index} {
    lassign [VisibleRows] first last
    lassign [lindex $::morvane::view::model::changes $index] row height
    expr {$row <= $last && $row + max($height, 1) - 1 >= $first}
}

# Makes change index (or none, for -1) the current one: marks its rows across both panes and
# in the change map, and shows it near the top of the panes when scroll is 1.
proc ::morvane::view::panes::SetCurrent {index {scroll 1}} {
    variable state
    set state(current) $index
    foreach widget {.panes.num1 .panes.num2 .panes.text1 .panes.text2} {
        $widget tag remove current 1.0 end
    }
    set count [llength $::morvane::view::model::changes]
    if {$index < 0 || $index >= $count} {
        set state(current) -1
        DrawMap
        return
    }
    lassign [lindex $::morvane::view::model::changes $index] row height
    TagCurrent
    if {$scroll} {
        ScrollAll [expr {max(1, $row - 3)}].0
        ShowFirstWord $index
    }
    DrawMap
}

# Scrolls the panes across, when lines do not wrap, so that the first changed word of change
# index is in view: of its first pair of lines, or the first word of a line only one side has.
proc ::morvane::view::panes::ShowFirstWord {index} {
    upvar #0 ::morvane::view::model::lines lines
    if {$::morvane::view::flag(wrap)} {
        return
    }
    lassign [lindex $::morvane::view::model::changes $index] row - line1 count1 line2 count2
    set side [expr {$count1 > 0 ? 1 : 2}]
    set start 0
    set end 0
    if {$count1 == 0 || $count2 == 0} {
        set text [lindex $lines($side) [set line$side]-1]
        if {[regexp -indices {\S+} $text word]} {
            lassign $word start end
            incr end
        }
    } else {
        lassign [PieceRanges $row $row [lindex $lines(1) $line1-1] \
            [lindex $lines(2) $line2-1]] ranges1 ranges2
        # The word that starts first, the other pane follows the scroll.
        foreach candidate {1 2} ranges [list $ranges1 $ranges2] {
            if {[llength $ranges] == 0} {
                continue
            }
            set column [lindex [split [lindex $ranges 0] .] 1]
            set last [lindex [split [lindex $ranges 1] .] 1]
            if {$end == 0 || $column < $start} {
                lassign [list $candidate $column $last] side start end
            }
        }
    }
    .panes.text$side see [Index $row $end]
    .panes.text$side see [Index $row $start]
}

# Tags the rows of the current change in the four widgets.
proc ::morvane::view::panes::TagCurrent {} {
    variable state
    if {$state(current) < 0} {
        return
    }
    lassign [lindex $::morvane::view::model::changes $state(current)] row height
    set end [expr {$row + max($height, 1)}]
    foreach widget {num1 num2 text1 text2} {
        ApplyTag $widget current [list $row.0 $end.0]
    }
}

# Draws the change map: a mark for every change at its place in the whole text, the current
# change outlined, and the visible region as a frame.
proc ::morvane::view::panes::DrawMap {} {
    variable tints
    variable state
    if {![winfo exists .panes.map]} {
        return
    }
    .panes.map delete all
    set rows [expr {max(1, $::morvane::view::model::rowCount)}]
    set height [winfo height .panes.map]
    set width [winfo width .panes.map]
    set index 0
    foreach change $::morvane::view::model::changes {
        lassign $change row size - count1 - count2
        set kind [expr {$count1 == 0 ? "mapAdded" : $count2 == 0 ? "mapRemoved" : "mapChanged"}]
        set y1 [expr {($row - 1) * $height / double($rows)}]
        set y2 [expr {max($y1 + 2, ($row - 1 + $size) * $height / double($rows))}]
        set colour [dict get $tints $kind]
        if {$index == $state(current)} {
            .panes.map create rectangle 0 [expr {$y1 - 1}] $width [expr {$y2 + 1}] \
                -fill $colour -outline black -tags current
        } else {
            .panes.map create rectangle 2 $y1 [expr {$width - 2}] $y2 -fill $colour -width 0
        }
        incr index
    }
    ::morvane::view::moves::DrawMapMarks $rows $height $width
    .panes.map raise current
    .panes.map raise moved
    DrawView
}

# Draws the visible region on the change map, as a band behind the marks.
proc ::morvane::view::panes::DrawView {} {
    variable tints
    if {![winfo exists .panes.map]} {
        return
    }
    .panes.map delete view
    variable state
    lassign [expr {$state(windowed) ? $state(view) : [.panes.text1 yview]}] first last
    set height [winfo height .panes.map]
    .panes.map create rectangle 0 [expr {$first * $height}] [expr {[winfo width .panes.map] - 1}] \
        [expr {min($height - 1, $last * $height)}] -outline [dict get $tints mapView] \
        -fill [dict get $tints mapBand] -tags view
    .panes.map lower view
}

# Jumps to the place of the change map at y: the change there becomes the current one, or the
# panes are centred on that place when there is none.
proc ::morvane::view::panes::MapClicked {y} {
    set height [expr {max(1, [winfo height .panes.map])}]
    set rows [expr {max(1, $::morvane::view::model::rowCount)}]
    set row [expr {int(max(0.0, min(1.0, $y / double($height))) * $rows) + 1}]
    # The change nearest that row, if its mark is within three pixels.
    set best -1
    set bestDistance [expr {3.0 * $rows / $height + 1}]
    set index 0
    foreach change $::morvane::view::model::changes {
        lassign $change first size
        set distance [expr {$row < $first ? $first - $row : \
            $row >= $first + $size ? $row - $first - $size + 1 : 0}]
        if {$distance < $bestDistance} {
            set best $index
            set bestDistance $distance
        }
        incr index
    }
    if {$best >= 0} {
        ::morvane::view::GoToChange $best
    } else {
        lassign [VisibleRows] first last
        ScrollAll [expr {max(1, $row - ($last - $first) / 2)}].0
    }
}

# Switches wrapping of long lines on or off as the flag says.
proc ::morvane::view::panes::ApplyWrap {} {
    set wrap [expr {$::morvane::view::flag(wrap) ? "word" : "none"}]
    set top [TopIndex]
    foreach side {1 2} {
        .panes.text$side configure -wrap $wrap
        RemovePadding .panes.text$side
        RemovePadding .panes.num$side
    }
    if {$wrap eq "none"} {
        grid .panes.sx
    } else {
        grid remove .panes.sx
    }
    variable state
    set state(wrapped) {}
    ScrollAll $top
    ScheduleWrapAlignment
}

# Removes the padding that WrapAlignment gave the rows of widget.
proc ::morvane::view::panes::RemovePadding {widget} {
    foreach tag [$widget tag names] {
        if {[string match pad* $tag]} {
            $widget tag delete $tag
        }
    }
}

# Aligns the rows in view once the window is idle, when lines wrap.
proc ::morvane::view::panes::ScheduleWrapAlignment {} {
    variable state
    if {!$::morvane::view::flag(wrap) || [info exists state(wrapJob)]} {
        return
    }
    set state(wrapJob) [after idle [namespace code WrapAlignment]]
}

# With wrapped lines a row may take more screen lines in one pane than in the other: in the
# four widgets the row after each row in view gets space above it up to the height of the
# row's tallest pane, so the rows face each other again. (Space above the next row, not below
# this one, takes the tint of the next row's start, mostly plain, not that of a changed word.)
# Only the rows in view are measured, so that this costs the same on any size of file.
proc ::morvane::view::panes::WrapAlignment {} {
    variable state
    variable scrolled
    unset -nocomplain state(wrapJob)
    if {!$::morvane::view::flag(wrap)} {
        return
    }
    lassign [VisibleRows 1] first last
    set key [list $first $last [winfo width .panes.text1] [winfo width .panes.text2]]
    if {$key eq $state(wrapped)} {
        return
    }
    foreach widget $scrolled {
        foreach tag [$widget tag names] {
            if {[string match pad* $tag]} {
                $widget tag remove $tag $first.0 [expr {$last + 2}].0
            }
        }
    }
    # Every row is measured before any space is added, since the space above a row counts in
    # its height.
    set measured {}
    for {set row $first} {$row <= $last} {incr row} {
        lappend measured [lmap widget $scrolled {
            $widget count -update -ypixels $row.0 [expr {$row + 1}].0
        }]
    }
    set next $first
    foreach heights $measured {
        incr next
        set tallest [tcl::mathfunc::max {*}$heights]
        foreach widget $scrolled height $heights {
            if {$height < $tallest} {
                set tag pad[expr {$tallest - $height}]
                $widget tag configure $tag -spacing1 [expr {$tallest - $height}]
                $widget tag add $tag $next.0 [expr {$next + 1}].0
            }
        }
    }
    set top $first.0
    foreach widget $scrolled {
        $widget yview $top
    }
    set state(wrapped) [list {*}[VisibleRows 1] \
        [winfo width .panes.text1] [winfo width .panes.text2]]
}
