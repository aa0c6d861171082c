# The viewer's window and the actions that tie the parts together: opening files and folders,
# moving between changes, the status line, messages and quitting.

namespace eval ::morvane::view {
    # status: the status line; summary: the count of changes and lines; mode: what the window
    # shows (empty, file or folders); fromFolders: 1 when the pair was opened from the folder
    # list; fixedOpts: words passed to every comparison; encoding, translation: how the files
    # are read; output, outputSaved: the file the left side is saved to, and whether it was;
    # names: the files or folders of the command line; placement, search: the values the
    # command line gave --placement and --search ("" where it gave none).
    variable state
    array set state {status "" summary "" mode empty fromFolders 0 fixedOpts {} encoding {}
        translation {} output {} outputSaved 0 outputStamp {} names {} textEncoding {}
        byteNames 0 codeChosen 0 placement {} search {}}
    # The switches: b, w, i, noempty (comparison options), chars (character highlights),
    # wrap (long lines wrapped), text (binary files shown as text) and code (changed words
    # split as in code; state(codeChosen) is 1 once the user chose, else each pair decides),
    # dark (the dark theme), spaces (white space shown), fold (unchanged lines folded),
    # readable (-placement readable, else standard) and minimal (-search minimal, else
    # standard).
    variable flag
    array set flag {b 0 w 0 i 0 noempty 0 chars 0 wrap 0 text 0 code 0 dark 0 spaces 0 fold 0
        readable 1 minimal 1}
}

# File names are bytes once the window is up (ByteFileNames), as the system hands them over,
# so that a name that is not valid in the system's encoding still names its file; each is
# decoded only to be shown.

# Makes every file name from now on a string of bytes, after the system's encoding is noted
# as the one texts and names are decoded with.
proc ::morvane::view::ByteFileNames {} {
    variable state
    TextEncoding
    set state(byteNames) 1
    ::morvane::tools::useByteFileNames
}

# Returns the system's encoding as it was before file names became bytes: the default of the
# files' texts, and that of names and words of the command line.
proc ::morvane::view::TextEncoding {} {
    variable state
    if {$state(textEncoding) eq ""} {
        set state(textEncoding) [encoding system]
    }
    return $state(textEncoding)
}

# Returns the text to show for the file name (bytes): decoded where its bytes are valid in
# the system's encoding, any other byte as \xHH, so that every name can be told and read.
proc ::morvane::view::Shown {name} {
    variable state
    if {!$state(byteNames)} {
        return $name
    }
    set encoding [TextEncoding]
    if {![catch {::morvane::tools::decode $encoding $name} text]
            && [::morvane::tools::encode $encoding $text] eq $name} {
        return $text
    }
    set shown ""
    if {$encoding eq "utf-8"} {
        # The runs of well-formed UTF-8 are decoded, each other byte written out.
        set pattern {(?:[\x00-\x7f]|[\xc2-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]}
        append pattern {|[\xe1-\xec\xee\xef][\x80-\xbf]{2}|\xed[\x80-\x9f][\x80-\xbf]}
        append pattern {|\xf0[\x90-\xbf][\x80-\xbf]{2}|[\xf1-\xf3][\x80-\xbf]{3}}
        append pattern {|\xf4[\x80-\x8f][\x80-\xbf]{2})+|.}
    } else {
        set pattern {[\x00-\x7f]+|.}
    }
    foreach piece [regexp -all -inline $pattern $name] {
        if {[string length $piece] == 1 && [scan $piece %c] >= 0x80} {
            append shown [format {\x%02X} [scan $piece %c]]
        } else {
            append shown [::morvane::tools::decode $encoding $piece]
        }
    }
    return $shown
}

# Raised for every fault that the program reports and ends on; message is one line.
proc ::morvane::view::Fail {message} {
    return -code error -errorcode {MORVANE VIEW} $message
}

# Shows message in an error box, and on standard error for a caller that watches it.
proc ::morvane::view::ReportError {message} {
    puts stderr "morvane-view: $message"
    tk_messageBox -parent . -icon error -title morvane-view -message $message -type ok
}

# Shows text in the status line.
proc ::morvane::view::SetStatus {text} {
    variable state
    set state(status) $text
}

