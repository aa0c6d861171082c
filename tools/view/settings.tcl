# What the viewer remembers between runs: the window size, in view.conf of the user's
# configuration folder ($XDG_CONFIG_HOME/morvane, or ~/.config/morvane). The file is a Tcl
# dict read as data, never run.

namespace eval ::morvane::view::settings {
    variable defaults {geometry 1200x720}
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
    return [file join $folder morvane view.conf]
}

# Returns the settings: the defaults, with what the file holds in place of them when valid.
proc ::morvane::view::settings::Load {} {
    variable defaults
    set settings $defaults
    set path [File]
    if {$path eq "" || [catch {
        set channel [open $path r]
        set text [read $channel 65536]
        close $channel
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
    return $settings
}

# Writes the settings; a folder or file that cannot be written is passed over, since the
# settings are only a convenience.
proc ::morvane::view::settings::Save {settings} {
    set path [File]
    if {$path eq ""} {
        return
    }
    catch {
        file mkdir [file dirname $path]
        set channel [open $path w]
        dict for {key value} $settings {
            puts $channel [list $key $value]
        }
        close $channel
    }
}
