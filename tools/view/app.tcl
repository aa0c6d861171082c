# The viewer's window and the actions that tie the parts together: the command line, opening
# files and folders, moving between changes, the status line, messages and quitting.

namespace eval ::morvane::view {
    variable usage {Usage: morvane-view ?options? ?file1 file2?
       morvane-view ?options? folder1 folder2
       morvane-view ?options? local remote -o merged
Shows two text files side by side with their differences, and lets you copy changes from one
side to the other and save either side or a patch. Given two folders, lists the files that
differ, were added or were removed (recursively) and opens a pair. A file and a folder compare
the file with the file of the same name in the folder. Without files, asks for them.

  -b, --ignore-space-change   start with "ignore changes in the amount of space" on
  -w, --ignore-all-space      start with "ignore all space" on
  -i, --ignore-case, -nocase  start with "ignore case" on
  -noempty                    start with "empty lines do not anchor matches" on
  -chars                      mark changed characters (Morvane::diffStrings) in place of
                              changed words (Morvane::diffStrings2 -words)
  --wrap                      start with long lines wrapped
  -o FILE, --output FILE      save the left side to FILE (a two-way merge: copy the changes
                              you want from the right, then save); exit status 0 once saved,
                              1 when quit without saving
  -nodigit, -regsub RULES, -regsubleft RULES, -regsubright RULES, -align PAIRS,
  -encoding NAME, -translation MODE
                              passed on to Morvane::diffFiles (-regsub, -regsubleft,
                              -regsubright and -align apply until the first edit; after it the
                              lines in memory are compared with Morvane::diffLists)
  --version                   print the version and exit
  -h, --help                  print this text and exit

Keys (F1 or ? in the window lists them all):
  n, p          next, previous change after the top of the view (Alt+Down, Alt+Up)
  Alt+Right     copy the current change to the right    Alt+Left  ... to the left
  Ctrl+Z        undo            Ctrl+Y, Ctrl+Shift+Z   redo
  Ctrl+S        save the changed sides                 Ctrl+Shift+P  save a patch
  Ctrl+F, /     find            F3, Shift+F3           next, previous hit
  Ctrl+G        go to line      F5                     reload (compare folders again)
  Ctrl+W        wrap lines      Ctrl+O                 open
  Escape        back to the folder list, or quit       q, Ctrl+Q  quit
The window size is remembered in $XDG_CONFIG_HOME/morvane/view.conf (~/.config/morvane/).}

    # Option words without a value: the flag each one turns on, or the fixed option that goes
    # to every comparison.
    variable flagOptions {
        -b {flag b}  --ignore-space-change {flag b}
        -w {flag w}  --ignore-all-space {flag w}
        -i {flag i}  --ignore-case {flag i}  -nocase {flag i}
        -noempty {flag noempty}
        -chars {flag chars}
        --wrap {flag wrap}
        -nodigit {fixed -nodigit}
    }
    variable valueOptions {-regsub -regsubleft -regsubright -align -encoding -translation
        -o --output}

    # status: the status line; summary: the count of changes and lines; mode: what the window
    # shows (empty, file or folders); fromFolders: 1 when the pair was opened from the folder
    # list; fixedOpts: words passed to every comparison; encoding, translation: how the files
    # are read; output, outputSaved: the file the left side is saved to, and whether it was;
    # names: the files or folders of the command line.
    variable state
    array set state {status "" summary "" mode empty fromFolders 0 fixedOpts {} encoding {}
        translation {} output {} outputSaved 0 names {}}
    # The switches: b, w, i, noempty (comparison options), chars (character highlights) and
    # wrap (long lines wrapped).
    variable flag
    array set flag {b 0 w 0 i 0 noempty 0 chars 0 wrap 0}
}

# Raised for every fault that the program reports and ends on; message is one line.
proc ::morvane::view::Fail {message} {
    return -code error -errorcode {MORVANE VIEW} $message
}

