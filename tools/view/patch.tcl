# The unified diff of the two sides as they are in memory, written by the rules of
# morvane-diff: three lines of context, changes closer than twice the context in one hunk,
# "@@ -start,count +start,count @@" headers where an empty side names the line before the
# change, every line with its own side's line end and encoding, and "\ No newline at end of
# file" after a last line that has no line end. `patch` applies it to the left file to give
# the right one.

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

# Groups the chunks into hunks: {first last} indices into chunks, where chunks closer than
# twice the context share a hunk, so that their contexts neither overlap nor leave a gap.
proc ::morvane::view::patch::GroupHunks {chunks context} {
    set hunks {}
    set first 0
    set count [llength $chunks]
    for {set i 1} {$i <= $count} {incr i} {
        if {$i < $count} {
            lassign [lindex $chunks [expr {$i - 1}]] line1 count1
            if {[lindex $chunks $i 0] - $line1 - $count1 <= 2 * $context} {
                continue
            }
        }
        lappend hunks [list $first [expr {$i - 1}]]
        set first $i
    }
    return $hunks
}

# Returns the "@@" line of a hunk. A side with no lines names the line after which the change
# goes.
proc ::morvane::view::patch::HunkHeader {start1 count1 start2 count2} {
    set ranges {}
    foreach {start count} [list $start1 $count1 $start2 $count2] {
        if {$count == 0} {
            incr start -1
        }
        lappend ranges [expr {$count == 1 ? $start : "$start,$count"}]
    }
    return "@@ -[lindex $ranges 0] +[lindex $ranges 1] @@\n"
}

# Returns the bytes of the unified diff from side1 to side2, or "" when they are the same.
# Each side is a dict: lines, finalEnd, eol (lf, crlf or cr), encoding, label (the text after
# "---" or "+++"). chunks are those of the comparison, lines counted from 1.
proc ::morvane::view::patch::Unified {chunks side1 side2 {context 3}} {
    foreach n {1 2} side [list $side1 $side2] {
        set lines$n [dict get $side lines]
        set size$n [llength [set lines$n]]
        set lacks$n [expr {[set size$n] > 0 && ![dict get $side finalEnd]}]
        set end$n [expr {[dict get $side eol] eq "crlf" ? "\r\n" : "\n"}]
        set encoding$n [dict get $side encoding]
        set unmap$n [expr {[dict get $side eol] eq "lf" ? {} : [list \u240a \n]}]
    }
    set chunks [FixFinalLineEnds $chunks $size1 $size2 $lacks1 $lacks2]
    if {[llength $chunks] == 0} {
        return ""
    }
    set out [encoding convertto [encoding system] \
        "--- [dict get $side1 label]\n+++ [dict get $side2 label]\n"]
    set hunks [GroupHunks $chunks $context]
    set hunkCount [llength $hunks]
    for {set h 0} {$h < $hunkCount} {incr h} {
        lassign [lindex $hunks $h] firstChunk lastChunk
        lassign [lindex $chunks $firstChunk] line1 - line2
        set before [expr {min($context, $line1 - 1)}]
        set start1 [expr {$line1 - $before}]
        set start2 [expr {$line2 - $before}]
        lassign [lindex $chunks $lastChunk] line1 count1 line2 count2
        set end1Line [expr {$line1 + $count1}]
        set end2Line [expr {$line2 + $count2}]
        set after [expr {min($context, $size1 - $end1Line + 1)}]
        append out [HunkHeader $start1 [expr {$end1Line + $after - $start1}] \
            $start2 [expr {$end2Line + $after - $start2}]]
        set at1 $start1
        for {set c $firstChunk} {$c <= $lastChunk} {incr c} {
            lassign [lindex $chunks $c] line1 count1 line2 count2
            for {} {$at1 < $line1} {incr at1} {
                append out [Line " " $lines1 $at1 $size1 $lacks1 $end1 $encoding1 $unmap1]
            }
            for {set k 0} {$k < $count1} {incr k} {
                append out [Line - $lines1 [expr {$line1 + $k}] $size1 $lacks1 $end1 \
                    $encoding1 $unmap1]
            }
            for {set k 0} {$k < $count2} {incr k} {
                append out [Line + $lines2 [expr {$line2 + $k}] $size2 $lacks2 $end2 \
                    $encoding2 $unmap2]
            }
            set at1 [expr {$line1 + $count1}]
        }
        for {} {$at1 < $end1Line + $after} {incr at1} {
            append out [Line " " $lines1 $at1 $size1 $lacks1 $end1 $encoding1 $unmap1]
        }
    }
    return $out
}

# Returns the bytes of line number (from 1) of lines with marker in front, its line end and
# the no-line-end note when it is a last line without one.
proc ::morvane::view::patch::Line {marker lines number size lacks end encoding unmap} {
    set text [lindex $lines $number-1]
    if {[llength $unmap]} {
        set text [string map $unmap $text]
    }
    set bytes [encoding convertto $encoding $marker$text]
    if {$number == $size && $lacks} {
        return "$bytes\n\\ No newline at end of file\n"
    }
    return $bytes$end
}
