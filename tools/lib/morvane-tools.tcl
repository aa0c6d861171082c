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

# Texts. A text is a string of bytes read whole (readBytes); isBinary tells a binary file by a
# NUL byte in its first block; splitLines gives its lines; comparisonKeys gives one key per
# line under GNU diff's -i, -E, -Z, -b and -w, for Morvane::diffLists (the keys that
# Morvane::formatDiff and Morvane::formatMerge make themselves, for scripts that compare in
# Tcl: the viewer, and morvane-diff's -regsub rules); stripTrailingCR and quoteName are GNU
# diff's --strip-trailing-cr and its quoting of names in headers.
#
# Hunks, for the viewer's patches (the tools write theirs with Morvane::formatDiff). groupHunks
# groups the chunks of Morvane::diffLists (lines from 0) into hunks under a context size, with
# GNU diff's rules for ignorable changes (-B, -I); hunkRange gives the lines that a hunk
# covers; unifiedHunks writes the hunks as a unified diff that patch and git apply accept (a
# chunk of Morvane::diffFiles, lines from 1, becomes one of these by taking 1 from both line
# numbers).
#
# The keys, the hunks and the help text are parts of their own (morvane-tools-hunks.tcl and
# morvane-tools-help.tcl beside this file), sourced by the first call of one of their commands.

namespace eval ::morvane::tools {
    namespace export declarePart addPackageFolder loadPackage plainPath argumentBytes \
        useByteFileNames posixReason brokenPipeStatus isBrokenPipe fileIdentity openInput \
        readInput readBytes saveFile isBinary splitLines stripTrailingCR \
        comparisonKeys quoteName groupHunks hunkRange unifiedHunks
}

# Conversions. Tcl 8.6 converts leniently: a byte that is not valid in the encoding decodes as
# the character of its value, and a character that the encoding lacks encodes as ?. Tcl 9's
# default profile, strict, raises an error instead, and its tcl8 profile converts as 8.6 does.
# The tools convert the same way on both: decode and encode are encoding convertfrom and
# convertto under that profile, and lenientProfile holds the words that give it to fconfigure.
namespace eval ::morvane::tools {
    variable lenientProfile [expr {[package vsatisfies [package provide Tcl] 9]
                                   ? {-profile tcl8} : {}}]
}
proc ::morvane::tools::decode {encoding bytes} {
    variable lenientProfile
    encoding convertfrom {*}$lenientProfile $encoding $bytes
}
proc ::morvane::tools::encode {encoding text} {
    variable lenientProfile
    encoding convertto {*}$lenientProfile $encoding $text
}

# The words of --encoding-errors, how a byte that begins no valid sequence of the encoding is
# read: lenient, as decode reads it; replace, as U+FFFD; strict, as an error.
namespace eval ::morvane::tools {
    variable encodingErrorWords {lenient replace strict}
    # Well-formed UTF-8 (no overlong form, no surrogate, nothing beyond U+10FFFF), as bytes.
    variable utf8Run {\A(?:[\x00-\x7f]|[\xc2-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]|[\xe1-\xec\xee\xef][\x80-\xbf][\x80-\xbf]|\xed[\x80-\x9f][\x80-\xbf]|\xf0[\x90-\xbf][\x80-\xbf][\x80-\xbf]|[\xf1-\xf3][\x80-\xbf][\x80-\xbf][\x80-\xbf]|\xf4[\x80-\x8f][\x80-\xbf][\x80-\xbf])*}
}

# Returns the offsets (from 0) of the bytes that begin no valid sequence of the encoding, in
# order; with first set, only the first. Each such byte counts alone, and the bytes after it
# are read again from the next one, as Morvane::diffFiles -profile reads them: UTF-8 is
# checked here, alike on both majors; another encoding by Tcl's conversion (Tcl 9's strict
# profile; on Tcl 8.6, which has none, a character that does not convert back to its bytes).
proc ::morvane::tools::invalidBytes {encoding bytes {first 0}} {
    variable utf8Run
    set length [string length $bytes]
    set found {}
    set at 0
    while {$at < $length} {
        if {$encoding eq "utf-8"} {
            regexp -indices -start $at $utf8Run $bytes run
            set at [expr {[lindex $run 1] + 1}]
        } elseif {[package vsatisfies [package provide Tcl] 9]} {
            encoding convertfrom -profile strict -failindex failed $encoding \
                [string range $bytes $at end]
            if {$failed < 0} {
                break
            }
            incr at $failed
        } else {
            set at [FirstUnconverted $encoding $bytes $at]
        }
        if {$at >= $length} {
            break
        }
        lappend found $at
        if {$first} {
            break
        }
        incr at
    }
    return $found
}