# Sets up the look that the settings ask for, in both views: the theme, the text size and the
# window's size (scaled to the screen, never larger than it); and the two-pane view's
# placement and search, which the command line's decide over.
proc ::morvane::view::StartLook {} {
    variable flag
    variable state
    set settings [settings::Load]
    theme::Use [dict get $settings theme]
    set flag(fold) [dict get $settings fold]
    foreach setting {placement search} on {readable minimal} {
        set value [expr {$state($setting) ne "" ? $state($setting) \
            : [dict get $settings $setting]}]
        set flag($on) [expr {$value eq $on}]
    }
    theme::MakeFonts [dict get $settings zoom]
    wm geometry . [theme::WindowGeometry [dict get $settings geometry]]
}

# Returns the diffFiles options of the current switches and the command line.
proc ::morvane::view::CompareOptions {} {
    variable state
    variable flag
    set options $state(fixedOpts)
    foreach name {b w i noempty} {
        if {$flag($name)} {
            lappend options -$name
        }
    }
    return $options
}

# Returns the -placement and -search options of the current switches.
proc ::morvane::view::PlacementOptions {} {
    variable flag
    list -placement [expr {$flag(readable) ? "readable" : "standard"}] \
        -search [expr {$flag(minimal) ? "minimal" : "standard"}]
}

# Returns every option of the comparison of the sides: CompareOptions and PlacementOptions.
proc ::morvane::view::DiffOptions {} {
    concat [CompareOptions] [PlacementOptions]
}

# Remembers the placement and the search after the View menu switched either, for the pairs
# and runs after this one, and compares a pair shown again.
proc ::morvane::view::SwitchPlacement {} {
    variable flag
    variable state
    settings::Save [dict replace [settings::Load] \
        placement [expr {$flag(readable) ? "readable" : "standard"}] \
        search [expr {$flag(minimal) ? "minimal" : "standard"}]]
    if {$state(mode) eq "file"} {
        Refresh
    }
}

# Builds the window: menus, the bar of buttons and switches, the file view, the folder view,
# the find bar, the notice of files changed on disk and the status line.
proc ::morvane::view::BuildWindow {} {
    variable state
    if {[winfo exists .panes]} {
        return
    }
    StartLook
    wm protocol . WM_DELETE_WINDOW [namespace code Quit]
    actions::Build

    # The bar's parts flow into as many rows as the window's width needs (theme::FlowBar).
    ttk::frame .bar
    foreach {name text action} {
        previous "\u25b2 Previous" previous  next "\u25bc Next" next
        copyLeft "\u25c0 Copy" copyLeft  copyRight "Copy \u25b6" copyRight
        undo "Undo" undo  redo "Redo" redo  save "Save" save
    } {
        ttk::button .bar.$name -text $text -width 0 -padding {8 2} \
            -command [list ::morvane::view::actions::Invoke $action]
        if {$name in {next copyRight save}} {
            ttk::separator .bar.gap$name -orient vertical
        }
    }
    ttk::label .bar.ignore -text "Ignore:"
    foreach {name label action} {
        b "space changes" ignoreSpace  w "all space" ignoreAll
        i "case" ignoreCase  noempty "empty lines" noEmpty
    } {
        ttk::checkbutton .bar.$name -text $label -variable [namespace current]::flag($name) \
            -command [list ::morvane::view::actions::Invoke $action]
    }
    ttk::separator .bar.gapSwitches -orient vertical
    ttk::checkbutton .bar.wrap -text "Wrap" -variable [namespace current]::flag(wrap) \
        -command [list ::morvane::view::actions::Invoke wrap]
    ttk::checkbutton .bar.chars -text "Characters" \
        -variable [namespace current]::flag(chars) \
        -command [list ::morvane::view::actions::Invoke chars]
    theme::FlowBar .bar

    ttk::frame .notice -padding {6 3} -style Notice.TFrame
    ttk::style configure Notice.TFrame -background [theme::Colour notice]
    ttk::style configure Notice.TLabel -background [theme::Colour notice]
    ttk::label .notice.text -style Notice.TLabel
    ttk::button .notice.reload -text "Reload" -command [list ::morvane::view::actions::Invoke reload]
    ttk::button .notice.dismiss -text "Dismiss" -command {pack forget .notice}
    pack .notice.text -side left
    pack .notice.dismiss .notice.reload -side right -padx {4 0}

    panes::Build
    search::Build
    folders::Build
    # Binary files: what they are, side by side, in place of their lines.
    ttk::frame .binary -padding 20
    ttk::label .binary.title -font TkHeadingFont -anchor w
    text .binary.text -font MorvaneText -height 12 -width 90 -wrap none -borderwidth 0 \
        -highlightthickness 0 -background [ttk::style lookup TFrame -background]
    pack .binary.title -side top -fill x -pady {0 10}
    pack .binary.text -side top -fill both -expand 1
    ttk::label .empty -anchor center -justify center -text \
        "Open two files or two folders with File \u25b8 Open (Ctrl+O).\nF1 lists the keys."
    ttk::label .status -textvariable [namespace current]::state(status) -padding {6 3} \
        -relief sunken -anchor w
    pack .status -side bottom -fill x
    bind . <FocusIn> [namespace code {after idle ::morvane::view::edit::CheckDisk}]
    ShowMode empty
}