# Parses the command line: sets the flags, state(fixedOpts), state(output) and state(names).
# Returns help or version when they were asked for, else ok. Fails on a bad command line.
proc ::morvane::view::ParseArguments {argv} {
    variable flagOptions
    variable valueOptions
    variable state
    variable flag
    set state(fixedOpts) {}
    set state(encoding) {}
    set state(translation) {}
    set state(output) {}
    set names {}
    for {set i 0} {$i < [llength $argv]} {incr i} {
        set word [lindex $argv $i]
        if {$word eq "--"} {
            lappend names {*}[lrange $argv [incr i] end]
            break
        } elseif {$word in {-h --help}} {
            return help
        } elseif {$word eq "--version"} {
            return version
        } elseif {[dict exists $flagOptions $word]} {
            lassign [dict get $flagOptions $word] kind name
            switch -- $kind {
                flag {set flag($name) 1}
                fixed {lappend state(fixedOpts) $name}
            }
        } elseif {$word in $valueOptions} {
            if {$i + 1 >= [llength $argv]} {
                Fail "option $word needs a value"
            }
            set value [lindex $argv [incr i]]
            switch -- $word {
                -o - --output {
                    set state(output) $value
                    continue
                }
                -encoding {
                    if {$value ni [encoding names]} {
                        Fail "unknown encoding $value"
                    }
                    set state(encoding) $value
                }
                -translation {set state(translation) $value}
            }
            lappend state(fixedOpts) $word $value
        } elseif {[string index $word 0] eq "-" && $word ne "-"} {
            Fail "unknown option $word (morvane-view --help lists the options)"
        } else {
            lappend names $word
        }
    }
    if {[llength $names] ni {0 2}} {
        Fail "expected two files or folders, got [llength $names]\
            (morvane-view --help shows the usage)"
    }
    if {$state(output) ne "" && [llength $names] != 2} {
        Fail "option -o needs two files"
    }
    set state(names) $names
    return ok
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

# Builds the window: menus, the bar of buttons and switches, the file view, the folder view,
# the find bar, the notice of files changed on disk and the status line.
proc ::morvane::view::BuildWindow {} {
    variable state
    if {[winfo exists .panes]} {
        return
    }
    wm geometry . [dict get [settings::Load] geometry]
    wm protocol . WM_DELETE_WINDOW [namespace code Quit]
    actions::Build

    ttk::frame .bar -padding {6 4}
    foreach {name text action} {
        previous "\u25b2 Previous" previous  next "\u25bc Next" next
        copyLeft "\u25c0 Copy left" copyLeft  copyRight "Copy right \u25b6" copyRight
        undo "Undo" undo  redo "Redo" redo  save "Save" save
    } {
        ttk::button .bar.$name -text $text -command [list ::morvane::view::actions::Invoke $action]
        pack .bar.$name -side left -padx {0 4}
        if {$name in {next copyRight save}} {
            ttk::separator .bar.gap$name -orient vertical
            pack .bar.gap$name -side left -fill y -padx 6
        }
    }
    ttk::label .bar.ignore -text "Ignore:"
    pack .bar.ignore -side left -padx {0 2}
    foreach {name label action} {
        b "space changes (-b)" ignoreSpace  w "all space (-w)" ignoreAll
        i "case (-i)" ignoreCase  noempty "empty lines (-noempty)" noEmpty
    } {
        ttk::checkbutton .bar.$name -text $label -variable [namespace current]::flag($name) \
            -command [list ::morvane::view::actions::Invoke $action]
        pack .bar.$name -side left -padx 4
    }
    ttk::checkbutton .bar.wrap -text "Wrap" -variable [namespace current]::flag(wrap) \
        -command [list ::morvane::view::actions::Invoke wrap]
    ttk::checkbutton .bar.chars -text "Mark characters" \
        -variable [namespace current]::flag(chars) -command [list ::morvane::view::actions::Invoke chars]
    pack .bar.wrap .bar.chars -side right -padx 4

    ttk::frame .notice -padding {6 3} -style Notice.TFrame
    ttk::style configure Notice.TFrame -background #fff3c4
    ttk::style configure Notice.TLabel -background #fff3c4
    ttk::label .notice.text -style Notice.TLabel
    ttk::button .notice.reload -text "Reload" -command [list ::morvane::view::actions::Invoke reload]
    ttk::button .notice.dismiss -text "Dismiss" -command {pack forget .notice}
    pack .notice.text -side left
    pack .notice.dismiss .notice.reload -side right -padx {4 0}

    panes::Build
    search::Build
    folders::Build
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
    pack forget .bar .notice .panes .find .folders .empty
    switch -- $mode {
        empty {pack .empty -side top -fill both -expand 1}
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
    UpdateTitle
}

# Sets the window title: the names shown, an asterisk on each side with unsaved changes.
proc ::morvane::view::UpdateTitle {} {
    variable state
    switch -- $state(mode) {
        file {
            set names [lmap side {1 2} {
                set name $model::name($side)
                expr {$model::modified($side) ? "*$name" : $name}
            }]
            set title "[lindex $names 0] \u2194 [lindex $names 1]"
            if {$state(output) ne ""} {
                append title "  \u2192 $state(output)"
            }
        }
        folders {
            set title [join $folders::state(dirs) " \u2194 "]
        }
        default {set title ""}
    }
    wm title . [expr {$title eq "" ? "morvane-view" : "morvane-view: $title"}]
}

# Compares the sides again under the current options and fills the panes, keeping the view
# where it was. Reports a failed comparison and returns 0; returns 1 on success.
proc ::morvane::view::Refresh {} {
    if {[catch {model::Compare [CompareOptions]} message]} {
        ReportError "Cannot compare $model::name(1) and $model::name(2): $message"
        return 0
    }
    panes::Fill 1
    Summarise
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
    if {[catch {
        model::Load 1 $name1 $state(encoding) $state(translation) $present1
        model::Load 2 $name2 $state(encoding) $state(translation) $present2
    } message]} {
        ReportError $message
        return 0
    }
    edit::Forget
    if {$state(mode) ne "file"} {
        ShowMode file
    }
    if {![Refresh]} {
        return 0
    }
    panes::ScrollAll 1.0
    UpdateTitle
    return 1
}

# Opens the two names: two folders in the folder view, else two files (a folder and a file:
# the file of the same name in that folder). Returns 1 when opened, 0 after reporting why not.
proc ::morvane::view::OpenNames {name1 name2} {
    variable state
    set folder1 [file isdirectory [::morvane::tools::plainPath $name1]]
    set folder2 [file isdirectory [::morvane::tools::plainPath $name2]]
    if {$folder1 && $folder2} {
        if {$state(output) ne ""} {
            ReportError "Cannot save two folders into $state(output): -o needs two files."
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
        return
    }
    GoToChange $target
}

# Makes change index the current one and shows it.
proc ::morvane::view::GoToChange {index} {
    variable state
    panes::SetCurrent $index
    SetStatus "Change [expr {$index + 1}] of [llength $model::changes].  $state(summary)"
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

# Asks for two files or folders and opens them.
proc ::morvane::view::OpenDialog {} {
    variable state
    if {[winfo exists .open]} {
        wm deiconify .open
        raise .open
        return
    }
    set state(ask1) [lindex $state(names) 0]
    set state(ask2) [lindex $state(names) 1]
    toplevel .open
    wm title .open "Open two files or folders"
    wm transient .open .
    foreach side {1 2} label {"Left:" "Right:"} {
        ttk::label .open.label$side -text $label
        ttk::entry .open.entry$side -width 50 -textvariable [namespace current]::state(ask$side)
        ttk::button .open.file$side -text "File\u2026" \
            -command [namespace code [list Browse $side file]]
        ttk::button .open.folder$side -text "Folder\u2026" \
            -command [namespace code [list Browse $side folder]]
        grid .open.label$side .open.entry$side .open.file$side .open.folder$side \
            -padx 4 -pady 4 -sticky ew
    }
    ttk::frame .open.buttons
    ttk::button .open.buttons.ok -text "Compare" -default active -command [namespace code OpenAsked]
    ttk::button .open.buttons.cancel -text "Cancel" -command {destroy .open}
    pack .open.buttons.cancel .open.buttons.ok -side right -padx 4
    grid .open.buttons - - - -sticky e -pady 6
    grid columnconfigure .open 1 -weight 1
    bind .open <Return> [namespace code OpenAsked]
    bind .open <Escape> {destroy .open; break}
    focus .open.entry1
}

# Lets the user pick a file or folder (kind) for side of the open dialog.
proc ::morvane::view::Browse {side kind} {
    variable state
    set initial [file dirname [::morvane::tools::plainPath [expr {$state(ask$side) ne "" ? \
        $state(ask$side) : [pwd]/x}]]]
    if {$kind eq "file"} {
        set chosen [tk_getOpenFile -parent .open -initialdir $initial]
    } else {
        set chosen [tk_chooseDirectory -parent .open -initialdir $initial -mustexist 1]
    }
    if {$chosen ne ""} {
        set state(ask$side) $chosen
    }
}

# Opens what the open dialog names, after asking about unsaved changes.
proc ::morvane::view::OpenAsked {} {
    variable state
    if {$state(ask1) eq "" || $state(ask2) eq ""} {
        bell
        return
    }
    if {$state(mode) eq "file" && ![edit::ConfirmClose "opening other files"]} {
        return
    }
    destroy .open
    set state(names) [list $state(ask1) $state(ask2)]
    OpenNames $state(ask1) $state(ask2)
}

# Returns the version line.
proc ::morvane::view::Version {} {
    if {[catch {package require Morvane} version]} {
        set version "(package not found: $version)"
    }
    return "morvane-view, Morvane $version"
}

# Shows the version and where the settings are kept.
proc ::morvane::view::ShowAbout {} {
    tk_messageBox -parent . -icon info -title "About morvane-view" -message [Version] \
        -detail "Settings: [settings::File]"
}

# Quits after asking about unsaved changes; remembers the window size. With an output file,
# the exit status says whether it was saved.
proc ::morvane::view::Quit {} {
    variable state
    if {$state(mode) eq "file" && ![edit::ConfirmClose quitting]} {
        return
    }
    set settings [settings::Load]
    if {[regexp {^(\d+x\d+)} [wm geometry .] -> size] && [wm state .] eq "normal"} {
        dict set settings geometry $size
    }
    settings::Save $settings
    exit [expr {$state(output) ne "" && !$state(outputSaved) ? 1 : 0}]
}

# Runs the program on argv without entering the event loop; returns "open" when the window
# is open, or else the exit status.
proc ::morvane::view::Main {argv} {
    variable usage
    variable state
    variable flag
    if {[catch {ParseArguments $argv} outcome]} {
        puts stderr "morvane-view: $outcome"
        return 2
    }
    switch -- $outcome {
        help {
            puts $usage
            return 0
        }
        version {
            puts [Version]
            return 0
        }
    }
    if {[catch {package require Tk} message]} {
        puts stderr "morvane-view: cannot start Tk: $message"
        return 2
    }
    if {[catch {package require Morvane} message]} {
        wm withdraw .
        ReportError "Cannot load the Morvane package: $message"
        return 2
    }
    BuildWindow
    set state(outputSaved) 0
    if {[llength $state(names)] == 0} {
        ShowMode empty
        OpenDialog
        return open
    }
    if {![OpenNames {*}$state(names)]} {
        wm withdraw .
        return 2
    }
    if {$flag(wrap)} {
        panes::ApplyWrap
    }
    return open
}
