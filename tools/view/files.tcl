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

# The bytes of the line ends, by name.
set ::morvane::view::files::lineEnds {lf "\n" crlf "\r\n" cr "\r"}

# Returns a character that text does not hold, to stand for a line end while text is split.
proc ::morvane::view::files::AbsentCharacter {text} {
    for {set code 0xe000} {[string first [format %c $code] $text] >= 0} {incr code} {}
    return [format %c $code]
}

# Returns the line end (lf, crlf or cr) that most of ends (a list of line-end bytes) are; on a
# tie the one that comes first, and lf when there are none.
proc ::morvane::view::files::CommonLineEnd {ends} {
    variable lineEnds
    set best lf
    set bestCount 0
    set bestFirst [llength $ends]
    dict for {name end} $lineEnds {
        set found [lsearch -all -exact $ends $end]
        set count [llength $found]
        if {$count > $bestCount || ($count == $bestCount && $count > 0
                && [lindex $found 0] < $bestFirst)} {
            lassign [list $name $count [lindex $found 0]] best bestCount bestFirst
        }
    }
    return $best
}

# Reads the file name as lines, decoded with encoding and split under translation (the words
# of fconfigure; empty for the defaults), exactly as Morvane::diffFiles numbers them. The file
# is read as bytes and decoded only when its bytes come back from the decoded text; otherwise
# it is read byte for byte (iso8859-1), so that every line it keeps is written back with the
# bytes it had. Returns a dict: lines, the decoded lines, without their line ends; ends, the
# bytes of each line's own line end (the last line's, when it has none, is that of eol); eol,
# the line end of edited lines (lf, crlf or cr: under the default translation the one most
# lines of the file end with); finalEnd, 1 when the last line has a line end; encoding, the
# one the file is decoded and written with; stamp, what tells a later change on disk;
# regular, 0 when Morvane::diffFiles must not read the file again (a pipe, or a file not
# decoded with the encoding given); kept, parallel to lines, the bytes of each line whose text
# does not give them back ("" for the others; empty when there is none). Under cr and crlf a
# line may hold an LF.
#
# errors says what a file that is not valid in the encoding gives (--encoding-errors):
# lenient, the whole file read byte for byte; strict, a failure naming the first invalid
# byte; replace, each line decoded on its own with U+FFFD for each invalid byte, the line
# kept as its bytes, which saving writes while the line is unedited. An encoding whose line
# ends are not the ASCII bytes (UTF-16) is read leniently.
proc ::morvane::view::files::ReadLines {name encoding translation {errors lenient}} {
    set taken [TakeBytes $name $encoding $translation $errors]
    return [SplitBytes taken]
}

# The first half of ReadLines: returns the bytes of the file name and how to split them, after
# every check that can fail in practice (a folder, a file gone or unreadable, a byte invalid
# under --encoding-errors=strict), so that a caller holding both files' bytes knows that
# SplitBytes will not fail.
proc ::morvane::view::files::TakeBytes {name encoding translation {errors lenient}} {
    set path [::morvane::tools::plainPath $name]
    if {[file isdirectory $path]} {
        Fail "Cannot read [::morvane::view::Shown $name]: it is a directory."
    }
    set mode [lindex $translation 0]
    if {$mode eq ""} {
        set mode auto
    }
    if {$mode eq "binary"} {
        set encoding iso8859-1
        set mode lf
    } elseif {$encoding eq ""} {
        set encoding [::morvane::view::TextEncoding]
    }
    if {$mode ni {auto lf crlf cr}} {
        Fail "Cannot read [::morvane::view::Shown $name]: unknown translation $mode."
    }
    # Read through a regular file only: a FIFO or device could give other bytes a second time.
    set regular [file isfile $path]
    set taken [dict create name $name encoding $encoding mode $mode errors $errors \
        regular $regular]
    if {[catch {::morvane::tools::openInput $path} channel]} {
        Fail "Cannot read [::morvane::view::Shown $name]: [Lower [ReasonOf $path $channel]]."
    }
    if {$regular && $errors ne "strict"} {
        # The open channel holds the file, even once it is removed or replaced: its bytes are
        # read as they are split, so that the bytes of two large files are not held at once.
        dict set taken channel $channel
        return $taken
    }
    set bytes [TakenBytes [dict create name $name channel $channel]]
    if {$errors eq "strict" && [catch {
        ::morvane::tools::decodeChecked $encoding $bytes strict
    } message]} {
        Fail "Cannot read [::morvane::view::Shown $name]: $message."
    }
    dict set taken bytes $bytes
    return $taken
}

