# morvane-diff-folders.tcl: the part of morvane-diff that compares folders. The first call
# of one of its commands sources it (morvane-diff declares them with
# ::morvane::tools::declarePart), so that a run that needs none of them never reads this file.

# ---------------------------------------------------------------------------------------------
# Comparing folders: the names in each, and a comparison per pair of names.

# Returns path/name, without doubling a slash that ends path.
proc ::morvane::diff::JoinName {path name} {
    if {[string index $path end] eq "/"} {
        return $path$name
    }
    return $path/$name
}

# Returns the sorted names in folder path, without those that -x and -X leave out.
proc ::morvane::diff::FolderNames {path excludes} {
    set names {}
    foreach name [glob -nocomplain -tails -directory [::morvane::tools::plainPath $path] * .*] {
        if {$name in {. ..}} {
            continue
        }
        set keep 1
        foreach re $excludes {
            if {[regexp -- $re $name]} {
                set keep 0
                break
            }
        }
        if {$keep} {
            lappend names $name
        }
    }
    lsort -unique $names
}

# Returns the entries of folder path that -x and -X keep, as a dictionary of name and kind (as
# Kind gives it), in the order of the names. Morvane::listFolder examines them all at once;
# glob and Kind, which Tcl's file commands answer, give a folder it cannot read its message.
proc ::morvane::diff::FolderEntries {path excludes} {
    set entries [dict create]
    if {[catch {Morvane::listFolder [::morvane::tools::plainPath $path]} listing]} {
        foreach name [FolderNames $path $excludes] {
            dict set entries $name [Kind [::morvane::tools::plainPath [JoinName $path $name]]]
        }
        return $entries
    }
    foreach {name type size identity} $listing {
        foreach re $excludes {
            if {[regexp -- $re $name]} {
                set type excluded
                break
            }
        }
        if {$type eq "excluded"} {
            continue
        }
        # A name that cannot be examined (a link that leads nowhere) is absent, as for Kind.
        dict set entries $name [expr {$type eq "" ? {absent {} {}}
            : [KindOf $type $identity $size]}]
    }
    return $entries
}

# Compares folders dir1 and dir2 (either may be absent under -N); returns the highest status.
# ancestors holds the identities of the folders above on each side, to stop at a loop.
proc ::morvane::diff::CompareFolders {out dir1 dir2 opts {absent1 0} {absent2 0} {ancestors {}}} {
    set excludes [lmap pattern [dict get $opts excludes] {ShellPatternToRegexp $pattern}]
    set entries1 {}
    set entries2 {}
    if {[catch {
        if {!$absent1} {
            set entries1 [FolderEntries $dir1 $excludes]
        }
        if {!$absent2} {
            set entries2 [FolderEntries $dir2 $excludes]
        }
    } message]} {
        return [Trouble $message]
    }
    # Most files of two checkouts are unchanged: two regular files of the same bytes are told
    # here, from their sizes and Morvane::sameFiles, before anything else is done for them.
    set sameBytesSuffice [SameBytesSuffice $opts]
    lassign [dict get $opts labels] label1 label2
    set regular {"regular file" "regular empty file"}
    set status 0
    foreach name [lsort -unique [concat [dict keys $entries1] [dict keys $entries2]]] {
        set path1 [JoinName $dir1 $name]
        set path2 [JoinName $dir2 $name]
        set listed1 [dict exists $entries1 $name]
        set listed2 [dict exists $entries2 $name]
        set kind1 {absent {} {}}
        set kind2 {absent {} {}}
        if {$listed1} {
            set kind1 [dict get $entries1 $name]
        }
        if {$listed2} {
            set kind2 [dict get $entries2 $name]
        }
        lassign $kind1 type1 - size1
        lassign $kind2 type2 - size2
        set differ 0
        if {$sameBytesSuffice && $type1 in $regular && $type2 in $regular} {
            # Equal sizes, empty ones too, are read: a file that cannot be opened is reported
            # by the comparison that follows, as GNU diff reports it.
            if {$size1 != $size2} {
                set differ 1
            } elseif {![catch {Morvane::sameFiles [::morvane::tools::plainPath $path1] \
                    [::morvane::tools::plainPath $path2]} same] && $same} {
                if {[catch {ReportIdentical $out [expr {$label1 ne "" ? $label1 : $path1}] \
                        [expr {$label2 ne "" ? $label2 : $path2}] $opts} result options]} {
                    if {[::morvane::tools::isBrokenPipe $options]} {
                        return -options $options $result
                    }
                    set status [expr {max($status, [Trouble $result])}]
                }
                continue
            }
        }
        set dangling 0
        if {$listed1 && $listed2} {
            # Listed on both sides but not to be examined: a link that leads nowhere.
            foreach type [list $type1 $type2] path [list $path1 $path2] {
                if {$type eq "absent"} {
                    set dangling [Trouble "$path: No such file or directory"]
                }
            }
        }
        # A link that leads nowhere on one side only is still a name of that side.
        foreach var {kind1 kind2} listed [list $listed1 $listed2] {
            if {$listed && [lindex [set $var] 0] eq "absent"} {
                set $var {"symbolic link" {} {}}
            }
        }
        if {$dangling} {
            set result 2
        } else {
            set result [ComparePair $out $dir1 $dir2 $name $path1 $path2 $kind1 $kind2 $opts \
                $ancestors $differ]
        }
        set status [expr {max($status, $result)}]
    }
    return $status
}

