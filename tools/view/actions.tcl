# Every action of the viewer, once: its menu, label, keys and procedure. The menu bar, the
# key bindings and the help window are all made from this table, so a menu entry, a button
# and a key always call the same procedure.

namespace eval ::morvane::view::actions {
    # name menu label keys command variable: keys is a list of {event shown-as} pairs; an
    # action with a variable is a checkbox of that flag. A name "-" is a separator.
    variable table {
        open        File "Open\u2026"                {{<Control-o> Ctrl+O}}
                    ::morvane::view::OpenDialog {}
        reload      File "Reload"                    {{<F5> F5}}
                    ::morvane::view::edit::Reload {}
        -           File {} {} {} {}
        save        File "Save"                      {{<Control-s> Ctrl+S}}
                    ::morvane::view::edit::SaveModified {}
        saveLeft    File "Save left"                 {}
                    {::morvane::view::edit::Save 1} {}
        saveRight   File "Save right"                {}
                    {::morvane::view::edit::Save 2} {}
        saveLeftAs  File "Save left as\u2026"        {}
                    {::morvane::view::edit::SaveAs 1} {}
        saveRightAs File "Save right as\u2026"       {}
                    {::morvane::view::edit::SaveAs 2} {}
        savePatch   File "Save patch\u2026"          {{<Control-P> Ctrl+Shift+P}}
                    ::morvane::view::edit::SavePatch {}
        -           File {} {} {} {}
        folders     File "Back to the folder list"   {{<Escape> Escape}}
                    ::morvane::view::BackToFolders {}
        quit        File "Quit"                      {{<Control-q> Ctrl+Q} {<KeyPress-q> q}
                                                      {<Escape> Escape}}
                    ::morvane::view::Quit {}
        undo        Edit "Undo"                      {{<Control-z> Ctrl+Z}}
                    ::morvane::view::edit::Undo {}
        redo        Edit "Redo"                      {{<Control-y> Ctrl+Y} {<Control-Z> Ctrl+Shift+Z}}
                    ::morvane::view::edit::Redo {}
        -           Edit {} {} {} {}
        copyRight   Edit "Copy change to the right"  {{<Alt-Right> Alt+Right}}
                    {::morvane::view::edit::CopyChange 1} {}
        copyLeft    Edit "Copy change to the left"   {{<Alt-Left> Alt+Left}}
                    {::morvane::view::edit::CopyChange 2} {}
        -           Edit {} {} {} {}
        find        Edit "Find\u2026"                {{<Control-f> Ctrl+F} {<KeyPress-slash> /}}
                    ::morvane::view::search::Show {}
        findNext    Edit "Find next"                 {{<F3> F3}}
                    {::morvane::view::search::Step 1} {}
        findPrev    Edit "Find previous"             {{<Shift-F3> Shift+F3}}
                    {::morvane::view::search::Step -1} {}
        ignoreSpace View "Ignore changes in the amount of space (-b)" {}
                    ::morvane::view::Refresh b
        ignoreAll   View "Ignore all space (-w)"     {}
                    ::morvane::view::Refresh w
        ignoreCase  View "Ignore case (-i)"          {}
                    ::morvane::view::Refresh i
        noEmpty     View "Empty lines do not anchor matches (-noempty)" {}
                    ::morvane::view::Refresh noempty
        readable    View "Place changes where people put them" {}
                    ::morvane::view::SwitchPlacement readable
        minimal     View "Fewest changes in large files"  {}
                    ::morvane::view::SwitchPlacement minimal
        -           View {} {} {} {}
        chars       View "Mark changed characters, not words" {}
                    ::morvane::view::panes::Rehighlight chars
        code        View "Split words as in code"     {}
                    ::morvane::view::ChooseCode code
        wrap        View "Wrap long lines"           {{<Control-w> Ctrl+W}}
                    ::morvane::view::panes::ApplyWrap wrap
        fold        View "Fold unchanged lines"      {{<F7> F7}}
                    ::morvane::view::panes::SwitchFold fold
        -           View {} {} {} {}
        spaces      View "Show white space"          {}
                    ::morvane::view::theme::ShowSpaces spaces
        dark        View "Dark theme"                {}
                    ::morvane::view::theme::Switch dark
        zoomIn      View "Larger text"               {{<Control-plus> Ctrl+Plus} {<Control-equal> Ctrl+=}
                                                      {<Control-KP_Add> Ctrl+KeypadPlus}}
                    {::morvane::view::theme::ZoomStep 1} {}
        zoomOut     View "Smaller text"              {{<Control-minus> Ctrl+Minus}
                                                      {<Control-KP_Subtract> Ctrl+KeypadMinus}}
                    {::morvane::view::theme::ZoomStep -1} {}
        zoomReset   View "Normal text size"          {{<Control-Key-0> Ctrl+0}}
                    {::morvane::view::theme::ZoomStep 0} {}
        next        Go   "Next change"               {{<Alt-Down> Alt+Down} {<F8> F8}
                                                      {<Control-Down> Ctrl+Down} {<KeyPress-n> n}}
                    {::morvane::view::Step 1} {}
        previous    Go   "Previous change"           {{<Alt-Up> Alt+Up} {<Shift-F8> Shift+F8}
                                                      {<Control-Up> Ctrl+Up} {<KeyPress-p> p}}
                    {::morvane::view::Step -1} {}
        otherEnd    Go   "Other end of the moved block" {{<Control-m> Ctrl+M}}
                    ::morvane::view::moves::OtherEnd {}
        goToLine    Go   "Go to line\u2026"          {{<Control-g> Ctrl+G}}
                    ::morvane::view::search::GoToLineDialog {}
        help        Help "Keys and mouse"            {{<F1> F1} {<KeyPress-question> ?}}
                    ::morvane::view::actions::ShowHelp {}
        about       Help "About morvane-view"        {}
                    ::morvane::view::ShowAbout {}
    }
    # The actions of the three-way merge view (morvane-view --merge), in the same form.
    variable mergeTable {
        mergeSave   File "Save the result"           {{<Control-s> Ctrl+S}}
                    ::morvane::view::merge::Save {}
        mergeQuit   File "Quit"                      {{<Control-q> Ctrl+Q}}
                    ::morvane::view::merge::Quit {}
        mergeUndo   Edit "Undo"                      {{<Control-z> Ctrl+Z}}
                    ::morvane::view::merge::Undo {}
        mergeRedo   Edit "Redo"                      {{<Control-y> Ctrl+Y} {<Control-Z> Ctrl+Shift+Z}}
                    ::morvane::view::merge::Redo {}
        takeOurs    Merge "Take ours"                {{<Control-Key-1> Ctrl+1}}
                    {::morvane::view::merge::Take 1} {}
        takeTheirs  Merge "Take theirs"              {{<Control-Key-2> Ctrl+2}}
                    {::morvane::view::merge::Take 2} {}
        takeOursTheirs Merge "Take both, ours first" {{<Control-Key-3> Ctrl+3}}
                    {::morvane::view::merge::Take 12} {}
        takeTheirsOurs Merge "Take both, theirs first" {{<Control-Key-4> Ctrl+4}}
                    {::morvane::view::merge::Take 21} {}
        advance     Merge "Go on to the next conflict after a take" {}
                    ::morvane::view::merge::SaveAdvance advanceAfterTake
        nextConflict Go "Next conflict"              {{<Alt-Down> Alt+Down} {<F8> F8}
                                                      {<Control-Down> Ctrl+Down}}
                    {::morvane::view::merge::GoToConflict 1} {}
        prevConflict Go "Previous conflict"          {{<Alt-Up> Alt+Up} {<Shift-F8> Shift+F8}
                                                      {<Control-Up> Ctrl+Up}}
                    {::morvane::view::merge::GoToConflict -1} {}
        showBase    View "Show the base"             {{<F4> F4}}
                    ::morvane::view::merge::ShowBase base
        mergeSpaces View "Show white space"          {}
                    ::morvane::view::theme::ShowSpaces spaces
        mergeDark   View "Dark theme"                {}
                    ::morvane::view::theme::Switch dark
        mergeZoomIn View "Larger text"               {{<Control-plus> Ctrl+Plus} {<Control-equal> Ctrl+=}
                                                      {<Control-KP_Add> Ctrl+KeypadPlus}}
                    {::morvane::view::theme::ZoomStep 1} {}
        mergeZoomOut View "Smaller text"             {{<Control-minus> Ctrl+Minus}
                                                      {<Control-KP_Subtract> Ctrl+KeypadMinus}}
                    {::morvane::view::theme::ZoomStep -1} {}
        mergeZoomReset View "Normal text size"       {{<Control-Key-0> Ctrl+0}}
                    {::morvane::view::theme::ZoomStep 0} {}
        mergeHelp   Help "Keys and mouse"            {{<F1> F1}}
                    {::morvane::view::actions::ShowHelp mergeTable} {}
    }
    # The lines on the mouse at the end of each table's help.
    variable mouse {
        table {
Mouse
  click on the change map     go to the change there (or that place)
  wheel over any pane         scroll both panes
  double-click in the folder list, or Enter     open the pair

Escape goes back to the folder list from a pair opened there, and quits elsewhere; in a pane
it only drops the selection and closes the find bar (Ctrl+Q quits from there).
In the find field, Enter finds the next hit, Shift+Enter the previous one, Escape closes it.
}
        mergeTable {
Mouse
  click on the change map     scroll the panes to that place
  wheel over any pane         scroll the three panes together

The result can be edited like any text. Taking a side replaces the current conflict with its
lines; Ctrl+Z takes that back in one step, as it does a run of typing.
}
    }
    # Where each action applies: file (two files shown), binary (two binary files), folders
    # (the folder list); one not named here applies everywhere.
    variable scope {
        saveLeft file saveRight file saveLeftAs file saveRightAs file
        savePatch file save file undo file redo file copyRight file copyLeft file find file
        findNext file findPrev file next file previous file goToLine file fold file
        folders {file binary}
    }
}

