# The unified diff of the two sides as they are in memory, written by the hunk writer that
# morvane-diff uses (groupHunks and unifiedHunks of the tools' shared library): three lines of
# context, changes closer than twice the context in one hunk, every line with its own side's
# line end and encoding, and "\ No newline at end of file" after a last line that has no line
# end. `patch` applies it to the left file to give the right one.

namespace eval ::morvane::view::patch {}

# Returns chunks (lines from 1) changed so that a last line without a line end never faces,
# as context, a last line that has one: the pair becomes part of a change, because the patch
# must add or remove the line end. size1, size2: the line counts; lacks1, lacks2: 1 when that
# side's last line has no line end.
proc ::morvane::view::patch::FixFinalLineEnds {chunks size1 size2 lacks1 lacks2} {
    if {(!$lacks1 && !$lacks2) || $size1 == 0 || $size2 == 0} {
        return $chunks
    }
    if {[llength $chunks] == 0 || [lindex $chunks end 0] + [lindex $chunks end 1] <= $size1} {
        # The sides end in matched lines: their last lines face each other.
        if {$lacks1 == $lacks2} {
            return $chunks
        }
        return [AddChunk $chunks [list $size1 1 $size2 1]]
    }
    # The last chunk reaches the end of both sides; the matched pair before it faces a last
    # line when the chunk is a pure insertion or deletion.
    lassign [lindex $chunks end] line1 count1 line2 count2
    if {$line1 == 1 || $line2 == 1 || !(($count1 == 0 && $lacks1) || ($count2 == 0 && $lacks2))} {
        return $chunks
    }
    return [AddChunk [lrange $chunks 0 end-1] [list [expr {$line1 - 1}] [expr {$count1 + 1}] \
        [expr {$line2 - 1}] [expr {$count2 + 1}]]]
}

# Appends chunk to chunks, merging it into the last chunk when the two touch.
proc ::morvane::view::patch::AddChunk {chunks chunk} {
    lassign $chunk line1 count1 line2 count2
    if {[llength $chunks]} {
        lassign [lindex $chunks end] last1 lastCount1 last2 lastCount2
        if {$last1 + $lastCount1 == $line1} {
            return [lreplace $chunks end end [list $last1 [expr {$line1 + $count1 - $last1}] \
                $last2 [expr {$line2 + $count2 - $last2}]]]
        }
    }
    lappend chunks $chunk
    return $chunks
}

# Returns the bytes of the unified diff from side1 to side2, or "" when they are the same.
# Each side is a dict: lines, finalEnd, eol (lf, crlf or cr), encoding, name and time (of the
# "---" and "+++" lines). chunks are those of the comparison, lines counted from 1.
proc ::morvane::view::patch::Unified {chunks side1 side2 {context 3}} {
    set sizes {}
    set lacks {}
    set sides {}
    foreach side [list $side1 $side2] {
        set lines [dict get $side lines]
        set size [llength $lines]
        set incomplete [expr {$size > 0 && ![dict get $side finalEnd]}]
        lappend sizes $size
        lappend lacks $incomplete
        lappend sides [dict create lines [LineBytes $lines [dict get $side encoding] \
            [dict get $side eol] $incomplete] incomplete $incomplete]
    }
    set chunks [FixFinalLineEnds $chunks {*}$sizes {*}$lacks]
    if {[llength $chunks] == 0} {
        return ""
    }
    # The shared writer counts lines from 0.
    set chunks [lmap chunk $chunks {
        lassign $chunk line1 count1 line2 count2
        list [incr line1 -1] $count1 [incr line2 -1] $count2
    }]
    set hunks [::morvane::tools::groupHunks $chunks $context]
    set out ""
    foreach marker {--- +++} side [list $side1 $side2] {
        append out [encoding convertto [encoding system] "$marker [::morvane::tools::quoteName \
            [dict get $side name]]\t[clock format [dict get $side time] \
            -format {%Y-%m-%d %H:%M:%S %z}]\n"]
    }
    append out [::morvane::tools::unifiedHunks {*}$sides $chunks $hunks \
        [dict create context $context to1 [lindex $sizes 0]]]
    return $out
}

# Returns the lines as the bytes of the file: encoded, with the CR of a CR LF line end kept
# (the writer adds the LF), and an LF shown as U+240A under cr and crlf given back.
proc ::morvane::view::patch::LineBytes {lines encoding eol incomplete} {
    set unmap [expr {$eol eq "lf" ? {} : [list \u240a \n]}]
    set end [expr {$eol eq "crlf" ? "\r" : ""}]
    set bytes [lmap line $lines {
        encoding convertto $encoding [string map $unmap $line]$end
    }]
    if {$incomplete && $end ne ""} {
        lset bytes end [string range [lindex $bytes end] 0 end-1]
    }
    return $bytes
}
