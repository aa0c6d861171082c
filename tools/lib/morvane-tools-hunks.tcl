# morvane-tools-hunks.tcl: the part of the tool library (morvane-tools.tcl) for scripts that
# compare in Tcl: comparison keys, hunks and their unified text, and near conflicts joined.
# The first call of one of its commands sources it (see ::morvane::tools::declarePart).

# Returns the comparison keys of a text as GNU diff compares lines, one key per line, for the
# options in the dict opts (all optional, 0 or 1): tabExpansion (-E, TAB stops every tabSize
# columns, default 8), trailingSpace (-Z), spaceChange (-b: trailing white space dropped, runs
# of white space equal to one space), allSpace (-w: white space dropped), ignoreCase (-i:
# ASCII letters folded) and crlf (a CR before LF dropped). White space is SP, TAB, VT, FF and
# CR. An incomplete last line gets an LF at the end of its key, so that it differs from the
# same line with its LF, except under the white-space options, under which GNU diff counts a
# missing LF as trailing white space. The text is transformed whole before it is split, which
# is much faster than line by line.
proc ::morvane::tools::comparisonKeys {text opts} {
    set option [dict merge {tabExpansion 0 trailingSpace 0 spaceChange 0 allSpace 0
        ignoreCase 0 crlf 0 tabSize 8} $opts]
    # The folding keeps every LF, but may empty an incomplete last line: the lines are counted
    # on the text as read.
    lassign [splitLines $text] - incomplete
    set complete [expr {[string index $text end] eq "\n"}]
    if {[dict get $option crlf]} {
        set text [string map {\r\n \n} $text]
    }
    if {[dict get $option tabExpansion] && [string first \t $text] >= 0} {
        set expanded {}
        foreach line [split $text \n] {
            # Not through expr, which would read a line such as " 1" or "010" as a number.
            if {[string first \t $line] >= 0} {
                set line [ExpandLine $line [dict get $option tabSize]]
            }
            lappend expanded $line
        }
        set text [join $expanded \n]
    }
    set whiteSpace 0
    # string map and plain patterns are used where they serve: a regsub that matches every
    # space of a large text takes ten times as long.
    if {[dict get $option allSpace]} {
        set text [string map [PresentPairs $text {" " "" \t "" \v "" \f "" \r ""}] $text]
        set whiteSpace 1
    } elseif {[dict get $option spaceChange]} {
        set text [string map [PresentPairs $text {\t " " \v " " \f " " \r " "}] $text]
        regsub -all { {2,}} $text { } text
        set text [string map {" \n" \n} $text]
        if {[string index $text end] eq " "} {
            set text [string range $text 0 end-1]
        }
        set whiteSpace 1
    } elseif {[dict get $option trailingSpace]} {
        regsub -all {[ \t\v\f\r]+\n} $text \n text
        regsub {[ \t\v\f\r]+$} $text {} text
        set whiteSpace 1
    }
    if {[dict get $option ignoreCase]} {
        # string tolower is much faster, and folds only ASCII letters when no byte is one of
        # the Latin-1 capitals.
        if {![string is ascii $text] && [regexp {[\xc0-\xde]} $text]} {
            set text [string map {A a B b C c D d E e F f G g H h I i J j K k L l M m N n O o
                P p Q q R r S s T t U u V v W w X x Y y Z z} $text]
        } else {
            set text [string tolower $text]
        }
    }
    if {$text eq ""} {
        set keys [expr {$incomplete ? [list ""] : {}}]
    } else {
        set keys [split $text \n]
        if {$complete} {
            set keys [lrange $keys 0 end-1]
        }
    }
    if {$incomplete && !$whiteSpace} {
        lset keys end "[lindex $keys end]\n"
    }
    return $keys
}

# Returns the pairs of the string map list whose first member occurs in text: a map that
# finds nothing to do still costs a pass over a large text.
proc ::morvane::tools::PresentPairs {text pairs} {
    set present {}
    foreach {from to} $pairs {
        if {[string first $from $text] >= 0} {
            lappend present $from $to
        }
    }
    return $present
}

