# morvane-diff-git.tcl: the part of morvane-diff that writes git's formats (--stat,
# --numstat, --word-diff, --git-external-diff). The first call of one of its commands sources
# it (morvane-diff declares them with ::morvane::tools::declarePart), so that a run that needs
# none of them never reads it.

# ---------------------------------------------------------------------------------------------
# git's formats: --stat and --numstat, which gather a count of the changed lines per pair of
# files from the unified diff that Morvane::formatDiff writes (so that every comparison
# option counts the same way) and write them at the end, and --word-diff, which
# Morvane::formatDiff writes (-format word-diff).

namespace eval ::morvane::diff {
    # The files of --stat and --numstat, in the order compared: {name1 name2 kind added
    # removed}, kind text or binary (added and removed are then the sizes in bytes).
    variable summaries {}
    # git's colours of a word diff.
    variable gitColour [dict create header "\033\[1m" hunk "\033\[36m" removed "\033\[31m" \
        added "\033\[32m" reset "\033\[m"]
}

# Records one pair for the summaries.
proc ::morvane::diff::AddSummary {name1 name2 kind added removed} {
    variable summaries
    lappend summaries [list $name1 $name2 $kind $added $removed]
}

# Writes the pair of text inputs in one of git's formats (words: the options of
# Morvane::formatDiff for a unified diff); returns 0 when they compare equal, else 1.
proc ::morvane::diff::GitFormat {out words input1 input2 name1 name2 opts header} {
    variable gitColour
    set mode [dict get $opts wordDiff]
    if {[dict get $opts summary] ne ""} {
        # Counted in a unified diff without context, whatever the format asked for.
        lappend words -format unified -context 0
    } else {
        lappend words -format word-diff -wordstyle $mode
        if {$mode eq "color"} {
            lappend words -colors $gitColour
            set header [join [lmap line [lrange [split $header \n] 0 end-1] {
                string cat [dict get $gitColour header] $line [dict get $gitColour reset] \n
            }] ""]
        }
    }
    set text [Morvane::formatDiff {*}$words [dict get $input1 bytes] [dict get $input2 bytes]]
    if {$text eq ""} {
        return [ReportIdentical $out $name1 $name2 $opts]
    }
    if {[dict get $opts summary] ne ""} {
        # Without context a hunk holds only changed lines, after the two header lines.
        set added [expr {[regexp -all -line {^\+} $text] - 1}]
        set removed [expr {[regexp -all -line {^-} $text] - 1}]
        AddSummary $name1 $name2 text $added $removed
        return 1
    }
    puts -nonewline $out $header$text
    return 1
}

# Returns git's name for a pair in the summaries: the name when both are the same, else
# "old => new" with a common leading and trailing part of whole path components outside
# braces ("{d1 => d2}/f").
proc ::morvane::diff::GitPairName {name1 name2} {
    set name1 [GitQuote $name1]
    set name2 [GitQuote $name2]
    if {$name1 eq $name2} {
        return $name1
    }
    if {[string index $name1 0] eq "\"" || [string index $name2 0] eq "\""} {
        return "$name1 => $name2"
    }
    set length1 [string length $name1]
    set length2 [string length $name2]
    set prefix 0
    for {set i 0} {$i < min($length1, $length2)} {incr i} {
        set char [string index $name1 $i]
        if {$char ne [string index $name2 $i]} {
            break
        }
        if {$char eq "/"} {
            set prefix [expr {$i + 1}]
        }
    }
    # The trailing part may reach back to the slash that ends the leading part.
    set suffix 0
    set least [expr {$prefix - ($prefix ? 1 : 0)}]
    for {set i1 [expr {$length1 - 1}]; set i2 [expr {$length2 - 1}]} \
            {$i1 >= $least && $i2 >= $least} {incr i1 -1; incr i2 -1} {
        set char [string index $name1 $i1]
        if {$char ne [string index $name2 $i2]} {
            break
        }
        if {$char eq "/"} {
            set suffix [expr {$length1 - $i1}]
        }
    }
    set middle1 [string range $name1 $prefix [expr {$length1 - $suffix - 1}]]
    set middle2 [string range $name2 $prefix [expr {$length2 - $suffix - 1}]]
    if {$prefix + $suffix == 0} {
        return "$middle1 => $middle2"
    }
    return "[string range $name1 0 $prefix-1]{$middle1 => $middle2}[string range $name1 \
        end-[expr {$suffix - 1}] end]"
}