# Compares one name of two folders, whose kinds (from Kind) are kind1 and kind2; returns the
# status. differ is 1 when they are regular files already found to differ.
proc ::morvane::diff::ComparePair {out dir1 dir2 name path1 path2 kind1 kind2 opts ancestors
        differ} {
    lassign $kind1 type1 identity1
    lassign $kind2 type2 identity2
    set newFile [dict get $opts newFile]
    set newFirst [expr {$newFile || [dict get $opts newFirstFile]}]
    set absent1 [expr {$type1 eq "absent"}]
    set absent2 [expr {$type2 eq "absent"}]
    # A pair of files is named by the labels, when given, as its output names it.
    lassign [dict get $opts labels] label1 label2
    set shown1 [expr {$label1 ne "" ? $label1 : $path1}]
    set shown2 [expr {$label2 ne "" ? $label2 : $path2}]
    if {$absent1 && !$newFirst || $absent2 && !$newFile} {
        set where $dir1
        if {$absent1} {
            set where $dir2
        }
        puts -nonewline $out "Only in $where: $name\n"
        return 1
    }
    if {"directory" in [list $type1 $type2]} {
        if {!$absent1 && !$absent2 && $type1 ne $type2} {
            puts -nonewline $out "File $shown1 is a $type1 while file $shown2 is a $type2\n"
            return 1
        }
        if {![dict get $opts recursive]} {
            puts -nonewline $out "Common subdirectories: $path1 and $path2\n"
            return 0
        }
        lassign $ancestors above1 above2
        if {$identity1 ne "" && $identity1 in $above1} {
            return [Trouble "$path1: recursive directory loop"]
        }
        if {$identity2 ne "" && $identity2 in $above2} {
            return [Trouble "$path2: recursive directory loop"]
        }
        lappend above1 $identity1
        lappend above2 $identity2
        return [CompareFolders $out $path1 $path2 $opts $absent1 $absent2 \
            [list $above1 $above2]]
    }
    # Only regular files are compared; other kinds are named.
    foreach type [list $type1 $type2] {
        if {$type ni {absent "regular file" "regular empty file"}} {
            puts -nonewline $out "File $shown1 is a $type1 while file $shown2 is a $type2\n"
            return 1
        }
    }
    set words [concat [list diff] [lmap word [dict get $opts optionWords] {ShellQuote $word}] \
        [list [::morvane::tools::quoteName $shown1] [::morvane::tools::quoteName $shown2]]]
    if {[catch {CompareFiles $out $path1 $path2 $opts "[join $words " "]\n" $absent1 $absent2 \
            $differ} \
            result options]} {
        if {[::morvane::tools::isBrokenPipe $options]} {
            # Nobody reads the rest: the whole comparison ends here.
            return -options $options $result
        }
        return [Trouble $result]
    }
    return $result
}

# Returns word as a shell reads it back: in single quotes unless it holds only characters that
# a shell takes as they are.
proc ::morvane::diff::ShellQuote {word} {
    if {$word ne "" && [regexp {^[A-Za-z0-9_%+,./:=@^-][A-Za-z0-9_%+,./:=@^~#-]*$} $word]} {
        return $word
    }
    return '[string map {' '\\''} $word]'
}
