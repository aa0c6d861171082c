# Change groups against git's, on file modifications drawn from a repository's history.
#
#   tclsh bench/hunks.tcl ?build? -repo GITDIR ?-files 1200? ?-perCommit 2? ?-maxBytes 262144?
#                         ?-show 10? ?-work DIR? ?-floor 0?
#
# Walks the history of the git folder GITDIR (first parents from HEAD, commits that are not
# merges) at an even stride, and from each commit takes up to -perCommit modified text files
# (no NUL byte, both versions at most -maxBytes) until -files pairs are gathered. Each pair is
# written to a work folder outside this repository (-work, default a fresh folder under the
# system's temporary folder, removed at the end) and compared four ways:
#   - Morvane::diffFiles -placement readable -search minimal (the tools' default);
#   - Morvane::diffFiles -placement standard -search minimal;
#   - git diff --no-index --minimal -U0;
#   - git diff --no-index --histogram -U0.
# A change group is a run of changed lines on either side with no unchanged line inside (with
# -U0 each of git's hunks is one). A hunk is what a reader of -U3 output meets: groups at most
# 6 unchanged lines apart share one (git's and GNU diff's rule for 3 lines of context); git's
# are counted in its -U3 output. The script prints, per comparison, the total of changed
# lines, of change groups and of hunks, and, for the files where Morvane's changed lines equal git
# --minimal's, how many have more groups than git --minimal and how many fewer. -show N prints
# the first N files with more groups (commit and path), to look at with git show.
# -floor 1 also compiles bench/group_floor.c and gives, per file, the fewest change groups any
# longest matching has (the floor no placement of a minimal matching goes below), with the files
# where the readable placement has more.
package require Tcl 8.6

source [file join [file dirname [file normalize [info script]]] common.tcl]

set buildDir build
set repo {}
set files 1200
set perCommit 2
set maxBytes 262144
set show 10
set work {}
set floor 0
set usage "usage: tclsh bench/hunks.tcl ?build? -repo GITDIR ?-files N? ?-perCommit N?\
    ?-maxBytes B? ?-show N? ?-work DIR? ?-floor 0|1?"
readArguments $argv {repo files perCommit maxBytes show work floor} $usage
if {$repo eq ""} {
    puts stderr $usage
    exit 2
}
loadBuild $buildDir
if {$floor} {
    set floorLibrary [file join [file normalize $buildDir] groupfloor[info sharedlibextension]]
    exec cc -O2 -shared -fPIC -DUSE_TCL_STUBS -I/usr/include/tcl \
        [file join [file dirname [file normalize [info script]]] group_floor.c] \
        -o $floorLibrary -ltclstub8.6
    load $floorLibrary Groupfloor
}

proc git {args} {
    global repo
    exec git --git-dir $repo {*}$args
}

# The bytes of a blob.
proc blob {id} {
    global repo
    set f [open |[list git --git-dir $repo cat-file blob $id] rb]
    set bytes [read $f]
    close $f
    return $bytes
}


# Output of git diff --no-index with the context and algorithm options given. The
# configuration of the machine is left out, so that no setting of it changes the diff.
proc gitDiff {context algorithm file1 file2} {
    set command [list env GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git diff \
        --no-index --no-color --no-ext-diff --no-textconv -a -U$context $algorithm \
        $file1 $file2]
    # Exit status 1 says the files differ.
    catch {exec {*}$command} output
    return $output
}

# {changedLines groups hunks} of git diff --no-index with the algorithm option given.
proc gitCounts {algorithm file1 file2} {
    set changed 0
    set groups 0
    set inHunks 0
    foreach line [split [gitDiff 0 $algorithm $file1 $file2] \n] {
        if {[string match {@@ *} $line]} {
            incr groups
            set inHunks 1
        } elseif {$inHunks && [string index $line 0] in {+ -}} {
            incr changed
        }
    }
    set hunks [llength [lsearch -all [split [gitDiff 3 $algorithm $file1 $file2] \n] {@@ *}]]
    list $changed $groups $hunks
}

# {changedLines groups hunks} of a diffFiles result; chunks that touch count as one group,
# and groups at most 6 unchanged lines apart as one hunk.
proc morvaneCounts {placement file1 file2} {
    set chunks [Morvane::diffFiles -translation binary -placement $placement -search minimal \
        $file1 $file2]
    set changed 0
    set groups 0
    set hunks 0
    set end1 -1
    set end2 -1
    foreach chunk $chunks {
        lassign $chunk line1 count1 line2 count2
        incr changed [expr {$count1 + $count2}]
        if {$line1 != $end1 || $line2 != $end2} {
            incr groups
            if {$end1 < 0 || $line1 - $end1 > 6} {
                incr hunks
            }
        }
        set end1 [expr {$line1 + $count1}]
        set end2 [expr {$line2 + $count2}]
    }
    list $changed $groups $hunks
}

# The modified files of the sampled commits: a list of {commit path old new}.
proc samplePairs {} {
    global files perCommit maxBytes
    set commits [split [git rev-list --first-parent --no-merges HEAD] \n]
    # Three times the files asked for, in commits, leaves room for those left out.
    set stride [expr {max(1, [llength $commits] / ($files * 3 / $perCommit))}]
    set pairs {}
    for {set c 0} {$c < [llength $commits] && [llength $pairs] < $files} {incr c $stride} {
        set commit [lindex $commits $c]
        set taken 0
        foreach line [split [git diff-tree -r --no-renames --diff-filter=M --no-commit-id \
                $commit] \n] {
            if {$taken >= $perCommit || [llength $pairs] >= $files} break
            if {![regexp {^:\S+ \S+ (\S+) (\S+) M\t(.*)$} $line - old new path]} continue
            if {[git cat-file -s $old] > $maxBytes || [git cat-file -s $new] > $maxBytes} {
                continue
            }
            set bytes1 [blob $old]
            set bytes2 [blob $new]
            if {[string first \0 $bytes1] >= 0 || [string first \0 $bytes2] >= 0} continue
            lappend pairs [list $commit $path $bytes1 $bytes2]
            incr taken
        }
    }
    return $pairs
}