# Shows the part of the window for mode: empty, file or folders.
proc ::morvane::view::ShowMode {mode} {
    variable state
    set state(mode) $mode
    pack forget .bar .notice .panes .find .folders .empty .binary
    switch -- $mode {
        empty {pack .empty -side top -fill both -expand 1}
        binary {pack .binary -side top -fill both -expand 1}
        file {
            pack .bar -side top -fill x
            pack .panes -side top -fill both -expand 1
            focus .panes.text1
        }
        folders {
            set state(fromFolders) 0
            pack .folders -side top -fill both -expand 1
            focus .folders.tree
        }
    }
    actions::UpdateMenus $mode
    UpdateTitle
}

# Sets the window title: the names shown, an asterisk on each side with unsaved changes.
proc ::morvane::view::UpdateTitle {} {
    variable state
    switch -- $state(mode) {
        file - binary {
            set names [lmap side {1 2} {
                set name [Shown $model::name($side)]
                expr {$model::modified($side) ? "*$name" : $name}
            }]
            set title "[lindex $names 0] \u2194 [lindex $names 1]"
            if {$state(output) ne ""} {
                append title "  \u2192 [Shown $state(output)]"
            }
        }
        folders {
            set title [join [lmap dir $folders::state(dirs) {Shown $dir}] " \u2194 "]
        }
        default {set title ""}
    }
    wm title . [expr {$title eq "" ? "morvane-view" : "morvane-view: $title"}]
}

# Compares the sides again under the current options and fills the panes, keeping the view
# where it was. Reports a failed comparison and returns 0; returns 1 on success.
proc ::morvane::view::Refresh {} {
    if {[catch {model::Compare [DiffOptions]} message]} {
        ReportError "Cannot compare [Shown $model::name(1)] and [Shown $model::name(2)]: $message"
        return 0
    }
    panes::Fill 1
    Summarise
    if {[winfo ismapped .find]} {
        search::Update
    }
    return 1
}

# Sets the summary of the changes and shows it.
proc ::morvane::view::Summarise {} {
    variable state
    set removed 0
    set added 0
    foreach change $model::changes {
        incr removed [lindex $change 3]
        incr added [lindex $change 5]
    }
    set count [llength $model::changes]
    if {$count == 0} {
        set state(summary) "No differences."
    } else {
        set noun [expr {$count == 1 ? "change" : "changes"}]
        set lines [expr {$removed == 1 ? "line" : "lines"}]
        set state(summary) "$count $noun: $removed $lines removed, $added added"
    }
    append state(summary) [moves::AcrossSummary]
    if {$panes::state(windowed)} {
        append state(summary) "; [panes::ReadOnlyNotice]"
    }
    if {[info exists panes::state(folded)] && $panes::state(folded) > 0} {
        append state(summary) "; $panes::state(folded) unchanged lines folded (F7 shows them)"
    }
    foreach side {1 2} other {2 1} {
        if {[llength $model::lines($side)] && !$model::finalEnd($side) \
                && [llength $model::lines($other)] && $model::finalEnd($other)} {
            append state(summary) "; the [edit::SideName $side] file lacks a line end at its end"
        }
    }
    SetStatus $state(summary)
}

