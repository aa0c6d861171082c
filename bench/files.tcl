# Benchmark of Morvane::diffFiles against GNU diff, diff --minimal and git diff --no-index
# (myers and histogram) on file pairs built from text found on this machine, with the floor
# of reading both files through Tcl channels.
#
#   tclsh bench/files.tcl ?-runs N? ?-sizes {10000 100000 1000000}? ?-only PATTERN? ?-keep DIR?
#
# It configures and builds build-bench/ (a release build that prints the seconds of each
# stage of diffFiles to standard error), compiles bench/read_floor.c, writes the pairs to a
# temporary folder, and prints one table per pair: median wall time of the whole process,
# peak resident memory, and changed lines (deleted plus inserted) for every tool. The tools
# run in turns (one run of each per round), so that all meet the same load of the machine.
# -only keeps the pairs whose name matches the string match pattern. -keep writes the pairs
# into DIR (NAME.1 and NAME.2) and leaves them there, for profiling a call on them.
package require Tcl 8.6

set benchDir [file dirname [file normalize [info script]]]
set root [file dirname $benchDir]

source [file join [file dirname [file normalize [info script]]] common.tcl]

# ---- child mode: one Morvane run or one floor run, measured by measure.py from outside ----
if {[lindex $argv 0] eq "-child"} {
    lassign $argv - what buildDir file1 file2
    if {$what eq "morvane"} {
        loadBuild $buildDir
        set start [clock microseconds]
        set chunks [Morvane::diffFiles $file1 $file2]
        set elapsed [expr {([clock microseconds] - $start) / 1e6}]
        set changed 0
        foreach chunk $chunks {incr changed [expr {[lindex $chunk 1] + [lindex $chunk 3]}]}
        puts stderr "call $elapsed"
        puts stderr "changed $changed"
    } else {
        # what is "gets" or "blocks": both files once, as diffFiles reads them.
        load [file join $buildDir readfloor.so] Readfloor
        set start [clock microseconds]
        set lines [readFloor $what $file1 $file2]
        puts stderr "lines $lines"
        puts stderr "floor [expr {([clock microseconds] - $start) / 1e6}]"
    }
    exit 0
}

# Loaded here, after the child mode, so that a measured child does not load it.
package require json

# Every measured run, of every tool, has its virtual memory limited to 16 GB (bench/measure.py),
# so that a run that cannot finish fails instead of taking the machine down.
set env(MEASURE_ADDRESS_SPACE_KB) 16000000

set runs 5
set sizes {10000 100000 1000000}
set only *
set keep ""
foreach {option value} $argv {
    switch -- $option {
        -runs {set runs $value}
        -sizes {set sizes $value}
        -only {set only $value}
        -keep {set keep $value}
        default {
            error "usage: tclsh bench/files.tcl ?-runs N? ?-sizes {...}? ?-only PATTERN? ?-keep DIR?"
        }
    }
}

# Pairs whose equal-line count is above this are not given to the engine: it visits every
# equal pair and keeps a candidate for many of them, which beyond this count needs more time
# and memory than this machine has.
set outOfReach 2e9
set timeout 600

# ---- build ----
set buildDir [file join $root build-bench]
puts "building $buildDir ..."
exec cmake -S $root -B $buildDir -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF \
    -DCMAKE_CXX_FLAGS=-DMORVANE_STAGE_TIMES >@ stdout 2>@ stderr
exec cmake --build $buildDir >@ stdout 2>@ stderr
exec cc -O2 -shared -fPIC -DUSE_TCL_STUBS -I/usr/include/tcl [file join $benchDir read_floor.c] \
    -o [file join $buildDir readfloor.so] -ltclstub8.6

set work [expr {$keep ne "" ? [file normalize $keep] :
    [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] morvane-bench-files]}]
file mkdir $work


# Lines of which most are blank, "}" or "end".
proc repetitiveLines {count seed} {
    expr {srand($seed)}
    set common [list {} "\}" end]
    set lines {}
    for {set k 0} {$k < $count} {incr k} {
        if {rand() < 0.7} {
            lappend lines [lindex $common [expr {int(rand() * 3)}]]
        } else {
            lappend lines "statement [expr {int(rand() * $count)}];"
        }
    }
    return $lines
}


proc writeLines {path lines} {
    set channel [open $path w]
    fconfigure $channel -translation lf -encoding iso8859-1
    puts -nonewline $channel [join $lines \n]\n
    close $channel
}

# Number of equal line pairs: over the classes of equal lines, side-1 count times side-2 count.
proc equalPairs {lines1 lines2} {
    set counts [dict create]
    foreach line $lines2 {dict incr counts $line}
    set total 0
    foreach line $lines1 {
        if {[dict exists $counts $line]} {set total [expr {$total + [dict get $counts $line]}]}
    }
    return $total
}


# Runs command through measure.py; returns the report as a dict.
proc measure {runs command} {
    json::json2dict [exec python3 [file join $::benchDir measure.py] $runs $::timeout -- \
        {*}$command]
}

