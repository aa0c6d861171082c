# Moved lines on real commits: Morvane::movesAcross against git's --color-moved=zebra.
#
#   tclsh bench/moves.tcl ?build? -repos {GITDIR ...} ?-commits 1000? ?-ws {}? ?-own 1?
#         ?-samples FILE? ?-draw 0? ?-drawSeed {}? ?-perCommit 0? ?-cost 1? ?-similarity x?
#
# For commits drawn from each repository (git directories, such as the mirrors of fetched
# repositories; nothing is written to them), git's own diff of the commit with its parent
# (-U0, no rename detection) gives the changed lines of every file and git's colours. The same
# chunks go to Morvane::movesAcross:
#   - with -result zebra, line by line against git's colours (moved, moved alternate, not
#     moved): the figures of git's exact blocks;
#   - as moves: the share of git's moved lines that a move holds (with its other end), and the
#     lines that moves hold beyond them (edited moves).
# With -own 1 the files are also compared whole with Morvane::diffLists and the moves found on
# those chunks, to count git's moved lines a move holds when the diff is Morvane's own.
# -samples FILE writes the edited moves found, both ends side by side, for checking by hand;
# with -draw N only N of them, drawn at random (after the commits, with the same generator,
# from -drawSeed when given, so that a new sample comes from the same commits); with
# -perCommit K at most K of them from any one commit, so that a commit that moves hundreds of
# blocks (a vendored library's update) cannot fill the sample.
# -cost 1 times the moves of a 1,000,000-line diffFiles result with 1% of the lines edited.
source [file join [file dirname [info script]] common.tcl]
set buildDir build
set repos {}
set commits 1000
set ws {}
set own 1
set samples {}
set draw 0
set drawSeed {}
set perCommit 0
set cost 1
set similarity {}
readArguments $argv {repos commits ws own samples draw drawSeed perCommit cost similarity}
loadBuild $buildDir

set home [gitWithoutSettings moves-bench]



