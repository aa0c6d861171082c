# Inputs of few distinct lines or characters, and the shapes that cost the engine most.
#
#   tclsh bench/shapes.tcl ?build? ?-runs N? ?-only low|scoring|shapes?
#
# Three parts, each a table:
#   low      pairs of files drawn from five or six distinct lines, with single-line edits, and
#            lists of five values: changed lines of Morvane::diffFiles (diffLists) against
#            GNU diff --minimal, and the time of Morvane against GNU diff with its default
#            options and with --minimal;
#   scoring  Morvane::diffStrings2 -words on 1,520 "B" against 888 characters of runs of 23
#            "B" and a tab, the pair that made the scoring pass take seconds;
#   shapes   runs, periodic sequences, two or three letters, blank-heavy files and one line
#            against many, up to 100,000 lines or characters, in every command.
# Every input comes from Tcl's rand() after srand(20261222), so a run with the same Tcl
# compares the same pairs. Times are medians of -runs calls (default 3),
# Morvane's calls and the diff processes taking turns.
package require Tcl 8.6

set benchDir [file dirname [file normalize [info script]]]
source [file join $benchDir common.tcl]

set buildDir build
set runs 3
set only {low scoring shapes}
readArguments $argv {runs only} "usage: tclsh bench/shapes.tcl ?build? ?-runs N? ?-only parts?"
loadBuild $buildDir

# Tcl's own generator from a fixed seed (the low bits of a plain linear congruential
# generator repeat too soon for sequences of two letters).
expr {srand(20261222)}
proc nextRandom {limit} {
    return [expr {int(rand() * $limit)}]
}

set work [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] morvane-shapes]
file mkdir $work
proc writeLines {name lines} {
    set path [file join $::work $name]
    set channel [open $path w]
    fconfigure $channel -translation lf -encoding utf-8
    puts -nonewline $channel [join $lines \n]\n
    close $channel
    return $path
}

proc median {values} {
    set sorted [lsort -real $values]
    lindex $sorted [expr {[llength $sorted] / 2}]
}

# Seconds of one evaluation of script in the caller's frame.
proc seconds {script} {
    set start [clock microseconds]
    uplevel 1 $script
    expr {([clock microseconds] - $start) / 1e6}
}

# Changed lines of a diff-style result: deleted plus inserted.
proc changedLines {chunks} {
    set changed 0
    foreach chunk $chunks {incr changed [expr {[lindex $chunk 1] + [lindex $chunk 3]}]}
    return $changed
}

# Changed lines of GNU diff's normal output: the lines it deletes and inserts.
proc diffChanged {output} {
    set changed 0
    foreach line [split $output \n] {
        if {[string match {[<>] *} $line] || $line eq "<" || $line eq ">"} {incr changed}
    }
    return $changed
}

# Runs diff with options on two files; returns its output (diff exits 1 on differences).
proc runDiff {options file1 file2} {
    catch {exec diff {*}$options $file1 $file2} output
    return $output
}

# Lines drawn from words, then count single-line edits: a line deleted or a line of words
# inserted, at random places.
proc lowEntropyPair {count words edits} {
    set lines1 {}
    for {set k 0} {$k < $count} {incr k} {lappend lines1 [lindex $words [nextRandom [llength $words]]]}
    set lines2 $lines1
    for {set e 0} {$e < $edits} {incr e} {
        set at [nextRandom [llength $lines2]]
        if {[nextRandom 2] == 0} {
            set lines2 [lreplace $lines2 $at $at]
        } else {
            set lines2 [linsert $lines2 $at [lindex $words [nextRandom [llength $words]]]]
        }
    }
    list $lines1 $lines2
}

# ---- low: few distinct lines ----
if {"low" in $only} {
    set csv {}
    foreach a {1 2 3} b {x y z} {lappend csv "$a,$b,2026-12-22"}
    lappend csv "4,w,2026-12-23" "5,v,2026-12-23" "6,u,2026-12-24"
    set pairs [list \
        words-100000-1000 [lowEntropyPair 100000 {alpha beta gamma delta epsilon} 1000] files \
        csv-200000-500 [lowEntropyPair 200000 $csv 500] files \
        values-100000-1000 [lowEntropyPair 100000 {1 2 3 4 5} 1000] lists]
    puts "few distinct lines: changed lines (deleted + inserted) and median seconds of $runs runs"
    puts [format "%-20s %9s %9s %8s %8s %8s %8s" pair Morvane minimal excess Morvane diff \
              minimal]
    foreach {name pair command} $pairs {
        lassign $pair lines1 lines2
        set file1 [writeLines $name-1 $lines1]
        set file2 [writeLines $name-2 $lines2]
        set times {morvane {} diff {} minimal {}}
        for {set r 0} {$r < $runs} {incr r} {
            if {$command eq "files"} {
                dict lappend times morvane [seconds {set chunks [Morvane::diffFiles $file1 $file2]}]
            } else {
                dict lappend times morvane [seconds {set chunks [Morvane::diffLists $lines1 $lines2]}]
            }
            dict lappend times diff [seconds {runDiff {} $file1 $file2}]
            dict lappend times minimal [seconds {set output [runDiff --minimal $file1 $file2]}]
        }
        set changed [changedLines $chunks]
        set minimal [diffChanged $output]
        puts [format "%-20s %9d %9d %7.2f%% %8.3f %8.3f %8.3f" "$name ($command)" $changed \
                  $minimal [expr {100.0 * ($changed - $minimal) / $minimal}] \
                  [median [dict get $times morvane]] [median [dict get $times diff]] \
                  [median [dict get $times minimal]]]
    }
    puts ""
}

