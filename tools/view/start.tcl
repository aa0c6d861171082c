# Starting the viewer: the command line, its usage text, the version, and the dialog that asks
# for two files or folders when none are given.

namespace eval ::morvane::view {
    # The text of --help around the options, which come from optionTable (in morvane-view).
    variable usageHead {Usage: morvane-view ?options? ?file1 file2?
       morvane-view ?options? folder1 folder2
       morvane-view ?options? local remote -o merged
       morvane-view --merge base ours theirs ?-o merged?
Shows two text files side by side with their differences, and lets you copy changes from one
side to the other and save either side or a patch. Given two folders, lists the files that
differ, were added or were removed (recursively) and opens a pair. A file and a folder compare
the file with the file of the same name in the folder. Without files, asks for them.

}
    variable usageTail {Both panes can be edited by typing; commands have Ctrl, Alt or function keys (plain keys
such as n, q and / act only where no pane has the focus).
Keys (F1 or ? in the window lists them all):
  Alt+Down, Alt+Up  next, previous change after the top of the view (also F8, Shift+F8,
                Ctrl+Down, Ctrl+Up, n, p)
  Alt+Right     copy the current change to the right    Alt+Left  ... to the left
  Ctrl+Z        undo            Ctrl+Y, Ctrl+Shift+Z   redo
  Ctrl+S        save the changed sides                 Ctrl+Shift+P  save a patch
  Ctrl+F, /     find            F3, Shift+F3           next, previous hit
  Ctrl+G        go to line      F5                     reload (compare folders again)
  Ctrl+W        wrap lines      Ctrl+O                 open
  Escape        back to the folder list, or quit       q, Ctrl+Q  quit
A file changed on disk is noticed when the window gets the focus (F5 reads it again). The
window size is remembered in $XDG_CONFIG_HOME/morvane/view.conf (~/.config/morvane/).

With git:
  git config --global difftool.morvane-view.cmd 'morvane-view "$LOCAL" "$REMOTE"'
  git difftool --dir-diff -t morvane-view
  git config --global mergetool.morvane-view.cmd 'morvane-view "$LOCAL" "$REMOTE" -o "$MERGED"'
  git config --global mergetool.morvane-view.trustExitCode true
  git mergetool -t morvane-view
  git config --global mergetool.morvane.cmd \
      'morvane-view --merge "$BASE" "$LOCAL" "$REMOTE" -o "$MERGED"'
  git config --global mergetool.morvane.trustExitCode true
  git mergetool -t morvane}

    # The parser's lookups, made from optionTable: the option words without a value, each to
    # the flag it turns on or the fixed option that goes to every comparison; those that take
    # a value; and those that choose how the changes are found and placed, given as
    # --name=value or --name value, each to {setting values}.
    variable flagOptions [dict create]
    variable valueOptions {}
    variable choiceOptions [dict create]
    foreach entry [::morvane::tools::optionWords $optionTable] {
        lassign $entry word kind - handler
        switch -- [lindex $handler 0] {
            flag {dict set flagOptions $word $handler}
            code {dict set flagOptions $word [list code [expr {$word eq "--code"}]]}
            choice {dict set choiceOptions $word [lrange $handler 1 end]}
            fixed - output {
                if {$kind eq "flag"} {
                    dict set flagOptions $word [list fixed $word]
                } else {
                    lappend valueOptions $word
                }
            }
        }
    }
    unset entry word kind handler
}

# Returns the text of --help, made from the option table.
proc ::morvane::view::Usage {} {
    variable usageHead
    variable usageTail
    variable optionTable
    return "$usageHead[::morvane::tools::optionHelp $optionTable 30]\n\n$usageTail"
}

# Returns {setting value} when word index (a variable of the caller) of argv is one of the
# choiceOptions, moving index past a value given as a word of its own; else "". Fails on a
# missing or bad value.
proc ::morvane::view::ChoiceOption {argv indexName} {
    variable choiceOptions
    upvar 1 $indexName index
    set word [lindex $argv $index]
    set equals [string first = $word]
    set option [expr {$equals < 0 ? $word : [string range $word 0 $equals-1]}]
    if {![dict exists $choiceOptions $option]} {
        return ""
    }
    if {$equals >= 0} {
        set value [string range $word $equals+1 end]
    } elseif {$index + 1 < [llength $argv]} {
        set value [lindex $argv [incr index]]
    } else {
        Fail "option $option needs a value"
    }
    lassign [dict get $choiceOptions $option] setting values
    set value [encoding convertfrom [TextEncoding] $value]
    if {[catch {tcl::prefix match -message $setting $values $value} value]} {
        Fail $value
    }
    return [list $setting $value]
}