# Returns the line with its TABs expanded to the next multiple of size columns.
proc ::morvane::tools::ExpandLine {line {size 8}} {
    set result ""
    set pieces [split $line \t]
    foreach piece [lrange $pieces 0 end-1] {
        append result $piece
        append result [string repeat " " [expr {$size - [string length $result] % $size}]]
    }
    return $result[lindex $pieces end]
}

# ---------------------------------------------------------------------------------------------
# Hunks. A hunk is a run of chunks whose context lines touch or overlap; chunks are lists
# {line1 count1 line2 count2} with lines counted from 0.

# Returns the hunks of the chunks for context lines of context: a list of {first last} index
# pairs into chunks. With ignorable (a list of 0/1 per chunk, or empty for none), a chunk that
# may be ignored joins the hunk before it only when within context lines, and a hunk made
# only of such chunks is left out; these are GNU diff's rules for -B and -I.
proc ::morvane::tools::groupHunks {chunks context {ignorable {}}} {
    set hunks {}
    set count [llength $chunks]
    set first 0
    while {$first < $count} {
        set last $first
        while {$last + 1 < $count} {
            lassign [lindex $chunks $last] line1 count1
            set gap [expr {[lindex $chunks $last+1 0] - $line1 - $count1}]
            set threshold [expr {[lindex $ignorable $last+1] eq "1" ? $context : 2 * $context + 1}]
            if {$gap >= $threshold} {
                break
            }
            incr last
        }
        set trivial 1
        for {set i $first} {$i <= $last} {incr i} {
            if {[lindex $ignorable $i] ne "1"} {
                set trivial 0
                break
            }
        }
        if {!$trivial} {
            lappend hunks [list $first $last]
        }
        set first [expr {$last + 1}]
    }
    return $hunks
}

# Returns the line range {first1 last1 first2 last2} (inclusive, from 0) that a hunk covers
# with context lines around it, kept within lines from1 to to1 (exclusive) of side 1.
proc ::morvane::tools::hunkRange {chunks hunk context {from1 0} {to1 0x7fffffff}} {
    lassign $hunk firstChunk lastChunk
    lassign [lindex $chunks $firstChunk] line1 - line2
    set first1 [expr {max($from1, $line1 - $context)}]
    set first2 [expr {$line2 - ($line1 - $first1)}]
    lassign [lindex $chunks $lastChunk] line1 count1 line2 count2
    set end1 [expr {$line1 + $count1 - 1}]
    set last1 [expr {min($to1 - 1, $end1 + $context)}]
    set last2 [expr {$line2 + $count2 - 1 + ($last1 - $end1)}]
    list $first1 $last1 $first2 $last2
}

# Returns one line of a hunk: marker and text in colour (up to reset), LF, and the note for a
# line without LF when the line is the incomplete last line of its side.
proc ::morvane::tools::HunkLine {marker text last {colour ""} {reset ""}} {
    if {$last} {
        return "$colour$marker$text$reset\n\\ No newline at end of file\n"
    }
    return "$colour$marker$text$reset\n"
}