# Returns the bytes that taken (of TakeBytes) holds, read from its channel, which is closed.
proc ::morvane::view::files::TakenBytes {taken} {
    if {![dict exists $taken channel]} {
        return [dict get $taken bytes]
    }
    set channel [dict get $taken channel]
    set path [::morvane::tools::plainPath [dict get $taken name]]
    try {
        ::morvane::tools::readInput $channel $path
    } on error message {
        Fail "Cannot read [::morvane::view::Shown [dict get $taken name]]:\
            [Lower [ReasonOf $path $message]]."
    } finally {
        close $channel
    }
}

# Lets go of what TakeBytes gave, when it is not split (or its split failed): closes its
# channel.
proc ::morvane::view::files::DropTaken {taken} {
    if {[dict exists $taken channel]} {
        # Split closes the channel even when its read fails.
        catch {close [dict get $taken channel]}
    }
}

# The second half of ReadLines: decodes and splits the bytes that TakeBytes gave, held in the
# caller's variable takenVar, which is unset so that the bytes are freed before the split.
proc ::morvane::view::files::SplitBytes {takenVar} {
    variable lineEnds
    upvar 1 $takenVar taken
    set bytes [TakenBytes $taken]
    foreach key {name encoding mode errors regular} {
        set $key [dict get $taken $key]
    }
    unset taken
    set byLine 0
    if {[catch {::morvane::tools::decode $encoding $bytes} text]
            || ![GivesBack $encoding $text $bytes]} {
        # Split as bytes; each line is decoded after the split.
        set byLine [expr {$errors eq "replace"
            && ![catch {::morvane::tools::encode $encoding "\r\n"} lineEndBytes]
            && $lineEndBytes eq "\r\n" && ![string match iso2022* $encoding]}]
        if {!$byLine} {
            set encoding iso8859-1
        }
        set text [::morvane::tools::decode iso8859-1 $bytes]
        set regular 0
    }
    # The bytes are not needed again: freed before the split, which holds the text's size
    # several times over (54 MB less at the peak of a 1,000,000-line file of 54 MB).
    unset bytes
    # Each line end becomes one LF to split at; an LF that is no line end is kept apart.
    switch -- $mode {
        auto {
            # Most files hold no CR: their text is split as it is. (split looks for it in Tcl's
            # own form; string first would make the text a copy of two bytes a character.)
            set hasCr [expr {[llength [split $text \r]] > 1}]
            set split $text
            if {$hasCr} {
                set split [string map {\r\n \n \r \n} $text]
            }
            set lines [split $split \n]
            # Most files end every line alike: one shared word stands for each line end.
            set count [expr {max(0, [llength $lines] - 1)}]
            set crlfs [expr {[string length $text] - [string length $split]}]
            if {!$hasCr} {
                set ends [lrepeat $count \n]
                set eol lf
            } elseif {$crlfs == $count} {
                set ends [lrepeat $count \r\n]
                set eol crlf
            } else {
                set ends [regexp -all -inline {\r\n|\r|\n} $text]
                set eol [CommonLineEnd $ends]
            }
        }
        lf {
            set split $text
            set eol lf
        }
        crlf - cr {
            set keeper [AbsentCharacter $text]
            set split [string map [list [dict get $lineEnds $mode] \n \n $keeper] $text]
            set eol $mode
        }
    }
    if {$mode ne "auto"} {
        set lines [split $split \n]
        set ends [lrepeat [expr {[llength $lines] - 1}] [dict get $lineEnds $mode]]
    }
    set finalEnd 0
    if {[lindex $lines end] eq ""} {
        set lines [lrange $lines 0 end-1]
        set finalEnd [expr {[llength $lines] > 0}]
    } else {
        lappend ends [dict get $lineEnds $eol]
    }
    if {$mode in {crlf cr} && [string first $keeper $split] >= 0} {
        set lines [lmap line $lines {string map [list $keeper \n] $line}]
    }
    set kept {}
    if {$byLine} {
        set decodedLines {}
        foreach line $lines {
            set decoded [::morvane::tools::decodeChecked $encoding $line replace]
            lappend decodedLines $decoded
            if {[catch {::morvane::tools::encode $encoding $decoded} again] || $again ne $line} {
                lappend kept $line
            } else {
                lappend kept ""
            }
        }
        set lines $decodedLines
    }
    return [dict create lines $lines ends $ends eol $eol finalEnd $finalEnd \
        encoding $encoding stamp [Stamp $name] regular $regular kept $kept]
}