# Tcl 8.6: the offset of the first byte from at on whose character, as decode reads it, does
# not convert back to the bytes it came from (the length of bytes when there is none).
proc ::morvane::tools::FirstUnconverted {encoding bytes at} {
    set rest [string range $bytes $at end]
    set text [decode $encoding $rest]
    if {[encode $encoding $text] eq $rest} {
        return [string length $bytes]
    }
    foreach char [split $text ""] {
        set code [encode $encoding $char]
        set size [string length $code]
        if {[string range $bytes $at [expr {$at + $size - 1}]] ne $code} {
            return $at
        }
        incr at $size
    }
    return $at
}

# Decodes bytes as decode does, reading each byte that begins no valid sequence of the
# encoding as errors says (a word of encodingErrorWords). Under strict, the first such byte
# fails with "invalid ENCODING byte 0xHH at byte offset N (line L)", lines counted by LF, and
# the errorCode {MORVANE ENCODING encoding offset line}.
proc ::morvane::tools::decodeChecked {encoding bytes errors} {
    if {$errors eq "lenient"} {
        return [decode $encoding $bytes]
    }
    set invalid [invalidBytes $encoding $bytes [expr {$errors eq "strict"}]]
    if {![llength $invalid]} {
        return [decode $encoding $bytes]
    }
    if {$errors eq "strict"} {
        set at [lindex $invalid 0]
        set line [expr {[regexp -all \n [string range $bytes 0 $at-1]] + 1}]
        return -code error -errorcode [list MORVANE ENCODING $encoding $at $line] \
            [format "invalid %s byte 0x%02X at byte offset %d (line %d)" $encoding \
                [scan [string index $bytes $at] %c] $at $line]
    }
    set text ""
    set from 0
    foreach at $invalid {
        append text [decode $encoding [string range $bytes $from $at-1]] \ufffd
        set from [expr {$at + 1}]
    }
    append text [decode $encoding [string range $bytes $from end]]
    return $text
}

