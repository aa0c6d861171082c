# morvane-tools.tcl: the pieces that the Morvane command-line tools share (morvane-diff,
# morvane-view and their kin), in the namespace ::morvane::tools.
#
# Each tool finds this file beside its own script (after resolving symbolic links to the
# script), sources it, and then calls loadPackage. Nothing here writes to a channel it did not
# open or ends the process: every fault is a Tcl error with a one-line message and an error
# code that starts with MORVANE TOOLS, so that each tool reports it in its own words.
#
# File names. A name given by a user is always a file: plainPath puts ./ in front of a relative
# name, so that Tcl never reads a leading | as a pipeline nor a leading ~ as a home folder.
# argumentBytes and useByteFileNames let a tool handle names that are not valid UTF-8 byte for
# byte: the names become strings of bytes (one character per byte) and the system encoding,
# through which Tcl hands names to the operating system, becomes iso8859-1, which maps every
# such character back to its own byte.

namespace eval ::morvane::tools {
    namespace export addPackageFolder loadPackage plainPath argumentBytes useByteFileNames openInput \
        readInput readBytes posixReason
}

# Puts the package folder pkgdir (absolute, or relative to the install prefix) in front of
# auto_path, where loadPackage looks first.
proc ::morvane::tools::addPackageFolder {prefix pkgdir} {
    variable packageFolder [file join $prefix $pkgdir]
    if {$packageFolder ni $::auto_path} {
        set ::auto_path [linsert $::auto_path 0 $packageFolder]
    }
}

# Loads the Morvane package; returns its version. Fails (error code MORVANE TOOLS PACKAGE)
# when it cannot be loaded.
proc ::morvane::tools::loadPackage {} {
    variable packageFolder
    if {[catch {package require Morvane} result]} {
        set where [expr {[info exists packageFolder] ? " (looked in $packageFolder first)" : ""}]
        return -code error -errorcode {MORVANE TOOLS PACKAGE} \
            "cannot load the Morvane package$where: $result"
    }
    return $result
}

# Returns name as a plain path: a relative name gets ./ in front, so that no name can be read
# as a command pipeline (|cmd) or a user's home folder (~user). The empty name stays empty, so
# that opening it fails as a missing file does.
proc ::morvane::tools::plainPath {name} {
    if {$name eq "" || [string index $name 0] eq "/"} {
        return $name
    }
    return ./$name
}

# Returns the program's arguments (the last count words of its command line) as strings of
# bytes, one character per byte, exactly as the operating system passed them. Tcl decodes
# argv through the system encoding, which cannot give back a name that is not valid in it, so
# the raw words are taken from /proc/self/cmdline when that file exists and agrees with argv;
# elsewhere each word of argv is encoded back through the system encoding.
proc ::morvane::tools::argumentBytes {argv} {
    set count [llength $argv]
    set system [encoding system]
    set fallback [lmap word $argv {encoding convertto $system $word}]
    if {[catch {
        set channel [open /proc/self/cmdline rb]
        try {
            set raw [read $channel]
        } finally {
            close $channel
        }
    }]} {
        return $fallback
    }
    # Every word ends with a NUL byte.
    set words [lrange [split $raw \0] end-$count end-1]
    if {$count == 0} {
        return {}
    }
    if {[llength $words] != $count} {
        return $fallback
    }
    foreach word $words decoded $argv {
        if {[encoding convertfrom $system $word] ne $decoded} {
            return $fallback
        }
    }
    return $words
}

# Makes Tcl hand file names to the operating system byte for byte: afterwards a file name is a
# string of bytes, as argumentBytes gives them and as glob returns them. Call it after the
# package is loaded, since folder names found before would be read in the new encoding.
proc ::morvane::tools::useByteFileNames {} {
    encoding system iso8859-1
}

# Returns the reason of the POSIX error in errorCode as a sentence fragment with a capital
# ("No such file or directory"), or message when errorCode holds none.
proc ::morvane::tools::posixReason {errorCode message} {
    set reason [lindex $errorCode 2]
    if {[lindex $errorCode 0] ne "POSIX" || $reason eq ""} {
        set reason $message
    }
    return [string toupper [string index $reason 0]][string range $reason 1 end]
}

# Opens the file name for reading bytes; "-" stands for standard input. Pipes, FIFOs,
# /dev/stdin and process substitutions (/dev/fd/N) work, since the channel is only read
# forwards. Returns the channel, or fails with the message "name: Reason" and error code
# MORVANE TOOLS OPEN.
proc ::morvane::tools::openInput {name} {
    if {$name eq "-"} {
        set channel stdin
    } elseif {[file isdirectory [plainPath $name]]} {
        return -code error -errorcode {MORVANE TOOLS OPEN} "$name: Is a directory"
    } elseif {[catch {open [plainPath $name] rb} channel]} {
        return -code error -errorcode {MORVANE TOOLS OPEN} \
            "$name: [posixReason $::errorCode $channel]"
    }
    fconfigure $channel -translation binary -blocking 1 -buffersize 65536
    return $channel
}

# Reads channel to its end (at most limit bytes, when limit is not negative); returns the
# bytes. Fails with the message "name: Reason" and error code MORVANE TOOLS READ.
proc ::morvane::tools::readInput {channel name {limit -1}} {
    if {[catch {
        if {$limit < 0} {read $channel} else {read $channel $limit}
    } bytes]} {
        return -code error -errorcode {MORVANE TOOLS READ} \
            "$name: [posixReason $::errorCode $bytes]"
    }
    return $bytes
}

# Returns all bytes of the file name ("-" for standard input), read once from start to end.
proc ::morvane::tools::readBytes {name} {
    set channel [openInput $name]
    try {
        return [readInput $channel $name]
    } finally {
        if {$channel ne "stdin"} {
            close $channel
        }
    }
}
