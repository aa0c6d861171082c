# GNU diff's other formats on real revision pairs: morvane-diff against GNU diff 3.8, byte for
# byte, and the round trip of the edit scripts.
#
#   tclsh bench/gnu_formats.tcl ?build? ?-git DIR? ?-pairs 200? ?-keep 0?
#
# Pairs are drawn from a git directory (nothing is written to it; default the snapshot the
# fetch tool leaves for redis/redis): commits of the first-parent history, in the order of
# the benchmarks' linear congruential generator, and in each one file that the commit
# modified, its blob before and after. Binary blobs (a NUL in the first 4 KiB) are skipped.
# Every pair goes through each row of the format table with both programs (GNU diff with
# --minimal, the alignment morvane-diff always finds), with the same labels; a pair counts as
# identical when output, messages and exit status agree byte for byte. Where they do not,
# the round trip tells whether the output is still right: ed turns file1 into file2 for -e,
# an RCS applier for -n, and the line formats that write one side give back that side.
# All runs are made by one bash script, written into a temporary folder with the pairs.
source [file join [file dirname [info script]] common.tcl]
set buildDir build
set git /work/.mirror/redis+redis/repo
set pairs 200
set keep 0
readArguments $argv {git pairs keep} \
    "usage: tclsh bench/gnu_formats.tcl ?build? ?-git DIR? ?-pairs N? ?-keep 0|1?"
set tool [file normalize [file join $buildDir morvane-diff]]
if {![file isfile $tool]} {
    error "no morvane-diff in $buildDir: build first"
}

# The formats: a name, the options (the same for both programs) and how a differing output
# is checked (ed, rcs, new or old for the side a line format writes, or nothing). The normal
# and unified rows come first: the pairs where they differ are those whose minimal alignment
# is not unique, where the two programs choose differently.
set formats {
    normal {--normal} {}
    unified {-u} {}
    ed {-e} ed
    rcs {-n} rcs
    ifdef {-D HAVE_FEATURE} {}
    line-new {--old-line-format= --new-line-format=%L --unchanged-line-format=%L} new
    line-old {--old-line-format=%L --new-line-format= --unchanged-line-format=%L} old
    line-numbers {--line-format=%5dn%c'\\072'%l%c'\\012'} {}
    groups {--old-group-format=%df,%dld%de%c'\\012' --new-group-format=%dea%dF,%dL%c'\\012'
        --changed-group-format=%df,%dlc%dF,%dL%(n=N?=:%(n=1?<:>))%c'\\012'
        --unchanged-group-format=} {}
    expand-unified {-u -t} {}
    expand-context {-c -t --tabsize=4} {}
    initial-normal {--normal -T} {}
    side-expand {-y -t -W 100} {}
    side-tabsize {-y --tabsize=4 -W 120} {}
}
if {[catch {exec diff --version} version] || ![string match "*GNU diffutils*" $version]} {
    error "GNU diff is needed"
}

# git without the user's or the system's settings.
set env(GIT_CONFIG_NOSYSTEM) 1
set env(GIT_CONFIG_GLOBAL) /dev/null
set env(LC_ALL) C





proc quote {word} {
    return '[string map {' '\\''} $word]'
}

# Returns the lines of bytes, each with its LF (the last one without, when it has none).
proc splitKeeping {bytes} {
    regexp -all -inline {[^\n]*\n|[^\n]+$} $bytes
}

# Returns old with the RCS script applied, or fails on a command it cannot read.
proc applyRcs {old script} {
    set lines [splitKeeping $old]
    set commands [splitKeeping $script]
    set result ""
    set at 0
    for {set c 0} {$c < [llength $commands]} {} {
        set command [lindex $commands $c]
        incr c
        if {![regexp {^([ad])([0-9]+) ([0-9]+)\n$} $command - op line count]} {
            error "bad command [list $command]"
        }
        if {$op eq "d"} {
            append result [join [lrange $lines $at [expr {$line - 2}]] ""]
            set at [expr {$line - 1 + $count}]
        } else {
            append result [join [lrange $lines $at [expr {$line - 1}]] ""]
            set at $line
            append result [join [lrange $commands $c [expr {$c + $count - 1}]] ""]
            incr c $count
        }
    }
    append result [join [lrange $lines $at end] ""]
}