# Runs the commands in turns through measure.py; returns their reports, in order.
proc measureInTurns {runs commands} {
    set lists [lmap command $commands {
        string cat {[} [join [lmap word $command {
            string cat \" [string map {\\ \\\\ \" \\\" \n \\n \t \\t} $word] \"
        }] ,] {]}
    }]
    json::json2dict [exec python3 [file join $::benchDir measure.py] $runs $::timeout \
        --alternate "\[[join $lists ,]\]"]
}

# A tool's command (its operands are appended) run on the two files as they come through
# FIFOs or process substitutions (pipes) instead of as plain files: both streams are written by
# cat, as a shell pipeline would write them.
proc streamed {kind command} {
    switch -- $kind {
        file {return $command}
        fifo {
            set script {f1=$1 f2=$2; shift 2; d=$(mktemp -d); mkfifo "$d/1" "$d/2"
                cat "$f1" > "$d/1" & cat "$f2" > "$d/2" & "$@" "$d/1" "$d/2"; s=$?
                wait; rm -r "$d"; exit $s}
        }
        pipe {set script {f1=$1 f2=$2; shift 2; "$@" <(cat "$f1") <(cat "$f2")}}
    }
    # The files are the last two words of the command.
    list bash -c $script bash {*}[lrange $command end-1 end] {*}[lrange $command 0 end-2]
}

proc changedByDiff {args} {
    exec sh -c {"$@" | grep -c '^[<>]' || true} sh {*}$args
}

proc changedByGit {algorithm file1 file2} {
    set total 0
    set numstat [exec sh -c {git diff --no-index --no-color --numstat "$@" || true} sh \
        --diff-algorithm=$algorithm $file1 $file2]
    foreach line [split $numstat \n] {
        if {[llength $line] >= 2} {incr total [expr {[lindex $line 0] + [lindex $line 1]}]}
    }
    return $total
}

# The median over runs of a number that the child printed on standard error after key.
proc medianOfRuns {report key} {
    set values {}
    foreach text [dict get $report stderr] {
        foreach line [split $text \n] {
            if {[lindex $line 0] eq $key} {lappend values [lindex $line end]}
        }
    }
    median $values
}

proc row {name tool text} {
    puts [format "%-24s %-20s %s" $name $tool $text]
}

# ---- pairs ----
set maxSize [tcl::mathfunc::max {*}$sizes]
if {[string match $only text-4000000-1%]} {set maxSize [expr {max($maxSize, 4000000)}]}
puts "reading the corpus ..."
set corpus [corpusLines $maxSize]
set pairs {}
foreach size $sizes {
    set base [lrange $corpus 0 [expr {$size - 1}]]
    foreach rate {0.01 0.10} {
        lappend pairs "text-$size-[expr {int($rate * 100)}]%" $base \
            [editLines $base $rate [expr {$size + int($rate * 100)}]]
    }
}
# The 1,000,000-line pair at 1% through FIFOs and through pipes (process substitutions),
# and a pair of 4,000,000 lines, whose time must stay in proportion.
if {$maxSize >= 1000000} {
    set base [lrange $corpus 0 999999]
    set edited [editLines $base 0.01 1000001]
    lappend pairs fifo-1000000-1% $base $edited pipe-1000000-1% $base $edited
}
if {$maxSize >= 4000000} {
    set base [lrange $corpus 0 3999999]
    lappend pairs text-4000000-1% $base [editLines $base 0.01 4000001]
}
# The text pairs of 1,000,000 lines are out of the engine's reach (their blank lines alone
# make some 15 billion equal pairs); the same text with every repeated line made unique
# measures the reading stages and the engine at that size.
if {$maxSize >= 1000000} {
    set base [uniqueLines [lrange $corpus 0 999999]]
    foreach rate {0.01 0.10} {
        lappend pairs "unique-1000000-[expr {int($rate * 100)}]%" $base \
            [editLines $base $rate [expr {17 + int($rate * 100)}]]
    }
}
foreach size {10000 20000} {
    set base [repetitiveLines $size 7]
    lappend pairs "repetitive-$size-1%" $base [editLines $base 0.01 11]
}

# ---- pairs beyond the engine's work budget (src/engine/budget.cpp) ----
# The engine counts its work (the equal pairs) before it searches, and beyond its budget of
# 16 million it anchors on the rarer lines and searches the gaps between their matches on
# their own: no pair is out of reach any more, so the text pairs of 1,000,000 lines above run
# as they are. Added here: repetitive pairs of 100,000 and 1,000,000 lines, and a pair of
# 200,000 lines of which 20% are blank and 5% "}".
set outOfReach Inf
foreach size {100000 1000000} {
    if {$size > $maxSize} continue
    set base [repetitiveLines $size 7]
    lappend pairs "repetitive-$size-1%" $base [editLines $base 0.01 11]
}
if {$maxSize >= 200000} {
    expr {srand(23)}
    set base [lmap line [lrange $corpus 0 199999] {
        set r [expr {rand()}]
        expr {$r < 0.2 ? "" : $r < 0.25 ? "\}" : $line}
    }]
    lappend pairs "blank-200000-1%" $base [editLines $base 0.01 29]
}