# Returns the rows of the table tableName as dicts: name menu label keys command variable.
proc ::morvane::view::actions::Rows {{tableName table}} {
    variable $tableName
    lmap {name menu label keys command variable} [set $tableName] {
        dict create name $name menu $menu label $label keys $keys command $command \
            variable $variable
    }
}

# Runs the action name, when it applies to what the window shows.
proc ::morvane::view::actions::Invoke {name} {
    variable scope
    variable commands
    set mode $::morvane::view::state(mode)
    if {[dict exists $scope $name] && $mode ni [dict get $scope $name]} {
        bell
        return
    }
    uplevel #0 [dict get $commands $name]
}

# Enables the menu entries of the actions that apply in mode (empty, file or folders).
proc ::morvane::view::actions::UpdateMenus {mode} {
    variable scope
    foreach row [Rows] {
        dict with row {}
        if {$name eq "-"} {
            continue
        }
        set state [expr {![dict exists $scope $name] || $mode in [dict get $scope $name] ? \
            "normal" : "disabled"}]
        if {$name eq "folders" && !$::morvane::view::state(fromFolders)} {
            set state disabled
        }
        .menubar.[string tolower $menu] entryconfigure $label -state $state
    }
}

# Runs the action name for a key pressed in widget; returns 1 when it did, 0 when the key is
# left to the widget: plain keys to entry fields and to the panes, which are edited by typing
# (their commands all have keys with a modifier).
proc ::morvane::view::actions::Key {name widget event} {
    if {[string match <KeyPress-*> $event] || $event eq "<Escape>"} {
        if {[winfo exists $widget] && [winfo class $widget] in {Entry TEntry Spinbox TSpinbox TCombobox}} {
            return 0
        }
    }
    if {[winfo exists $widget] && [winfo class $widget] eq "Text"
            && [$widget cget -state] eq "normal"} {
        if {[string match <KeyPress-*> $event]} {
            return 0
        }
        # In a pane, where the user types, Escape neither quits nor leaves the pair: it only
        # drops the selection and closes the find bar.
        if {$event eq "<Escape>" && $::morvane::view::state(mode) eq "file"} {
            $widget tag remove sel 1.0 end
            if {[winfo ismapped .find]} {
                ::morvane::view::search::Hide
                focus $widget
            }
            return 1
        }
    }
    # Escape leaves a pair opened from the folder list, and quits elsewhere.
    if {$name eq "folders" && !($::morvane::view::state(mode) in {file binary} \
            && $::morvane::view::state(fromFolders))} {
        set name quit
    }
    Invoke $name
    return 1
}

