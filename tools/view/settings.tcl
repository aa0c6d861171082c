# What the viewer remembers between runs: the window size, the theme, the text size, the
# switches of going on after a take and of folding unchanged lines, and the placement and
# search of the two-pane view's comparisons, in view.conf of the
# user's configuration folder ($XDG_CONFIG_HOME/morvane, or ~/.config/morvane). The file is a
# Tcl dict read as data, never run.

namespace eval ::morvane::view::settings {
    # The geometry "" is the window's default size, scaled to the screen.
    variable defaults {geometry {} advanceAfterTake 0 theme light zoom 0 fold 0
        placement readable search minimal}
    # The settings that are switches: only 0 or 1 is taken from the file.
    variable switches {advanceAfterTake fold}
    # The settings that name one of a few values: only those are taken from the file.
    variable choices {theme {light dark} placement {standard readable} search {standard minimal}}
}

# Returns the file of the settings, or "" when there is no home folder.
proc ::morvane::view::settings::File {} {
    if {[info exists ::env(XDG_CONFIG_HOME)] && \
            [file pathtype $::env(XDG_CONFIG_HOME)] eq "absolute" && \
            [string index $::env(XDG_CONFIG_HOME) 0] ne "~"} {
        set folder $::env(XDG_CONFIG_HOME)
    } elseif {[info exists ::env(HOME)] && [file pathtype $::env(HOME)] eq "absolute"} {
        set folder [file join $::env(HOME) .config]
    } else {
        return ""
    }
    # The environment was decoded at the start; file names may be bytes by now.
    if {$::morvane::view::state(byteNames)} {
        set folder [::morvane::tools::encode [::morvane::view::TextEncoding] $folder]
    }
    return [file join $folder morvane view.conf]
}

# Returns the settings: the defaults, with what the file holds in place of them when valid.
proc ::morvane::view::settings::Load {} {
    variable defaults
    variable switches
    variable choices
    set settings $defaults
    set path [File]
    # Only a regular file is read: a FIFO or a device there would hold the start. NONBLOCK
    # keeps the open from waiting should one take the file's place meanwhile.
    if {$path eq "" || ![file isfile $path] || [catch {
        set channel [open $path {RDONLY NONBLOCK}]
        try {
            fconfigure $channel -blocking 0 -encoding utf-8
            set text [read $channel 65536]
        } finally {
            close $channel
        }
    }]} {
        return $settings
    }
    if {[catch {dict size $text}]} {
        return $settings
    }
    if {[dict exists $text geometry] && [regexp {^[1-9][0-9]{1,4}x[1-9][0-9]{1,4}$} \
            [dict get $text geometry]]} {
        dict set settings geometry [dict get $text geometry]
    }
    dict for {name values} $choices {
        if {[dict exists $text $name] && [dict get $text $name] in $values} {
            dict set settings $name [dict get $text $name]
        }
    }
    if {[dict exists $text zoom] && [string is integer -strict [dict get $text zoom]]
            && abs([dict get $text zoom]) <= 40} {
        dict set settings zoom [dict get $text zoom]
    }
    foreach name $switches {
        if {[dict exists $text $name] && [dict get $text $name] in {0 1}} {
            dict set settings $name [dict get $text $name]
        }
    }
    return $settings
}

# Writes the settings, through a new file renamed over the old one; a folder or file that
# cannot be written is passed over, since the settings are only a convenience, and so is
# anything there that is not a regular file.
proc ::morvane::view::settings::Save {settings} {
    set path [File]
    if {$path eq "" || ([file exists $path] && ![file isfile $path])} {
        return
    }
    set text ""
    dict for {key value} $settings {
        append text [list $key $value] \n
    }
    catch {
        file mkdir [file dirname $path]
        ::morvane::tools::saveFile $path [::morvane::tools::encode utf-8 $text]
    }
}

# Remembers the size of the window, unless it is maximised or iconified.
proc ::morvane::view::settings::SaveWindowSize {} {
    if {[regexp {^(\d+x\d+)} [wm geometry .] -> size] && [wm state .] eq "normal"} {
        Set geometry $size
    }
}

# Sets one setting in the file, keeping the others as they are there.
proc ::morvane::view::settings::Set {name value} {
    Save [dict replace [Load] $name $value]
}