# Parses the command line (words as bytes): sets the flags, state(fixedOpts), state(output),
# state(placement) and state(search) (left "" when not given), and state(names), the names as
# bytes and the values of other options decoded. Returns help or version when they were
# asked for, else ok. Fails on a bad command line.
proc ::morvane::view::ParseArguments {argv} {
    variable flagOptions
    variable valueOptions
    variable state
    variable flag
    set state(fixedOpts) {}
    set state(placement) {}
    set state(search) {}
    set state(encodingErrors) lenient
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
        } elseif {[llength [set choice [ChoiceOption $argv i]]]} {
            set state([lindex $choice 0]) [lindex $choice 1]
        } elseif {[dict exists $flagOptions $word]} {
            lassign [dict get $flagOptions $word] kind name
            switch -- $kind {
                flag {set flag($name) 1}
                code {
                    set flag(code) $name
                    set state(codeChosen) 1
                }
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
                default {
                    set value [::morvane::tools::decode [TextEncoding] $value]
                }
            }
            switch -- $word {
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
            Fail "unknown option [::morvane::tools::decode [TextEncoding] $word]\
                (morvane-view --help lists the options)"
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

# Returns the version line.
proc ::morvane::view::Version {} {
    if {[catch {package require Morvane} version]} {
        set version "(package not found: $version)"
    }
    return "morvane-view, Morvane $version"
}

# Asks for two files or folders and opens them.
proc ::morvane::view::OpenDialog {} {
    variable state
    if {[winfo exists .open]} {
        wm deiconify .open
        raise .open
        return
    }
    # The entries show names as text; askNames gives back the bytes of a name shown there.
    set state(askNames) {}
    foreach side {1 2} {
        set state(ask$side) [AskName [lindex $state(names) $side-1]]
    }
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
        [AskedName $state(ask$side)] : [pwd]/x}]]]
    if {$kind eq "file"} {
        set chosen [tk_getOpenFile -parent .open -initialdir $initial]
    } else {
        set chosen [tk_chooseDirectory -parent .open -initialdir $initial -mustexist 1]
    }
    if {$chosen ne ""} {
        set state(ask$side) [AskName $chosen]
    }
}

# Returns the text that shows the file name (bytes) in the open dialog, noting its bytes.
proc ::morvane::view::AskName {name} {
    variable state
    set shown [Shown $name]
    dict set state(askNames) $shown $name
    return $shown
}

# Returns the file name (bytes) that the text of an entry of the open dialog stands for.
proc ::morvane::view::AskedName {text} {
    variable state
    if {[dict exists $state(askNames) $text]} {
        return [dict get $state(askNames) $text]
    }
    return [::morvane::tools::encode [TextEncoding] $text]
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
    set state(names) [list [AskedName $state(ask1)] [AskedName $state(ask2)]]
    OpenNames {*}$state(names)
}

# Runs the program on argv (as Tcl decoded it) without entering the event loop; returns
# "open" when the window is open, or else the exit status.
proc ::morvane::view::Main {argv} {
    variable state
    variable flag
    TextEncoding
    set argv [::morvane::tools::argumentBytes $argv]
    set optionsEnd [lsearch -exact $argv --]
    if {$optionsEnd < 0} {
        set optionsEnd [llength $argv]
    }
    if {"--merge" in [lrange $argv 0 $optionsEnd-1]} {
        return [merge::Main $argv]
    }
    if {[catch {ParseArguments $argv} outcome]} {
        puts stderr "morvane-view: $outcome"
        return 2
    }
    switch -- $outcome {
        help {
            puts [Usage]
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
    ByteFileNames
    BuildWindow
    set state(outputSaved) 0
    # The output file was not read, but a change to it after the start is asked about too.
    set state(outputStamp) [files::Stamp $state(output)]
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