# Builds the menu bar and binds the keys of every action: on the window, and on the bind tag
# ViewKeys that the panes have before their class; the menus are those of tableName, in order.
proc ::morvane::view::actions::Build {{tableName table}} {
    variable commands
    set commands [dict create]
    menu .menubar -tearoff 0
    set menus {}
    foreach row [Rows $tableName] {
        if {[dict get $row menu] ni $menus} {
            lappend menus [dict get $row menu]
        }
    }
    foreach menu $menus {
        menu .menubar.[string tolower $menu] -tearoff 0
        .menubar add cascade -label $menu -menu .menubar.[string tolower $menu] \
            -underline 0
    }
    set bound {}
    foreach row [Rows $tableName] {
        dict with row {}
        set widget .menubar.[string tolower $menu]
        if {$name eq "-"} {
            $widget add separator
            continue
        }
        dict set commands $name $command
        set shown [lmap key $keys {lindex $key 1}]
        set accelerator [join $shown ", "]
        set invoke [namespace code [list Invoke $name]]
        if {$variable ne ""} {
            $widget add checkbutton -label $label -accelerator $accelerator -command $invoke \
                -variable ::morvane::view::flag($variable)
        } else {
            $widget add command -label $label -accelerator $accelerator -command $invoke
        }
        foreach key $keys {
            set event [lindex $key 0]
            if {$event in $bound} {
                continue
            }
            lappend bound $event
            set script [namespace code [list Key $name %W $event]]
            if {$variable ne ""} {
                # A key of a checkbox turns it over, as a click does.
                set script "set ::morvane::view::flag($variable)\
                    \[expr {!\$::morvane::view::flag($variable)}\]; $script"
            }
            bind . $event $script
            # In the panes the keys go first, so that the text's own bindings (Ctrl+F moves
            # the cursor, for one) do not also act on them; a key left to the pane types.
            bind ViewKeys $event "if {!\[$script\]} continue; break"
        }
    }
    . configure -menu .menubar
}

