# Reading and writing the viewer's files. Every name goes through ::morvane::tools::plainPath
# (of the tools' shared library) before it reaches open, file or glob, so that a name such as
# "|cmd" or "~user" is always a file in the current folder and never a command or a home.

namespace eval ::morvane::view::files {}

# Raised for a file that cannot be read or written; message is one line for the user.
proc ::morvane::view::files::Fail {message} {
    return -code error -errorcode {MORVANE VIEW} $message
}

# Returns the reason of the last failed file operation, from errorCode when it is a POSIX one,
# in lower case to follow "Cannot read NAME:".
proc ::morvane::view::files::Reason {message} {
    set reason [::morvane::tools::posixReason $::errorCode $message]
    return [string tolower [string index $reason 0]][string range $reason 1 end]
}

# Returns the line end that text (bytes) uses first: lf, crlf or cr; lf when it has none.
proc ::morvane::view::files::FirstLineEnd {bytes} {
    set newline [string first \n $bytes]
    set return [string first \r $bytes]
    if {$return >= 0 && ($newline < 0 || $return < $newline)} {
        return [expr {$return + 1 == $newline ? "crlf" : "cr"}]
    }
    return lf
}

# Number of bytes at the start of a file in which its line end is looked for.
set ::morvane::view::files::headSize 65536

# Reads the file name as lines, decoded with encoding and split under translation (the words
# of fconfigure; empty for the defaults), exactly as Morvane::diffFiles numbers them. Returns a
# dict: lines; eol, the line end to write back (lf, crlf or cr; under the default translation
# the first line end of the file); finalEnd, 1 when the last line has a line end; encoding;
# stamp, what tells a later change on disk; regular, 0 when Morvane::diffFiles must not read
# the file again (a pipe, or a translation under which the lines are split here). Under cr and
# crlf a line may hold an LF character; it is shown as U+240A and written back as LF. A regular
# file is decoded by its channel, several times faster than decoding its bytes in a script.
proc ::morvane::view::files::ReadLines {name encoding translation} {
    variable headSize
    set path [::morvane::tools::plainPath $name]
    if {[file isdirectory $path]} {
        Fail "Cannot read $name: it is a directory."
    }
    set mode [lindex $translation 0]
    if {$mode eq ""} {
        set mode auto
    }
    if {$mode eq "binary"} {
        set encoding iso8859-1
        set mode lf
    } elseif {$encoding eq ""} {
        set encoding [encoding system]
    }
    if {$mode ni {auto lf crlf cr}} {
        Fail "Cannot read $name: unknown translation $mode."
    }
    set regular [file isfile $path]
    if {[catch {::morvane::tools::openInput $path} channel]} {
        Fail "Cannot read $name: [Lower [ReasonOf $path $channel]]."
    }
    try {
        set head [read $channel $headSize]
        if {$regular && $mode in {auto lf} && ![catch {seek $channel 0}]} {
            fconfigure $channel -encoding $encoding -translation $mode \
                {*}$::morvane::tools::lenientProfile
            set text [read $channel]
        } else {
            # Under cr and crlf only CR or CR LF ends a line, and an LF stays in its line.
            set regular 0
            set text [string map [dict get {
                auto {\r\n \n \r \n}  lf {}  crlf {\r\n \n \n \u240a}  cr {\r \n \n \u240a}
            } $mode] [::morvane::tools::decode $encoding $head[read $channel]]]
        }
    } on error message {
        Fail "Cannot read $name: [Lower $message]."
    } finally {
        close $channel
    }
    set eol [expr {$mode eq "auto" ? [FirstLineEnd $head] : $mode}]
    set lines [split $text \n]
    set finalEnd 0
    if {[lindex $lines end] eq ""} {
        set lines [lrange $lines 0 end-1]
        set finalEnd [expr {[llength $lines] > 0}]
    }
    return [dict create lines $lines eol $eol finalEnd $finalEnd encoding $encoding \
        stamp [Stamp $name] regular $regular]
}

# Returns message with its first letter in lower case, to follow "Cannot read NAME:".
proc ::morvane::view::files::Lower {message} {
    return [string tolower [string index $message 0]][string range $message 1 end]
}

# Returns the reason in a message "path: Reason" of the tools' library.
proc ::morvane::view::files::ReasonOf {path message} {
    if {[string first "$path: " $message] == 0} {
        return [string range $message [string length "$path: "] end]
    }
    return $message
}

# Returns what tells that the file name changed: its modification time and size, or empty
# when it does not exist.
proc ::morvane::view::files::Stamp {name} {
    if {[catch {file stat [::morvane::tools::plainPath $name] info}]} {
        return {}
    }
    return [list $info(mtime) $info(size) $info(ino)]
}

# Writes lines to the file name, encoded with encoding, each line ended by eol (lf, crlf or cr)
# and the last one only when finalEnd is 1. Fails with the name and the reason.
proc ::morvane::view::files::WriteLines {name lines encoding eol finalEnd} {
    set end [dict get {lf \n crlf \r\n cr \r} $eol]
    set text [join $lines \n]
    if {$eol ne "lf"} {
        set text [string map [list \n $end \u240a \n] $text]
    }
    if {$finalEnd && [llength $lines]} {
        append text $end
    }
    if {[catch {open [::morvane::tools::plainPath $name] wb} channel]} {
        Fail "Cannot write $name: [Reason $channel]."
    }
    if {[catch {
        puts -nonewline $channel [encoding convertto $encoding $text]
        close $channel
    } message]} {
        set reason [Reason $message]
        catch {close $channel}
        Fail "Cannot write $name: $reason."
    }
}