row pair tool [format "%10s %10s %10s" median peak changed]
row {} {} [format "%10s %10s %10s" seconds MB lines]
foreach {name lines1 lines2} $pairs {
    if {![string match $only $name]} continue
    set kind [expr {[string match fifo-* $name] ? "fifo" : [string match pipe-* $name] ? "pipe" : "file"}]
    set file1 [file join $work $name.1]
    set file2 [file join $work $name.2]
    writeLines $file1 $lines1
    writeLines $file2 $lines2
    set equal [equalPairs $lines1 $lines2]
    puts "$name: [llength $lines1] and [llength $lines2] lines, [file size $file1] bytes,\
        $equal equal pairs[expr {$kind eq "file" ? "" : ", read through ${kind}s"}]"
    set self [list [info nameofexecutable] [file join $::benchDir files.tcl] -child]
    # The tools and their commands; diff --minimal is left out where it takes minutes.
    set tools [list Morvane::diffFiles \
        [list {*}$self morvane $buildDir $file1 $file2]]
    lappend tools diff [list diff $file1 $file2]
    if {[llength $lines1] < 2000000 && ![string match *-10% $name] || [llength $lines1] < 200000} {
        lappend tools "diff --minimal" [list diff --minimal $file1 $file2]
    }
    # git diff --no-index does not read FIFOs and pipes: it waits for ever.
    foreach algorithm [expr {$kind eq "file" ? {myers histogram} : {}}] {
        lappend tools "git diff $algorithm" [list git diff --no-index --no-color \
            --diff-algorithm=$algorithm $file1 $file2]
    }
    set morvaneRuns [expr {$equal > $outOfReach ? "out of reach" : ""}]
    if {$morvaneRuns ne ""} {set tools [lrange $tools 2 end]}
    set reports [measureInTurns $runs [lmap {tool command} $tools {streamed $kind $command}]]
    foreach {tool command} $tools report $reports {
        if {$tool ne "Morvane::diffFiles"} {
            set changed [switch -glob -- $tool {
                "diff --minimal" {changedByDiff diff --minimal $file1 $file2}
                diff {changedByDiff diff $file1 $file2}
                default {changedByGit [lindex $tool end] $file1 $file2}
            }]
            if {[dict get $report stopped]} {
                row $name $tool "stopped after $timeout s"
                continue
            }
            row $name $tool [format "%10.4f %10.1f %10s" [median [dict get $report seconds]] \
                [expr {[median [dict get $report maxrss_kb]] / 1024.0}] $changed]
            continue
        }
        if {[dict get $report stopped]} {
            row $name Morvane::diffFiles "stopped after $timeout s"
            continue
        }
        row $name Morvane::diffFiles [format "%10.4f %10.1f %10s" \
            [median [dict get $report seconds]] \
            [expr {[median [dict get $report maxrss_kb]] / 1024.0}] \
            [medianOfRuns $report changed]]
        foreach stage {read2 tables2 read1 tables1 engine confirm result} {
            set $stage [medianOfRuns $report $stage]
        }
        set reading [expr {$read2 + $read1}]
        set tables [expr {$tables2 + $tables1}]
        # file1 is read on a thread of its own while file2 is read and its tables built:
        # read file1 is the wait for that thread after them.
        row $name "" [format "call %.4f s: read file2 %.4f, tables %.4f, wait for file1 %.4f,\
            tables %.4f, engine %.4f, confirm %.4f, result %.4f" \
            [medianOfRuns $report call] $read2 $tables2 $read1 $tables1 $engine $confirm \
            $result]
        set members [medianOfRuns $report members]
        set candidates [medianOfRuns $report candidates]
        if {$candidates eq "guarded"} {
            row $name "" "beyond the work budget: the exact search would visit $members\
                class members; the guarded search ran"
        } else {
            row $name "" "engine visited $members class members, made $candidates candidates"
        }
    }
    if {$morvaneRuns ne ""} {
        row $name Morvane::diffFiles "out of reach: [format %.3g $equal] equal pairs"
    }
    if {$kind eq "file"} {
        foreach mode {gets blocks} {
            set value [medianOfRuns [measure $runs [list {*}$self $mode $buildDir $file1 $file2]] \
                floor]
            set text [format "floor, %s, both files once: %.4f s" $mode $value]
            if {[info exists reading] && $morvaneRuns eq ""} {
                append text [format "; reading / floor = %.2f, with tables %.2f" \
                    [expr {$reading / $value}] [expr {($reading + $tables) / $value}]]
            }
            row $name "" $text
        }
    }
    unset -nocomplain reading
    if {$keep eq ""} {file delete $file1 $file2}
}
if {$keep eq ""} {file delete -force $work}