# Returns the help text of tableName: every action with its keys, by menu, and the mouse.
proc ::morvane::view::actions::HelpText {{tableName table}} {
    variable mouse
    set text ""
    set last ""
    set rows [lmap row [Rows $tableName] {
        if {[dict get $row name] eq "-"} {
            continue
        }
        dict set row shown [join [lmap key [dict get $row keys] {lindex $key 1}] ", "]
    }]
    # The names in one column, after the longest list of keys.
    set width [tcl::mathfunc::max 0 {*}[lmap row $rows {string length [dict get $row shown]}]]
    foreach row $rows {
        dict with row {}
        if {$menu ne $last} {
            append text [expr {$last eq "" ? "" : "\n"}] "$menu\n"
            set last $menu
        }
        append text [format "  %-*s  %s\n" $width $shown $label]
    }
    append text [dict get $mouse $tableName]
    return $text
}

# Shows the help window of tableName.
proc ::morvane::view::actions::ShowHelp {{tableName table}} {
    if {[winfo exists .help]} {
        wm deiconify .help
        raise .help
        return
    }
    toplevel .help
    wm title .help "morvane-view: keys and mouse"
    set text [HelpText $tableName]
    # As wide as the longest line, so that no line wraps.
    set width [tcl::mathfunc::max 80 {*}[lmap line [split $text \n] {string length $line}]]
    text .help.text -font TkFixedFont -width $width -height 40 -borderwidth 0 -padx 10 \
        -pady 8 -yscrollcommand {.help.sy set}
    ttk::scrollbar .help.sy -command {.help.text yview}
    ttk::button .help.close -text Close -command {destroy .help}
    .help.text insert end $text
    .help.text configure -state disabled
    grid .help.text .help.sy -sticky nsew
    grid .help.close - -pady 6
    grid columnconfigure .help 0 -weight 1
    grid rowconfigure .help 0 -weight 1
    bind .help <Escape> {destroy .help; break}
    focus .help.close
}