# ---- scoring: the pair of long peer lists ----
if {"scoring" in $only} {
    set line1 [string repeat B 1520]
    set line2 [string repeat "[string repeat B 23]\t" 37]
    set times {}
    for {set r 0} {$r < $runs} {incr r} {
        lappend times [seconds {Morvane::diffStrings2 -words $line1 $line2}]
    }
    puts [format "scoring pair (diffStrings2 -words, 1,520 B against 888): %.3f s" [median $times]]
    puts ""
}

# ---- shapes: the worst inputs found, in every command ----
# Each shape gives two sequences of items (lines or characters) of up to 100,000.
proc randomItems {count alphabet} {
    set items {}
    for {set k 0} {$k < $count} {incr k} {lappend items [lindex $alphabet [nextRandom [llength $alphabet]]]}
    return $items
}
proc periodicItems {count period alphabet} {
    set items {}
    for {set k 0} {$k < $count} {incr k} {lappend items [lindex $alphabet [expr {$k % $period % [llength $alphabet]}]]}
    return $items
}
proc runItems {count alphabet longest} {
    set items {}
    while {[llength $items] < $count} {
        set item [lindex $alphabet [nextRandom [llength $alphabet]]]
        for {set r [expr {1 + [nextRandom $longest]}]} {$r > 0} {incr r -1} {lappend items $item}
    }
    lrange $items 0 [expr {$count - 1}]
}
proc splitRuns {count run item separator} {
    set items {}
    while {[llength $items] < $count} {
        lappend items {*}[lrepeat $run $item] $separator
    }
    lrange $items 0 [expr {$count - 1}]
}
# Items with one in rate replaced by another item, inserted or deleted.
proc editItems {items rate alphabet} {
    set out {}
    foreach item $items {
        switch [nextRandom [expr {3 * $rate}]] {
            0 {lappend out [lindex $alphabet [nextRandom [llength $alphabet]]]}
            1 {}
            2 {lappend out $item [lindex $alphabet [nextRandom [llength $alphabet]]]}
            default {lappend out $item}
        }
    }
    return $out
}
# Lines of a source file: 50% blank, 10% "}", 5% "end", the rest distinct.
proc blankHeavy {count} {
    set lines {}
    for {set k 0} {$k < $count} {incr k} {
        set r [nextRandom 100]
        lappend lines [expr {$r < 50 ? "" : $r < 60 ? "\}" : $r < 65 ? "end" : "line $k"}]
    }
    return $lines
}

if {"shapes" in $only} {
    set N 100000
    set words [split {the quick brown fox jumps over a lazy dog while wizards box} " "]
    set text [join [randomItems 20000 $words] " "]
    set textChars [split [string range $text 0 [expr {$N - 1}]] ""]
    set shapes [list \
        "one run against runs of 23" [lrepeat $N B] [splitRuns 60000 23 B "\t"] \
        "runs of 23 against one run" [splitRuns 60000 23 B "\t"] [lrepeat $N B] \
        "10 against 100,000 equal" [lrepeat 10 x] [lrepeat $N x] \
        "100,000 against 10 equal" [lrepeat $N x] [lrepeat 10 x] \
        "50,000 against 100,000 equal" [lrepeat 50000 x] [lrepeat $N x] \
        "period 2 against period 3" [periodicItems $N 2 {a b}] [periodicItems $N 3 {a b}] \
        "period 7 against 1% edits" [periodicItems $N 7 {a b c d}] \
            [editItems [periodicItems $N 7 {a b c d}] 100 {a b c d}] \
        "two letters, unrelated" [randomItems $N {a b}] [randomItems $N {a b}] \
        "two letters, 1% edits" [set two [randomItems $N {a b}]] [editItems $two 100 {a b}] \
        "three letters, 1% edits" [set three [randomItems $N {a b c}]] [editItems $three 100 {a b c}] \
        "runs of two letters" [runItems $N {a b} 50] [runItems $N {a b} 50] \
        "blank-heavy, 1% edits" [set blank [blankHeavy $N]] [editItems $blank 100 {{} x}] \
        "text characters, 1% edits" $textChars [editItems $textChars 100 {x y z}]]
    set commands {
        diffLists {Morvane::diffLists $items1 $items2}
        "diffLists -noempty" {Morvane::diffLists -noempty $items1 $items2}
        diffFiles {Morvane::diffFiles $file1 $file2}
        diffStrings2 {Morvane::diffStrings2 $string1 $string2}
        "diffStrings2 -words" {Morvane::diffStrings2 -words $string1 $string2}
        diffStrings {Morvane::diffStrings $string1 $string2}
    }
    puts "worst shapes: median seconds of $runs calls (items as lines, or as characters)"
    set header [format "%-30s" shape]
    foreach {label script} $commands {append header [format " %10s" [lindex $label 0][expr {[llength $label] > 1 ? "-ne" : ""}]]}
    puts $header
    set worst 0
    foreach {name items1 items2} $shapes {
        set file1 [writeLines shape-1 $items1]
        set file2 [writeLines shape-2 $items2]
        # Characters: items of one character each, joined; longer items become their first.
        set string1 [join [lmap item $items1 {expr {$item eq "" ? " " : [string index $item 0]}}] ""]
        set string2 [join [lmap item $items2 {expr {$item eq "" ? " " : [string index $item 0]}}] ""]
        set row [format "%-30s" $name]
        foreach {label script} $commands {
            set times {}
            for {set r 0} {$r < $runs} {incr r} {lappend times [seconds $script]}
            set t [median $times]
            if {$t > $worst} {set worst $t}
            append row [format " %10.3f" $t]
        }
        puts $row
    }
    puts [format "slowest: %.3f s" $worst]
}