# Reads the files name1 and name2 (present1, present2: 0 for a missing file shown empty)
# into the sides, compares them and shows them. Reports a fault and returns 0; returns 1 on
# success.
proc ::morvane::view::LoadPair {name1 name2 {present1 1} {present2 1}} {
    variable state
    # Binary files are not shown as lines, only what sets them apart, as morvane-diff tells
    # them apart.
    variable flag
    if {$flag(text)} {
        set binary ""
    } elseif {[catch {files::CompareBinary $name1 $name2 $present1 $present2} binary]} {
        ReportError $binary
        return 0
    }
    if {$binary ne ""} {
        # The sides hold no lines: nothing there can be edited or saved.
        model::Load 1 [model::Read $name1 {} {} 0]
        model::Load 2 [model::Read $name2 {} {} 0]
        edit::Forget
        ShowBinary $name1 $name2 $binary
        ShowMode binary
        return 1
    }
    # The bytes of both files are taken before either side changes, so that a failure (a file
    # gone or unreadable, a byte invalid under --encoding-errors=strict) leaves the view whole.
    # Only then is the old pair let go, before the new one is split: a reload of two files of
    # 1,000,000 lines held both pairs' lines at once (848 MB at the peak against 507 now,
    # morvane-diff 265).
    if {[catch {
        set taken1 [model::Take $name1 $state(encoding) $state(translation) $present1]
        set taken2 [model::Take $name2 $state(encoding) $state(translation) $present2]
    } message]} {
        if {[info exists taken1]} {
            model::Drop $taken1
        }
        ReportError $message
        return 0
    }
    edit::Forget
    model::Release
    if {[catch {
        model::Load 1 [model::Split taken1]
        model::Load 2 [model::Split taken2]
    } message]} {
        # Only a read failing on a file already open (an I/O error) comes here: both sides
        # are shown empty, as missing files, rather than half of either.
        if {[info exists taken2]} {
            model::Drop $taken2
        }
        model::Load 1 [model::Read $name1 {} {} 0]
        model::Load 2 [model::Read $name2 {} {} 0]
        ReportError $message
    }
    if {!$state(codeChosen)} {
        set flag(code) [panes::LooksLikeCode [list $name1 $name2] \
            [list $model::lines(1) $model::lines(2)]]
    }
    if {$state(mode) ne "file"} {
        ShowMode file
    }
    if {![Refresh]} {
        return 0
    }
    # The view opens at the first change.
    if {[llength $model::changes]} {
        GoToChange 0
    } else {
        panes::ScrollAll 1.0
    }
    UpdateTitle
    return 1
}

# Shows the notice of a pair of binary files: compared is what files::CompareBinary gave.
proc ::morvane::view::ShowBinary {name1 name2 compared} {
    lassign [BinaryNotice $name1 $name2 $compared] title text
    .binary.title configure -text $title
    .binary.text configure -state normal
    .binary.text delete 1.0 end
    .binary.text insert end $text
    .binary.text configure -state disabled
    SetStatus $title
}

# Returns {title text} for binary files: whether they differ, their sizes and the first
# difference, with the bytes of its 16-byte row in both.
proc ::morvane::view::BinaryNotice {name1 name2 compared} {
    dict with compared {}
    if {$at < 0} {
        set title "Binary files [Shown $name1] and [Shown $name2] are the same"
    } else {
        set title "Binary files [Shown $name1] and [Shown $name2] differ"
    }
    set text ""
    foreach side {left right} name [list $name1 $name2] size [list $size1 $size2] {
        append text [format "%-6s %s: %s bytes\n" $side [Shown $name] [Grouped $size]]
    }
    if {$at < 0} {
        return [list $title $text]
    }
    append text \n
    if {$at == min($size1, $size2)} {
        set longer [expr {$size1 > $size2 ? "left" : "right"}]
        append text "The [expr {$longer eq "left" ? "right" : "left"}] file is the start of\
            the $longer one, which has [Grouped [expr {abs($size1 - $size2)}]] bytes more."
    } else {
        # The offset from 0, as the dump below counts; cmp counts bytes from 1.
        append text [format "The first difference is at offset %s (0x%X), byte %s\
            counted from 1." [Grouped $at] $at [Grouped [expr {$at + 1}]]]
    }
    append text \n\n
    set row [expr {$at / 16 * 16}]
    foreach side {left right} bytes [list $row1 $row2] {
        set hex [lmap byte [split $bytes ""] {format %02x [scan $byte %c]}]
        set shown [regsub -all {[^\x20-\x7e]} $bytes .]
        append text [format "%-6s %08x  %-47s  |%s|\n" $side $row [join $hex " "] $shown]
    }
    append text [format "%-6s %8s  %s^" "" "" [string repeat "   " [expr {$at - $row}]]]
    return [list $title $text]
}