# Draws the pairs into dir: pair n is n.old and n.new; returns their descriptions.
proc drawPairs {dir count} {
    set commits [split [string trim [gitRead $::git rev-list --first-parent --no-merges HEAD]] \n]
    set drawn {}
    set tries 0
    while {[llength $drawn] < $count && $tries < 20 * $count} {
        incr tries
        set commit [lindex $commits [draw [llength $commits]]]
        set paths [split [string trim [gitRead $::git diff-tree -r --no-renames --diff-filter=M \
            --name-only --no-commit-id $commit^ $commit]] \n]
        if {[llength $paths] == 0 || [lindex $paths 0] eq ""} continue
        set path [lindex $paths [draw [llength $paths]]]
        set old [gitRead $::git cat-file blob $commit^:$path]
        set new [gitRead $::git cat-file blob $commit:$path]
        if {[string first \0 [string range $old 0 4095]] >= 0
                || [string first \0 [string range $new 0 4095]] >= 0} continue
        set n [llength $drawn]
        writeBytes [file join $dir $n.old] $old
        writeBytes [file join $dir $n.new] $new
        lappend drawn "$commit:$path"
    }
    return $drawn
}

set dir [file join [pwd] [format .gnu-formats-bench-%d [pid]]]
file mkdir $dir
set drawn [drawPairs $dir $pairs]
set count [llength $drawn]

# Both programs in the locale the tests use: in the C locale GNU diff counts the bytes of a
# UTF-8 character as no column side by side, in a UTF-8 one as one.
set script "set -u\nexport LC_ALL=C.UTF-8\ncd [quote $dir]\n"
set run "[quote [info nameofexecutable]] [quote $tool]"
set labels {--label a --label b}
foreach {name options check} $formats {
    set words [join [lmap word $options {quote $word}]]
    append script "for n in \$(seq 0 [expr {$count - 1}]); do\n"
    append script "  diff --minimal $words $labels \$n.old \$n.new > $name.\$n.gnu 2> $name.\$n.gnuerr;\
        echo \$? > $name.\$n.gnustatus\n"
    append script "  $run $words $labels \$n.old \$n.new > $name.\$n.mine 2> $name.\$n.myerr;\
        echo \$? > $name.\$n.mystatus\n"
    if {$check eq "ed"} {
        append script "  cp \$n.old $name.\$n.ed; (cat $name.\$n.mine; echo w) |\
            ed -s $name.\$n.ed > /dev/null 2>&1\n"
    }
    append script "done\n"
}
set started [clock milliseconds]
exec bash -c $script
set seconds [expr {([clock milliseconds] - $started) / 1000.0}]

puts "[llength $drawn] pairs from $git, [format %.1f $seconds] s for all runs"
puts [format "%-16s %6s %10s %10s %14s %12s" format pairs identical differ \
    "normal agrees" "round trip"]
foreach {name options check} $formats {
    set identical 0
    set differ 0
    set beyond 0
    set roundTrip 0
    set checked 0
    for {set n 0} {$n < $count} {incr n} {
        set same [expr {[readBytes $dir/$name.$n.gnu] eq [readBytes $dir/$name.$n.mine]
            && [string map {"diff: " "morvane-diff: "} [readBytes $dir/$name.$n.gnuerr]]
                eq [readBytes $dir/$name.$n.myerr]
            && [readBytes $dir/$name.$n.gnustatus] eq [readBytes $dir/$name.$n.mystatus]}]
        if {$same} {
            incr identical
            if {$name eq "normal"} {
                set normalSame($n) 1
            }
        } else {
            incr differ
            # A pair whose normal output agrees (the alignment is the same) differs here for
            # this format's own sake.
            if {[info exists normalSame($n)]} {
                incr beyond
            }
        }
        if {$check eq ""} continue
        incr checked
        set old [readBytes $dir/$n.old]
        set new [readBytes $dir/$n.new]
        set mine [readBytes $dir/$name.$n.mine]
        switch -- $check {
            ed {
                set ended [expr {$new eq "" || [string index $new end] eq "\n" ? $new : "$new\n"}]
                set good [expr {[readBytes $dir/$name.$n.ed] eq $ended}]
            }
            rcs {set good [expr {![catch {applyRcs $old $mine} patched] && $patched eq $new}]}
            new {set good [expr {$mine eq $new}]}
            old {set good [expr {$mine eq $old}]}
        }
        incr roundTrip $good
    }
    set trip [expr {$check eq "" ? "-" : "$roundTrip/$checked"}]
    puts [format "%-16s %6d %10d %10d %14d %12s" $name $count $identical $differ $beyond $trip]
}
if {$keep} {
    puts "pairs and outputs kept in $dir"
} else {
    file delete -force $dir
}