# Returns name as git writes a path: as it is, unless it holds a quote, a backslash, a control
# byte or one above 127, which git writes in C quotes.
proc ::morvane::diff::GitQuote {name} {
    if {[regexp {^[ !#-\[\]-~]*$} $name]} {
        return $name
    }
    return [::morvane::tools::quoteName $name]
}

# Writes the summaries that --stat or --numstat gathered, as git does, in width columns.
proc ::morvane::diff::WriteSummaries {out summary width} {
    variable summaries
    if {$summary eq "numstat"} {
        foreach entry $summaries {
            lassign $entry name1 name2 kind added removed
            if {$kind eq "binary"} {
                puts -nonewline $out "-\t-\t[GitPairName $name1 $name2]\n"
            } else {
                puts -nonewline $out "$added\t$removed\t[GitPairName $name1 $name2]\n"
            }
        }
        return
    }
    if {![llength $summaries]} {
        return
    }
    # The widths, as git chooses them: the names as wide as the widest, the graph as wide as
    # the largest change, both narrowed to fit the width (git's show_stats).
    set maxChange 0
    set maxName 0
    set binWidth 0
    set numberWidth 0
    foreach entry $summaries {
        lassign $entry name1 name2 kind added removed
        set maxName [expr {max($maxName, [string length [GitPairName $name1 $name2]])}]
        if {$kind eq "binary"} {
            set binWidth [expr {max($binWidth, 14 + [string length $added] \
                + [string length $removed])}]
            set numberWidth 3
        } else {
            set maxChange [expr {max($maxChange, $added + $removed)}]
        }
    }
    set numberWidth [expr {max($numberWidth, [string length $maxChange])}]
    set width [expr {max($width, 16 + 6 + $numberWidth)}]
    set graphWidth [expr {$maxChange + 4 > $binWidth ? $maxChange : $binWidth - 4}]
    set nameWidth $maxName
    if {$nameWidth + $numberWidth + 6 + $graphWidth > $width} {
        if {$graphWidth > $width * 3 / 8 - $numberWidth - 6} {
            set graphWidth [expr {max(6, $width * 3 / 8 - $numberWidth - 6)}]
        }
        if {$nameWidth > $width - $numberWidth - 6 - $graphWidth} {
            set nameWidth [expr {$width - $numberWidth - 6 - $graphWidth}]
        } else {
            set graphWidth [expr {$width - $numberWidth - 6 - $nameWidth}]
        }
    }
    set totalAdded 0
    set totalRemoved 0
    foreach entry $summaries {
        lassign $entry name1 name2 kind added removed
        set name [GitPairName $name1 $name2]
        set prefix ""
        set room $nameWidth
        if {[string length $name] > $nameWidth} {
            # Too long: "..." and the end of the name, from a slash where there is one.
            set prefix ...
            set room [expr {max(0, $nameWidth - 3)}]
            set name [string range $name end-[expr {$room - 1}] end]
            if {$room == 0} {
                set name ""
            }
            set slash [string first / $name]
            if {$slash >= 0} {
                set name [string range $name $slash end]
            }
        }
        set padding [string repeat " " [expr {max(0, $room - [string length $name])}]]
        if {$kind eq "binary"} {
            puts -nonewline $out [format " %s%s%s | %*s %s -> %s bytes\n" $prefix $name \
                $padding $numberWidth Bin $removed $added]
            continue
        }
        incr totalAdded $added
        incr totalRemoved $removed
        set plus $added
        set minus $removed
        if {$graphWidth <= $maxChange} {
            set total [ScaleLinear [expr {$added + $removed}] $graphWidth $maxChange]
            if {$total < 2 && $added && $removed} {
                set total 2
            }
            if {$added < $removed} {
                set plus [ScaleLinear $added $graphWidth $maxChange]
                set minus [expr {$total - $plus}]
            } else {
                set minus [ScaleLinear $removed $graphWidth $maxChange]
                set plus [expr {$total - $minus}]
            }
        }
        set changed [expr {$added + $removed}]
        puts -nonewline $out [format " %s%s%s | %*s%s%s%s\n" $prefix $name $padding \
            $numberWidth $changed [expr {$changed ? " " : ""}] [string repeat + $plus] \
            [string repeat - $minus]]
    }
    set files [llength $summaries]
    set line [format " %d file%s changed" $files [expr {$files == 1 ? "" : "s"}]]
    if {$totalAdded || !$totalRemoved} {
        append line [format ", %d insertion%s(+)" $totalAdded \
            [expr {$totalAdded == 1 ? "" : "s"}]]
    }
    if {$totalRemoved || !$totalAdded} {
        append line [format ", %d deletion%s(-)" $totalRemoved \
            [expr {$totalRemoved == 1 ? "" : "s"}]]
    }
    puts -nonewline $out $line\n
}

# Returns count scaled from 0..largest to 0..width, at least 1 for a count above 0 (git's
# scale_linear).
proc ::morvane::diff::ScaleLinear {count width largest} {
    if {$count == 0} {
        return 0
    }
    expr {1 + $count * ($width - 1) / $largest}
}

# Returns the header lines git writes above the diff of one file for an external diff, from
# the seven operands: path old-file old-hex old-mode new-file new-hex new-mode, and for a
# rename new-path and git's message.
proc ::morvane::diff::GitExternalHeader {operands} {
    lassign $operands path - hex1 mode1 - hex2 mode2 newPath message
    set name [GitQuote $path]
    if {[llength $operands] == 9} {
        # git's message holds the index line too.
        return "diff --git a/$name b/[GitQuote $newPath]\n$message"
    }
    set header "diff --git a/$name b/$name\n"
    # A side that is absent has "." for its hash and mode. (Hashes never go through expr,
    # which reads some as numbers.)
    set short1 [string range $hex1 0 6]
    set short2 [string range $hex2 0 6]
    if {$mode1 eq "."} {
        set short1 0000000
    }
    if {$mode2 eq "."} {
        set short2 0000000
    }
    if {$mode1 eq "."} {
        append header "new file mode $mode2\nindex $short1..$short2\n"
    } elseif {$mode2 eq "."} {
        append header "deleted file mode $mode1\nindex $short1..$short2\n"
    } elseif {$mode1 ne $mode2} {
        append header "old mode $mode1\nnew mode $mode2\nindex $short1..$short2\n"
    } else {
        append header "index $short1..$short2 $mode1\n"
    }
    return $header
}