# Parts of a tool that few runs need are files of their own beside this one. declarePart
# enters each command of such a part in Tcl's auto_index, from which Tcl's unknown loads a
# command on its first call: the part is sourced then, once, and a run that calls none of
# its commands never reads it.
namespace eval ::morvane::tools {
    variable libraryFolder [file dirname [file normalize [info script]]]
}
proc ::morvane::tools::declarePart {file namespace commands} {
    variable libraryFolder
    set load [list uplevel #0 [list source [file join $libraryFolder $file]]]
    foreach command $commands {
        set ::auto_index(${namespace}::$command) $load
    }
}

# The parts of this library that few runs need: the keys and hunks that scripts comparing in
# Tcl use (the viewer, -regsub rules), and the help text and the shell completion.
::morvane::tools::declarePart morvane-tools-hunks.tcl ::morvane::tools {
    comparisonKeys PresentPairs ExpandLine groupHunks hunkRange HunkLine unifiedHunks
    UnifiedRange joinNearConflicts}
::morvane::tools::declarePart morvane-tools-help.tcl ::morvane::tools {
    optionHelp bashCompletion}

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
    # The tool's own package index is read first: a bare package require would read the
    # index of every package on auto_path (tcllib's among them), some 20 to 40 ms per run.
    if {[info exists packageFolder] && [llength [package versions Morvane]] == 0
            && [file readable [file join $packageFolder pkgIndex.tcl]]} {
        catch {apply {{dir} {source [file join $dir pkgIndex.tcl]}} $packageFolder}
    }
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
    set fallback [lmap word $argv {::morvane::tools::encode $system $word}]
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
        if {[::morvane::tools::decode $system $word] ne $decoded} {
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

# The exit status of a tool whose reader went away (a closed pipe, as in "tool | head"): the
# status a shell reports for a process that SIGPIPE ended, 128 + 13, as for GNU diff. Tcl
# ignores SIGPIPE, so a write fails with EPIPE instead; the tool then writes nothing more and
# exits with this status.
proc ::morvane::tools::brokenPipeStatus {} {
    return 141
}

# Tells whether the return options of a failure (from catch) are those of a write to a closed
# pipe.
proc ::morvane::tools::isBrokenPipe {options} {
    expr {[dict exists $options -errorcode]
        && [lrange [dict get $options -errorcode] 0 1] eq {POSIX EPIPE}}
}

# Returns the identity of the file that name leads to ("-" is standard input): its device and
# inode, the same for two names of one file (- and /dev/stdin, a file and a hard link to it, one
# pipe named twice), or "" when it cannot be found. Such names are one input, to read once: a
# pipe read twice gives its bytes to whichever read comes first.
proc ::morvane::tools::fileIdentity {name} {
    set path [expr {$name eq "-" ? "/dev/stdin" : [plainPath $name]}]
    if {[catch {file stat $path status}]} {
        return ""
    }
    list $status(dev) $status(ino)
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

# Replaces the file name with the bytes (a string of bytes, one character per byte), so that a
# failed write never leaves the file cut short: Morvane::saveFile writes them to a new file in
# the same folder, flushes it to the disk and renames it over the target, through symbolic
# links, keeping the permissions and (where the user may set them) the owner and group. The
# package is loaded first when it is not yet. Fails with the message "name: Reason" and error
# code MORVANE TOOLS WRITE (MORVANE TOOLS PACKAGE without the package), leaving the target as
# it was and no temporary file behind.
proc ::morvane::tools::saveFile {name bytes} {
    if {[llength [info commands ::Morvane::saveFile]] == 0} {
        loadPackage
    }
    if {[catch {::Morvane::saveFile [plainPath $name] $bytes} message options]} {
        return -code error -errorcode {MORVANE TOOLS WRITE} \
            "$name: [posixReason [dict get $options -errorcode] $message]"
    }
}

# ---------------------------------------------------------------------------------------------
# Texts as lines. A text is a string of bytes; its lines are the pieces between LF bytes, each
# without its LF, and a text that does not end with LF has an incomplete last line. Line
# numbers in chunks count from 0, as Morvane::diffLists gives them.

# The number of leading bytes in which a NUL byte marks a file as binary: one block of the
# usual file-system block size, which is what GNU diff inspects.
set ::morvane::tools::binaryProbeSize 4096

# The NUL byte as a byte array: string first compares the bytes of two byte arrays as they
# are, where a NUL written as a string made it turn the 4,096 bytes into characters (2 us
# against 9-14 us a look, Tcl 8.6).
set ::morvane::tools::nulByte [binary format c 0]

# Returns 1 when the bytes hold a NUL byte within their first binaryProbeSize bytes.
proc ::morvane::tools::isBinary {bytes} {
    variable binaryProbeSize
    variable nulByte
    expr {[string first $nulByte [string range $bytes 0 $binaryProbeSize-1]] >= 0}
}

# Returns {lines incomplete} for the text: the list of its lines and 1 when its last line has
# no LF (0 for an empty text).
proc ::morvane::tools::splitLines {text} {
    if {$text eq ""} {
        return {{} 0}
    }
    set lines [split $text \n]
    if {[string index $text end] eq "\n"} {
        return [list [lrange $lines 0 end-1] 0]
    }
    return [list $lines 1]
}

# Returns the text with the CR of every CR LF removed, as GNU diff's --strip-trailing-cr reads
# files (a CR that ends an incomplete last line stays).
proc ::morvane::tools::stripTrailingCR {text} {
    string map {\r\n \n} $text
}

# Returns the time of a header line as Morvane::formatDiff writes it (to the nanosecond, in
# the local zone): the modification time of the file path, or the present time for "".
proc ::morvane::tools::headerTime {{path ""}} {
    set file [expr {$path eq "" ? {} : [list -file1 $path]}]
    set header [lindex [split [Morvane::formatDiff {*}$file -name1 - -chunks {{1 1 1 1}} \
        a\n b\n] \n] 0]
    return [string range $header [string first \t $header]+1 end]
}

# Returns name, a string of bytes (one character per byte: a decoded name must be encoded
# first), as GNU diff writes a file name in a header line: unchanged when it holds only
# printable ASCII other than space, backslash and double quote; otherwise in double quotes,
# with C escapes for those characters and octal escapes for the other bytes.
proc ::morvane::tools::quoteName {name} {
    if {[regexp {^[!#-\[\]-~]*$} $name]} {
        return $name
    }
    set quoted \"
    foreach char [split $name ""] {
        switch -- $char {
            "\a" {append quoted {\a}}
            "\b" {append quoted {\b}}
            "\f" {append quoted {\f}}
            "\n" {append quoted {\n}}
            "\r" {append quoted {\r}}
            "\t" {append quoted {\t}}
            "\v" {append quoted {\v}}
            "\\" {append quoted {\\}}
            "\"" {append quoted {\"}}
            default {
                scan $char %c code
                if {$code >= 32 && $code < 127} {
                    append quoted $char
                } else {
                    append quoted [format {\%03o} [expr {$code & 0xff}]]
                }
            }
        }
    }
    return $quoted\"
}

# ---------------------------------------------------------------------------------------------
# Option tables. Each tool declares its options once, as a list of rows, and its --help text,
# its parser and its shell completion are all made from that list, so that they cannot drift.
# A row is either a heading (one element: a line of the help text as it is, "" for an empty
# line) or {forms help handler}:
#   forms    the option words as --help shows them, in order: -x (a letter), --name, -name (a
#            word of Morvane's own), each followed by its value as "=VALUE", "[=VALUE]" (the
#            value is optional) or " VALUE" (a separate word). A letter without a value of its
#            own takes one when the row's long option requires one, as in "-W, --width=NUM".
#   help     the description, one or more lines; the tool's column indents the later ones.
#   handler  what the tool does with the option (its parser's business).
# The form "--" (end of options) is shown but is no option word.
namespace eval ::morvane::tools {
    namespace export optionWords optionHelp bashCompletion
    # The widest that the forms of a row may make a line of --help before they wrap.
    variable helpWidth 80
}

# Returns the options of table as a list of {word kind value handler}: word is the option
# (-x, --name or -name), kind is flag, value (required) or optional, value is the name of its
# value ("" for a flag).
proc ::morvane::tools::optionWords {table} {
    set words {}
    foreach row $table {
        if {[llength $row] != 3} {
            continue
        }
        lassign $row forms - handler
        set parsed {}
        set rowValue ""
        foreach form $forms {
            # Checked whole, then cut with string commands: a match without captures costs a
            # twentieth of one with them, and every tool makes its lookups on every run.
            if {![regexp {^--?[A-Za-z0-9][-A-Za-z0-9]*(?:\[=[^\]]+\]|[= ].+)?$} $form]} {
                continue
            }
            # The word holds none of "[", "=" and " ", so the first of them ends it.
            set cut [string length $form]
            foreach separator {[ = { }} {
                set at [string first $separator $form]
                if {$at >= 0 && $at < $cut} {
                    set cut $at
                }
            }
            set word [string range $form 0 $cut-1]
            set optional ""
            set required ""
            if {[string index $form $cut] eq "\["} {
                set optional [string range $form $cut+2 end-1]
            } else {
                set required [string range $form $cut+1 end]
            }
            set kind [expr {$optional ne "" ? "optional" : $required ne "" ? "value" : "flag"}]
            set value $optional$required
            lappend parsed [list $word $kind $value]
            if {[string match --* $word] && $kind eq "value"} {
                set rowValue $value
            }
        }
        foreach entry $parsed {
            lassign $entry word kind value
            if {$kind eq "flag" && [regexp {^-[A-Za-z0-9]$} $word] && $rowValue ne ""} {
                set kind value
                set value $rowValue
            }
            lappend words [list $word $kind $value $handler]
        }
    }
    return $words
}