set ownWork [expr {$work eq ""}]
if {$ownWork} {
    set work [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] \
        morvane-hunks-[pid]]
}
file mkdir $work
set file1 [file join $work old]
set file2 [file join $work new]

set pairs [samplePairs]
set labels {readable standard minimal histogram}
foreach label $labels {
    set changed($label) 0
    set groups($label) 0
    set hunks($label) 0
}
set sameChanged 0
set more {}
set fewer 0
set differentChanged {}
set moreThanHistogram {}
set floorGroups 0
set aboveFloor {}
set otherThanFloor {}
foreach pair $pairs {
    lassign $pair commit path bytes1 bytes2
    writeBytes $file1 $bytes1
    writeBytes $file2 $bytes2
    set counts(readable) [morvaneCounts readable $file1 $file2]
    set counts(standard) [morvaneCounts standard $file1 $file2]
    set counts(minimal) [gitCounts --minimal $file1 $file2]
    set counts(histogram) [gitCounts --histogram $file1 $file2]
    foreach label $labels {
        incr changed($label) [lindex $counts($label) 0]
        incr groups($label) [lindex $counts($label) 1]
        incr hunks($label) [lindex $counts($label) 2]
    }
    lassign $counts(readable) ours ourGroups
    if {$floor} {
        lassign [groupFloor $bytes1 $bytes2] floorChanged fewest
        incr floorGroups $fewest
        if {$floorChanged != $ours} {
            lappend otherThanFloor [list $commit $path $ours $floorChanged]
        } elseif {$ourGroups > $fewest} {
            lappend aboveFloor [list $commit $path $ourGroups $fewest $ours]
        }
    }
    lassign $counts(histogram) theirs theirGroups
    if {$ourGroups > $theirGroups} {
        lappend moreThanHistogram [list $commit $path $ourGroups $theirGroups $ours $theirs]
    }
    lassign $counts(minimal) theirs theirGroups
    if {$ours != $theirs} {
        lappend differentChanged [list $commit $path $ours $theirs]
        continue
    }
    incr sameChanged
    if {$ourGroups > $theirGroups} {
        lappend more [list $commit $path $ourGroups $theirGroups]
    } elseif {$ourGroups < $theirGroups} {
        incr fewer
    }
}
if {$ownWork} {
    file delete -force $work
}

puts "[llength $pairs] file modifications from [file tail [file dirname $repo]]"
puts [format "%-46s %14s %14s %8s" comparison "changed lines" "change groups" hunks]
foreach label $labels text {
    {diffFiles -placement readable -search minimal}
    {diffFiles -placement standard -search minimal}
    {git diff --minimal} {git diff --histogram}
} {
    puts [format "%-46s %14d %14d %8d" $text $changed($label) $groups($label) $hunks($label)]
}
if {$floor} {
    puts [format "%-46s %14s %14d" {fewest groups of a longest matching} {} $floorGroups]
    puts "files above the fewest groups: [llength $aboveFloor]\
        ([::tcl::mathop::+ 0 {*}[lmap d $aboveFloor {expr {[lindex $d 2] - [lindex $d 3]}}]]\
        groups); files with other changed lines than a longest matching: [llength $otherThanFloor]"
    foreach entry [lrange $aboveFloor 0 [expr {$show - 1}]] {
        lassign $entry commit path ours fewest lines
        puts "  above the fewest: $commit $path ($ours against $fewest, $lines changed lines)"
    }
    foreach entry [lrange $otherThanFloor 0 [expr {$show - 1}]] {
        lassign $entry commit path ours theirs
        puts "  other changed lines than a longest matching: $commit $path ($ours against $theirs)"
    }
}
puts "files with the changed lines of git --minimal: $sameChanged;\
    more groups than it: [llength $more], fewer: $fewer"
puts "files with other changed lines than git --minimal: [llength $differentChanged]\
    (fewer here: [llength [lmap d $differentChanged {
        if {[lindex $d 2] < [lindex $d 3]} {set d} else continue}]])"
puts "files with more groups than git --histogram: [llength $moreThanHistogram]\
    (of which at its changed lines: [llength [lmap d $moreThanHistogram {
        if {[lindex $d 4] == [lindex $d 5]} {set d} else continue}]])"
foreach entry [lrange $moreThanHistogram 0 [expr {$show - 1}]] {
    lassign $entry commit path ours theirs ourLines theirLines
    puts "  more groups than histogram: $commit $path ($ours against $theirs,\
        $ourLines changed lines against $theirLines)"
}
foreach entry [lrange $differentChanged 0 [expr {$show - 1}]] {
    lassign $entry commit path ours theirs
    puts "  other changed lines: $commit $path ($ours against $theirs)"
}
foreach entry [lrange $more 0 [expr {$show - 1}]] {
    lassign $entry commit path ours theirs
    puts "  more groups: $commit $path ($ours against $theirs)"
}