# Returns 1 when text, decoded from bytes with encoding, encodes back to the same bytes. Under
# Tcl 8.6 a UTF-8 text whose every character takes one byte in Tcl's own form is ASCII without
# NUL (an invalid byte decodes to a character of two, an overlong NUL is two), which only the
# same ASCII bytes decode to: told without encoding the text again, in no time against 17 ms
# for 5 MB. Tcl 9 has no string bytelength.
proc ::morvane::view::files::GivesBack {encoding text bytes} {
    if {$encoding eq "utf-8" && [string length $text] == [string length $bytes]
            && ![catch {string bytelength $text} size] && $size == [string length $bytes]} {
        return 1
    }
    expr {[::morvane::tools::encode $encoding $text] eq $bytes}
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

# Returns the bytes of a side: each line encoded with encoding and followed by its own line
# end (ends, parallel to lines), the last one only when finalEnd is 1; a line with bytes in
# kept (parallel to lines, see ReadLines) is written as those bytes. Fails with the name
# when a line holds a character that the encoding cannot write. Sets replacedLines to the
# number of other lines holding U+FFFD, which the file gets as that character: edited lines
# where the viewer showed bytes that were not valid in the encoding.
proc ::morvane::view::files::SideBytes {name lines ends encoding eol finalEnd {kept {}}} {
    variable lineEnds
    variable replacedLines 0
    set end [dict get $lineEnds $eol]
    if {[llength $lines] == 0} {
        return ""
    }
    if {[llength $kept]} {
        set bytes ""
        foreach line $lines lineEnd $ends lineBytes $kept {
            if {$lineBytes ne ""} {
                append bytes $lineBytes
            } else {
                if {[string first \ufffd $line] >= 0} {
                    incr replacedLines
                }
                append bytes [LineBytes $name $line $encoding]
            }
            append bytes $lineEnd
        }
        if {!$finalEnd} {
            set bytes [string range $bytes 0 end-[string length [lindex $ends end]]]
        }
        return $bytes
    }
    if {[lsearch -exact -not $ends $end] < 0} {
        # Every line ends alike, as in most files.
        set text [join $lines $end]
        if {$finalEnd} {
            append text $end
        }
    } else {
        set text ""
        foreach line $lines lineEnd $ends {
            append text $line $lineEnd
        }
        if {!$finalEnd} {
            set text [string range $text 0 end-[string length [lindex $ends end]]]
        }
    }
    if {[catch {::morvane::tools::encode $encoding $text} bytes]
            || [::morvane::tools::decode $encoding $bytes] ne $text} {
        Fail "Cannot write [::morvane::view::Shown $name]: it holds characters that\
            $encoding cannot encode."
    }
    return $bytes
}

# Returns text encoded with encoding; fails with the name when the encoding cannot write it.
proc ::morvane::view::files::LineBytes {name text encoding} {
    if {[catch {::morvane::tools::encode $encoding $text} bytes]
            || [::morvane::tools::decode $encoding $bytes] ne $text} {
        Fail "Cannot write [::morvane::view::Shown $name]: it holds characters that\
            $encoding cannot encode."
    }
    return $bytes
}

# Writes the bytes to the file name, through a new file renamed over it. Fails with the name
# and the reason, leaving the file as it was.
proc ::morvane::view::files::Save {name bytes} {
    if {[catch {::morvane::tools::saveFile $name $bytes} message]} {
        Fail "Cannot write [::morvane::view::Shown $name]: [Lower [ReasonOf $name $message]]."
    }
}

# Edited lines holding U+FFFD in the last save (see SideBytes).
set ::morvane::view::files::replacedLines 0

# The bytes read at a time when two binary files are compared.
set ::morvane::view::files::binaryBlock 65536

# Compares the files name1 and name2 (a side that is not present counts as empty) when either
# is binary, as morvane-diff tells (::morvane::tools::isBinary on its first bytes). Returns ""
# when neither is, else a dict: size1, size2 (bytes), at (the offset of the first byte that
# differs, -1 when the files are the same; the shorter file's size when it is the start of the
# other), row1, row2 (the bytes of each file in the 16-byte row of that offset). Reads block by
# block and stops at the first difference.
proc ::morvane::view::files::CompareBinary {name1 name2 present1 present2} {
    variable binaryBlock
    set channels {}
    try {
        set binary 0
        set heads {}
        set readers {}
        foreach name [list $name1 $name2] present [list $present1 $present2] {
            set channel ""
            set head ""
            if {$present} {
                set path [::morvane::tools::plainPath $name]
                if {[file isdirectory $path]} {
                    Fail "Cannot read [::morvane::view::Shown $name]: it is a directory."
                }
                if {[catch {
                    set channel [open $path rb]
                    set head [read $channel $::morvane::tools::binaryProbeSize]
                } message]} {
                    Fail "Cannot read [::morvane::view::Shown $name]: [Lower [Reason $message]]."
                }
                lappend channels $channel
            }
            lappend heads $head
            set binary [expr {$binary || [::morvane::tools::isBinary $head]}]
            lappend readers $channel
        }
        if {!$binary} {
            return ""
        }
        lassign $readers channel1 channel2
        lassign $heads block1 block2
        set at 0
        set found -1
        while {1} {
            set common [expr {min([string length $block1], [string length $block2])}]
            if {[string range $block1 0 $common-1] ne [string range $block2 0 $common-1]} {
                # The first differing byte, by halving the common part.
                set low 0
                set high $common
                while {$high - $low > 1} {
                    set middle [expr {($low + $high) / 2}]
                    if {[string range $block1 $low $middle-1]
                            eq [string range $block2 $low $middle-1]} {
                        set low $middle
                    } else {
                        set high $middle
                    }
                }
                set found [expr {$at + $low}]
                break
            }
            # The common part is the same: the rest of the longer block waits for more bytes.
            set more1 [expr {$channel1 eq "" ? "" : [read $channel1 $binaryBlock]}]
            set more2 [expr {$channel2 eq "" ? "" : [read $channel2 $binaryBlock]}]
            set block1 [string range $block1 $common end]$more1
            set block2 [string range $block2 $common end]$more2
            incr at $common
            if {$block1 eq "" || $block2 eq ""} {
                if {$block1 ne $block2} {
                    set found $at
                }
                break
            }
        }
        set sizes [lmap name [list $name1 $name2] present [list $present1 $present2] {
            expr {$present ? [file size [::morvane::tools::plainPath $name]] : 0}
        }]
        set result [dict create size1 [lindex $sizes 0] size2 [lindex $sizes 1] at $found]
        if {$found >= 0} {
            set row [expr {$found / 16 * 16}]
            foreach side {1 2} {
                dict set result row$side [RowAt [set name$side] [set present$side] $row]
            }
        }
        return $result
    } finally {
        foreach channel $channels {
            close $channel
        }
    }
}

# Returns the 16 bytes of the file name from offset on (fewer at its end).
proc ::morvane::view::files::RowAt {name present offset} {
    if {!$present} {
        return ""
    }
    # A pipe cannot go back: its row is not shown.
    if {[catch {
        set channel [open [::morvane::tools::plainPath $name] rb]
        try {
            seek $channel $offset
            set row [read $channel 16]
        } finally {
            close $channel
        }
    }]} {
        return ""
    }
    return $row
}