# The files of one commit's diff: a list of dicts with path, lines1, lines2 (only the changed
# lines, each hunk followed by an empty line that stands for the unchanged lines between),
# chunks, marks1 and marks2 (git's colour of each line: 0 not moved, 1 moved, 2 alternate, -
# for the separators), numbers1 and numbers2 (the lines' numbers in the files).
proc parseDiff {plain colored} {
    set files {}
    set plainLines [split $plain \n]
    set coloredLines [split $colored \n]
    set file {}
    set left1 0
    set left2 0
    foreach text $plainLines shown $coloredLines {
        if {$left1 == 0 && $left2 == 0} {
            if {[string match "diff --git *" $text]} {
                if {$file ne {}} {lappend files $file}
                set file [dict create path $text lines1 {} lines2 {} chunks {} marks1 {} \
                        marks2 {} numbers1 {} numbers2 {}]
                continue
            }
            if {[regexp {^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@} $text -> a b c d]} {
                if {$b eq {}} {set b 1}
                if {$d eq {}} {set d 1}
                set left1 $b
                set left2 $d
                set line1 [expr {$b == 0 ? $a + 1 : $a}]
                set line2 [expr {$d == 0 ? $c + 1 : $c}]
                dict lappend file chunks [list [llength [dict get $file lines1]] $b \
                        [llength [dict get $file lines2]] $d]
                continue
            }
            continue
        }
        set sign [string index $text 0]
        set body [string range $text 1 end]
        # git compares a last line without a line end like any other ("\ No newline").
        if {$sign eq "\\"} continue
        set colour {}
        regexp {^\033\[([0-9;]*)m} $shown -> colour
        if {![dict exists {1;35 1 1;34 2 31 0 1;36 1 1;33 2 32 0} $colour]} {
            error "no colour in [string range $shown 0 80] for [string range $text 0 80]"
        }
        set mark [dict get {1;35 1 1;34 2 31 0 1;36 1 1;33 2 32 0} $colour]
        if {$sign eq "-"} {
            dict lappend file lines1 $body
            dict lappend file marks1 $mark
            dict lappend file numbers1 $line1
            incr line1
            incr left1 -1
        } elseif {$sign eq "+"} {
            dict lappend file lines2 $body
            dict lappend file marks2 $mark
            dict lappend file numbers2 $line2
            incr line2
            incr left2 -1
        }
        if {$left1 == 0 && $left2 == 0} {
            foreach side {1 2} {
                dict lappend file lines$side {}
                dict lappend file marks$side -
                dict lappend file numbers$side -
            }
        }
    }
    if {$file ne {}} {lappend files $file}
    return $files
}

set totals [dict create commits 0 files 0 changed 0 gitMoved 0 zebraSame 0 zebraDiffer 0 \
        covered 0 beyond 0 editedMoves 0 editedLines 0 exactMoves 0 ownCovered 0 \
        ownUnchanged 0 ownNoPartner 0 ownMissed 0 seconds 0.0 gitSeconds 0.0]
set disagreements {}
set ownSamples {}
set sampleOut {}
set sampleTexts {}
set sampleCommits {}
if {$samples ne {}} {set sampleOut [open $samples w]; fconfigure $sampleOut -translation binary}

proc addTotal {name amount} {dict incr ::totals $name $amount}

foreach repo $repos {
    # A mirror's git directory is OWNER+NAME/repo: its name is the folder's.
    set label [file tail $repo]
    if {$label eq "repo"} {set label [file tail [file dirname $repo]]}
    set all [split [string trim [gitRead $repo rev-list --no-merges HEAD]] \n]
    set want [expr {($commits + [llength $repos] - 1) / [llength $repos]}]
    set chosen {}
    set seen [dict create]
    while {[llength $chosen] < $want && [llength $chosen] < [llength $all] - 1} {
        set commit [lindex $all [draw [llength $all]]]
        if {[dict exists $seen $commit]} continue
        dict set seen $commit 1
        # Root commits have no parent to compare with.
        if {[catch {gitRead $repo rev-parse --verify -q $commit^}]} continue
        lappend chosen $commit
    }
    set blobs [open [list |git -C $repo cat-file --batch] r+]
    fconfigure $blobs -translation binary -buffering full
    foreach commit $chosen {
        set options [list diff --no-renames --no-ext-diff --no-textconv -U0 \
                --ws-error-highlight=none $commit^ $commit]
        set moveWs [expr {$ws eq {} ? {} : [list --color-moved-ws=[join $ws ,]]}]
        set started [clock microseconds]
        set plain [gitRead $repo {*}$options]
        set colored [gitRead $repo {*}[linsert $options 1 --color=always --color-moved=zebra \
                {*}$moveWs]]
        dict set totals gitSeconds [expr {[dict get $totals gitSeconds] + ([clock microseconds] - $started) / 1e6}]
        set files [parseDiff $plain $colored]
        set comparisons {}
        foreach file $files {
            lappend comparisons [list [dict get $file lines1] [dict get $file lines2] \
                    [dict get $file chunks]]
        }
        addTotal commits 1
        addTotal files [llength $files]
        set wsOption [expr {$ws eq {} ? {} : [list -ws $ws]}]
        if {$similarity ne {}} {lappend wsOption -similarity $similarity}
        set started [clock microseconds]
        set blocks [Morvane::movesAcross -result zebra {*}$wsOption $comparisons]
        set found [Morvane::movesAcross {*}$wsOption $comparisons]
        dict set totals seconds [expr {[dict get $totals seconds] + ([clock microseconds] - $started) / 1e6}]

        # Colours: every changed line, git's against the blocks'.
        array unset mine
        foreach block $blocks {
            lassign $block side c start count
            for {set k 0} {$k < $count} {incr k} {
                set mine($side,$c,[expr {$start + $k}]) [expr {[lindex $block end] ? 2 : 1}]
            }
        }
        array unset held
        foreach move $found {
            lassign $move kind c1 s1 n1 c2 s2 n2
            for {set k 0} {$k < $n1} {incr k} {set held(1,$c1,[expr {$s1 + $k}]) $kind}
            for {set k 0} {$k < $n2} {incr k} {set held(2,$c2,[expr {$s2 + $k}]) $kind}
            if {$kind eq "edited"} {
                addTotal editedMoves 1
                addTotal editedLines [expr {$n1 + $n2}]
                if {$sampleOut ne {}} {
                    set text "== $label $commit [lindex [dict get [lindex $files $c1] path] end] -> [lindex [dict get [lindex $files $c2] path] end] similarity [lindex $move 7]\n"
                    foreach {a b} [lindex $move 8] {
                        append text "  [lindex [dict get [lindex $files $c1] lines1] $a]\n+ [lindex [dict get [lindex $files $c2] lines2] $b]\n"
                    }
                    lappend sampleTexts $text
                    lappend sampleCommits "$label $commit"
                }
            } else {
                addTotal exactMoves 1
            }
        }
        set c 0
        foreach file $files {
            foreach side {1 2} {
                set i 0
                foreach mark [dict get $file marks$side] {
                    if {$mark ne "-"} {
                        addTotal changed 1
                        set have [expr {[info exists mine($side,$c,$i)] ? $mine($side,$c,$i) : 0}]
                        if {$have == $mark} {
                            addTotal zebraSame 1
                        } else {
                            addTotal zebraDiffer 1
                            if {[llength $disagreements] < 20} {
                                lappend disagreements [list $label $commit \
                                        [dict get $file path] $side $i git $mark mine $have]
                            }
                        }
                        if {$mark != 0} {
                            addTotal gitMoved 1
                            if {[info exists held($side,$c,$i)]} {addTotal covered 1}
                        } elseif {[info exists held($side,$c,$i)]} {
                            addTotal beyond 1
                        }
                    }
                    incr i
                }
            }
            incr c
        }

        if {$own} {
            # Whole files, Morvane's own chunks; git's moved lines by their numbers.
            set comparisons {}
            set wanted {}
            foreach file $files {
                set path [dict get $file path]
                if {[dict get $file chunks] eq {} || ![regexp {^diff --git a/(\S+) b/(\S+)$} $path -> path1 path2]} {
                    lappend comparisons {{} {} {}}
                    continue
                }
                set sides {}
                foreach name [list $commit^:$path1 $commit:$path2] {
                    puts $blobs $name
                    flush $blobs
                    set header [gets $blobs]
                    if {[lindex $header 1] ne "blob"} {
                        lappend sides {}
                        continue
                    }
                    set data [read $blobs [lindex $header 2]]
                    read $blobs 1
                    set lines [split $data \n]
                    if {[string index $data end] eq "\n"} {
                        set lines [lrange $lines 0 end-1]
                    }
                    lappend sides $lines
                }
                lassign $sides lines1 lines2
                lappend comparisons [list $lines1 $lines2 [Morvane::diffLists $lines1 $lines2]]
            }
            set found [Morvane::movesAcross -first 1 {*}$wsOption \
                    [lmap comparison $comparisons {
                        lassign $comparison l1 l2 chunks
                        list $l1 $l2 [lmap chunk $chunks {
                            lassign $chunk a b c d
                            list [incr a] $b [incr c] $d
                        }]
                    }]]
            array unset ownHeld
            foreach move $found {
                lassign $move kind c1 s1 n1 c2 s2 n2
                for {set k 0} {$k < $n1} {incr k} {set ownHeld(1,$c1,[expr {$s1 + $k}]) 1}
                for {set k 0} {$k < $n2} {incr k} {set ownHeld(2,$c2,[expr {$s2 + $k}]) 1}
            }
            array unset changedOwn
            array unset changedText
            set c 0
            foreach comparison $comparisons {
                lassign $comparison l1 l2
                foreach chunk [lindex $comparison 2] {
                    lassign $chunk a b cc d
                    for {set k 0} {$k < $b} {incr k} {
                        set changedOwn(1,$c,[expr {$a + $k + 1}]) 1
                        set changedText(1,[lindex $l1 [expr {$a + $k}]]) 1
                    }
                    for {set k 0} {$k < $d} {incr k} {
                        set changedOwn(2,$c,[expr {$cc + $k + 1}]) 1
                        set changedText(2,[lindex $l2 [expr {$cc + $k}]]) 1
                    }
                }
                incr c
            }
            set c 0
            foreach file $files {
                foreach side {1 2} {
                    foreach mark [dict get $file marks$side] number [dict get $file numbers$side] \
                            text [dict get $file lines$side] {
                        if {$mark eq "-" || $mark == 0} continue
                        if {[info exists ownHeld($side,$c,$number)]} {
                            addTotal ownCovered 1
                        } elseif {![info exists changedOwn($side,$c,$number)]} {
                            addTotal ownUnchanged 1
                        } elseif {$ws eq {} && ![info exists changedText([expr {3 - $side}],$text)]} {
                            addTotal ownNoPartner 1
                        } else {
                            addTotal ownMissed 1
                            if {[llength $::ownSamples] < 10} {
                                lappend ::ownSamples [list $label $commit \
                                        [dict get $file path] $side $number]
                            }
                        }
                    }
                }
                incr c
            }
        }
    }
    close $blobs
}
if {$sampleOut ne {}} {
    if {$draw > 0} {
        # Each drawn from those not drawn yet, in the order found.
        if {$drawSeed ne {}} {set ::lcg $drawSeed}
        set order {}
        for {set k 0} {$k < [llength $sampleTexts]} {incr k} {lappend order $k}
        set picked {}
        set fromCommit [dict create]
        while {[llength $picked] < $draw && [llength $order] > 0} {
            set at [draw [llength $order]]
            set k [lindex $order $at]
            set order [lreplace $order $at $at]
            # A move of a commit that has given its share is passed over for good.
            set commit [lindex $sampleCommits $k]
            if {$perCommit > 0 && [dict exists $fromCommit $commit]
                    && [dict get $fromCommit $commit] >= $perCommit} continue
            dict incr fromCommit $commit
            lappend picked $k
        }
        puts "drawn: [llength $picked] of [llength $sampleTexts] edited moves, from\
                [dict size $fromCommit] of [llength [lsort -unique $sampleCommits]] commits\
                that have one"
        set sampleTexts [lmap k [lsort -integer $picked] {lindex $sampleTexts $k}]
    }
    puts -nonewline $sampleOut [join $sampleTexts ""]
    close $sampleOut
}
file delete -force $home

proc share {part whole} {
    if {$whole == 0} {return -}
    return [format %.2f%% [expr {100.0 * $part / $whole}]]
}
dict with totals {
    puts "commits $commits, files $files, changed lines $changed, git's moved lines $gitMoved\
            ([share $gitMoved $changed])"
    puts "zebra colours as git's: $zebraSame of $changed lines ([share $zebraSame $changed]),\
            $zebraDiffer differ"
    puts "git's moved lines in a move: $covered ([share $covered $gitMoved]); lines in moves\
            beyond them: $beyond (+[share $beyond $gitMoved]); moves $exactMoves exact,\
            $editedMoves edited ($editedLines lines)"
    if {$own} {
        puts "on Morvane's own diff: git's moved lines in a move $ownCovered\
                ([share $ownCovered $gitMoved]), not changed in it $ownUnchanged\
                ([share $ownUnchanged $gitMoved]), changed but no changed line of the other\
                side is equal $ownNoPartner ([share $ownNoPartner $gitMoved]), changed and in\
                no move $ownMissed ([share $ownMissed $gitMoved])"
    }
    puts [format "time: movesAcross %.2f s, git's two diffs %.2f s" $seconds $gitSeconds]
}
foreach item $disagreements {puts "differs: $item"}
foreach item $ownSamples {puts "in no move on Morvane's diff: $item"}

if {$cost} {
    # 1,000,000 lines of distinct text, 1% of them edited in hunks (bench/common.tcl).
    set lines {}
    for {set i 0} {$i < 1000000} {incr i} {
        lappend lines "line $i: [expr {$i * 7919 % 1000003}] some text to make it longer"
    }
    set edited [editLines $lines 0.01 7]
    set dir [file join [pwd] [format .moves-cost-%d [pid]]]
    file mkdir $dir
    foreach {name content} [list old $lines new $edited] {
        set f [open [file join $dir $name] w]
        fconfigure $f -translation lf
        puts -nonewline $f [join $content \n]\n
        close $f
    }
    set old [file join $dir old]
    set new [file join $dir new]
    Morvane::diffFiles $old $new
    set best [dict create diff 1e9 read 1e9 moves 1e9]
    for {set round 0} {$round < 5} {incr round} {
        set t0 [clock microseconds]
        set chunks [Morvane::diffFiles $old $new]
        set t1 [clock microseconds]
        set f [open $old]; set lines1 [split [read -nonewline $f] \n]; close $f
        set f [open $new]; set lines2 [split [read -nonewline $f] \n]; close $f
        set t2 [clock microseconds]
        set found [Morvane::moves -first 1 $lines1 $lines2 $chunks]
        set t3 [clock microseconds]
        foreach {name took} [list diff [expr {$t1 - $t0}] read [expr {$t2 - $t1}] moves [expr {$t3 - $t2}]] {
            if {$took < [dict get $best $name]} {dict set best $name $took}
        }
    }
    file delete -force $dir
    dict with best {
        puts [format "1M lines, 1%% edits (%d chunks, %d moves): diffFiles %.3f s, reading the\
                lines into lists %.3f s (+%.1f%%), moves %.3f s (+%.1f%%)" [llength $chunks] \
                [llength $found] [expr {$diff / 1e6}] [expr {$read / 1e6}] \
                [expr {100.0 * $read / $diff}] [expr {$moves / 1e6}] [expr {100.0 * $moves / $diff}]]
    }
}