# Returns the number with its thousands apart: 1234567 gives 1,234,567.
proc ::morvane::view::Grouped {number} {
    regsub -all {\d(?=(\d{3})+$)} $number {&,}
}

# Opens the two names: two folders in the folder view, else two files (a folder and a file:
# the file of the same name in that folder). Returns 1 when opened, 0 after reporting why not.
proc ::morvane::view::OpenNames {name1 name2} {
    variable state
    set folder1 [file isdirectory [::morvane::tools::plainPath $name1]]
    set folder2 [file isdirectory [::morvane::tools::plainPath $name2]]
    if {$folder1 && $folder2} {
        if {$state(output) ne ""} {
            ReportError "Cannot save two folders into [Shown $state(output)]: -o needs two files."
            return 0
        }
        folders::Open $name1 $name2
        ShowMode folders
        return 1
    }
    if {$folder1 && !$folder2} {
        set name1 [file join $name1 [file tail $name2]]
    } elseif {$folder2 && !$folder1} {
        set name2 [file join $name2 [file tail $name1]]
    }
    set state(fromFolders) 0
    return [LoadPair $name1 $name2]
}

# Moves to the next (direction 1) or previous (-1) change: from the current change while it
# is in view, else from the top of the view.
proc ::morvane::view::Step {direction} {
    set count [llength $model::changes]
    if {$count == 0} {
        bell
        return
    }
    set current $panes::state(current)
    if {$current >= 0 && [panes::ChangeVisible $current]} {
        set target [expr {$current + $direction}]
    } else {
        set top [lindex [panes::VisibleRows] 0]
        set before [model::LastChangeAtOrBefore 0 [expr {$top - 1}]]
        set target [expr {$direction > 0 ? $before + 1 : $before}]
    }
    if {$target < 0 || $target >= $count} {
        bell
        variable state
        if {$current >= 0} {
            SetStatus "Change [expr {$current + 1}] of $count.  $state(summary)"
        }
        append state(status) [expr {$direction > 0 ? " \u2014 no change after this one." :
            " \u2014 no change before this one."}]
        return
    }
    GoToChange $target
}

# Makes change index the current one and shows it (scrolls to it unless scroll is 0).
proc ::morvane::view::GoToChange {index {scroll 1}} {
    variable state
    panes::SetCurrent $index $scroll
    SetStatus "Change [expr {$index + 1}] of [llength $model::changes].  $state(summary)"
}

# Keeps the switch "split words as in code" as the user set it, for every pair from now on,
# and marks the changed words again.
proc ::morvane::view::ChooseCode {} {
    variable state
    set state(codeChosen) 1
    panes::Rehighlight
}

# Completes the pending word highlights at once.
proc ::morvane::view::FinishHighlights {} {
    panes::FinishHighlights
}

# Goes back to the folder list from a pair opened there.
proc ::morvane::view::BackToFolders {} {
    variable state
    if {!$state(fromFolders)} {
        bell
        return
    }
    folders::Back
}

# Shows the version and where the settings are kept.
proc ::morvane::view::ShowAbout {} {
    tk_messageBox -parent . -icon info -title "About morvane-view" -message [Version] \
        -detail "Settings: [Shown [settings::File]]"
}

# Quits after asking about unsaved changes; remembers the window size. With an output file,
# the exit status says whether it was saved.
proc ::morvane::view::Quit {} {
    variable state
    if {$state(mode) eq "file" && ![edit::ConfirmClose quitting]} {
        return
    }
    settings::SaveWindowSize
    exit [expr {$state(output) ne "" && !$state(outputSaved) ? 1 : 0}]
}