# Returns the unified-diff text of the hunks (from groupHunks) of two sides. side1 and side2
# are dicts with lines (list of byte strings) and incomplete (1 when the last line has no LF).
# The header lines (--- and +++) are the caller's. options (a dict, all optional): context
# (default 3); function, a command prefix called with a hunk's first side-1 line number that
# returns the text to show after the @@ line (or ""); colours, a dict of ANSI sequences hunk,
# removed, added and reset; highlight, a command prefix called with a removed line, the added
# line paired with it and the side (1 or 2) that returns the text to show for that side;
# from1 and to1, the lines of side 1 that context may come from (default: all; to1 exclusive). Every line of a hunk ends with LF, so that patch and git apply read
# the result; a line without LF is followed by "\ No newline at end of file".
proc ::morvane::tools::unifiedHunks {side1 side2 chunks hunks {options {}}} {
    set lines1 [dict get $side1 lines]
    set options [dict merge [dict create context 3 function {} colours {} highlight {} from1 0 \
        to1 [llength $lines1]] $options]
    set highlight [dict get $options highlight]
    set lines2 [dict get $side2 lines]
    set last1 [expr {[dict get $side1 incomplete] ? [llength $lines1] - 1 : -1}]
    set last2 [expr {[dict get $side2 incomplete] ? [llength $lines2] - 1 : -1}]
    set colours [dict merge {hunk "" removed "" added "" reset ""} [dict get $options colours]]
    set hunkColour [dict get $colours hunk]
    set removed [dict get $colours removed]
    set added [dict get $colours added]
    set reset [dict get $colours reset]
    set context [dict get $options context]
    set out ""
    foreach hunk $hunks {
        lassign [hunkRange $chunks $hunk $context [dict get $options from1] \
            [dict get $options to1]] first1 end1 first2 end2
        append out $hunkColour "@@ -[UnifiedRange $first1 $end1] +[UnifiedRange $first2 $end2] @@" \
            $reset
        if {[llength [dict get $options function]]} {
            append out [{*}[dict get $options function] $first1]
        }
        append out \n
        set at1 $first1
        lassign $hunk firstChunk lastChunk
        foreach chunk [lrange $chunks $firstChunk $lastChunk] {
            lassign $chunk line1 count1 line2 count2
            for {} {$at1 < $line1} {incr at1} {
                append out [HunkLine " " [lindex $lines1 $at1] [expr {$at1 == $last1}]]
            }
            set pairs [expr {[llength $highlight] ? min($count1, $count2) : 0}]
            for {set i 0} {$i < $count1} {incr i} {
                set text [lindex $lines1 $line1+$i]
                if {$i < $pairs} {
                    set text [{*}$highlight $text [lindex $lines2 $line2+$i] 1]
                }
                append out [HunkLine - $text [expr {$line1 + $i == $last1}] $removed $reset]
            }
            for {set i 0} {$i < $count2} {incr i} {
                set text [lindex $lines2 $line2+$i]
                if {$i < $pairs} {
                    set text [{*}$highlight [lindex $lines1 $line1+$i] $text 2]
                }
                append out [HunkLine + $text [expr {$line2 + $i == $last2}] $added $reset]
            }
            set at1 [expr {$line1 + $count1}]
        }
        for {} {$at1 <= $end1} {incr at1} {
            append out [HunkLine " " [lindex $lines1 $at1] [expr {$at1 == $last1}]]
        }
    }
    return $out
}

# Returns the range of a unified hunk header from the first and last line (from 0) of a side:
# "N" for one line, "N,COUNT" otherwise, and for no lines the line after which they belong.
proc ::morvane::tools::UnifiedRange {first last} {
    set count [expr {$last - $first + 1}]
    switch -- $count {
        0 {return "$first,0"}
        1 {return [expr {$first + 1}]}
        default {return "[expr {$first + 1}],$count"}
    }
}

# Returns the regions of Morvane::mergeLists with each two conflicts joined that only
# unchanged lines or lines both sides changed alike separate, when there are at most three
# such lines or none of them holds a letter or digit: one conflict is then easier to resolve
# than two. This is git's default. lines1 are side 1's lines (or their comparison keys).
proc ::morvane::tools::joinNearConflicts {regions lines1} {
    set result {}
    set lastConflict -1
    foreach region $regions {
        set kind [lindex $region 0]
        if {$kind in {left right moved}} {
            set lastConflict -1
        } elseif {$kind eq "conflict" && $lastConflict >= 0} {
            set first [lindex $result $lastConflict]
            set gapStart [expr {[lindex $first 3] + [lindex $first 4]}]
            set gapEnd [lindex $region 3]
            if {$gapEnd - $gapStart <= 3 || ![regexp {[A-Za-z0-9]} \
                    [join [lrange $lines1 $gapStart $gapEnd-1] \n]]} {
                lassign $first - baseStart - start1 - start2
                lassign $region - lastBase lastBaseCount last1 lastCount1 last2 lastCount2
                set region [list conflict $baseStart \
                    [expr {$lastBase + $lastBaseCount - $baseStart}] \
                    $start1 [expr {$last1 + $lastCount1 - $start1}] \
                    $start2 [expr {$last2 + $lastCount2 - $start2}]]
                set result [lrange $result 0 $lastConflict-1]
            }
        }
        lappend result $region
        if {$kind eq "conflict"} {
            set lastConflict [expr {[llength $result] - 1}]
        }
    }
    return $result
}
