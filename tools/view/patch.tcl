# The unified diff of the two sides as they are in memory, written by the hunk writer that
# morvane-diff uses (groupHunks and unifiedHunks of the tools' shared library): three lines of
# context, changes closer than twice the context in one hunk, and "\ No newline at end of
# file" after a last line that has no line end. It compares the bytes that saving each side
# would write, split at LF as patch reads them, so every line of it is the file's own bytes
# (a line nobody edited as it was read) and patch applied to the left file gives the right
# one, whatever line ends, encodings and comparison options the view uses; only the view's
# placement and search apply, which move the changes but never make the patch wrong.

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
# Each side is a dict: bytes (as saving the side writes them), name (bytes) and time (the
# text after the TAB of its "---" or "+++" line); options are the -placement and -search of
# the comparison.
proc ::morvane::view::patch::Unified {side1 side2 {options {}} {context 3}} {
    set sides {}
    set keys {}
    foreach side [list $side1 $side2] {
        set bytes [dict get $side bytes]
        lassign [::morvane::tools::splitLines $bytes] lines incomplete
        lappend sides [dict create lines $lines incomplete $incomplete]
        # An incomplete last line differs from the same line with its LF.
        if {$incomplete} {
            lset lines end "[lindex $lines end]\n"
        }
        lappend keys $lines
    }
    set chunks [Morvane::diffLists {*}$options {*}$keys]
    if {[llength $chunks] == 0} {
        return ""
    }
    set hunks [::morvane::tools::groupHunks $chunks $context]
    set out ""
    foreach marker {--- +++} side [list $side1 $side2] {
        append out "$marker [::morvane::tools::quoteName [dict get $side name]]\t[dict get $side time]\n"
    }
    append out [::morvane::tools::unifiedHunks {*}$sides $chunks $hunks \
        [dict create context $context]]
    return $out
}
