# Beyond the work budget: -search minimal against the default search and GNU diff.
#
#   tclsh bench/beyond.tcl ?build? ?-git DIR? ?-only catalogs|records|random?
#                          ?-records SIZES? ?-random SIZES? ?-minimalUpTo LINES?
#
# Three parts, each a table of changed lines and seconds:
#   catalogs  git's translation catalogs po/*.po at v2.0.0, v2.20.0 and v2.40.0 against the
#             newest commit of a git repository (-git: its git directory, for instance the
#             snapshot the fetch tool leaves under /work/.mirror/git+git/repo); the files are
#             written to a temporary folder and removed afterwards, never committed;
#   records   4-line XML-like records whose every status changed (minimal: half the lines);
#   random    random lines over 4 values, with GNU diff --minimal up to -minimalUpTo lines.
# Morvane's figures are one call of Morvane::diffFiles in this tclsh (reading included); GNU
# diff's are its whole process, counting the lines it prints with < or >.
package require Tcl 8.6

set benchDir [file dirname [file normalize [info script]]]
source [file join $benchDir common.tcl]

set buildDir build
set git /work/.mirror/git+git/repo
set only {catalogs records random}
set records {100000 440000 600000 1000000 2000000 4000000}
set random {20000 100000 500000 1000000}
set minimalUpTo 100000
readArguments $argv {git only records random minimalUpTo} \
    "usage: tclsh bench/beyond.tcl ?build? ?-git DIR? ?-only parts? ?-records SIZES? ?-random SIZES? ?-minimalUpTo LINES?"
loadBuild $buildDir

set work [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] morvane-beyond]
file delete -force $work
file mkdir $work

proc writeText {path text} {
    set channel [open $path w]
    fconfigure $channel -translation lf -encoding utf-8
    puts -nonewline $channel $text
    close $channel
}

proc changedLines {chunks} {
    set changed 0
    foreach chunk $chunks {incr changed [expr {[lindex $chunk 1] + [lindex $chunk 3]}]}
    return $changed
}

# Changed lines and seconds of Morvane::diffFiles with the given options.
proc morvane {options old new} {
    set start [clock microseconds]
    set changed [changedLines [Morvane::diffFiles {*}$options $old $new]]
    list $changed [expr {([clock microseconds] - $start) / 1e6}]
}

# Changed lines and seconds of GNU diff with the given options.
proc gnu {options old new} {
    set start [clock microseconds]
    set count [exec sh -c {diff "$@" | grep -c '^[<>]'; true} sh {*}$options $old $new]
    list $count [expr {([clock microseconds] - $start) / 1e6}]
}

proc row {args} {puts [format "%-22s %11s %8s %11s %8s %11s %8s %11s %8s" {*}$args]}
proc cells {pair} {list [lindex $pair 0] [format %.2f [lindex $pair 1]]}

if {"catalogs" in $only} {
    puts "Catalogs: po/*.po at a tag against the newest commit ($git)"
    row pair default s minimal s "GNU min" s "GNU" s
    set newest [exec git -C $git rev-parse HEAD]
    foreach tag {v2.0.0 v2.20.0 v2.40.0} {
        array set total {default 0 minimal 0 gnuMinimal 0 gnu 0}
        set worst 0.0
        foreach path [exec git -C $git ls-tree --name-only $tag po/] {
            if {[file extension $path] ne ".po"} continue
            if {[catch {exec git -C $git cat-file -e $newest:$path}]} continue
            set old [file join $work old.po]
            set new [file join $work new.po]
            writeText $old [exec git -C $git show $tag:$path]
            writeText $new [exec git -C $git show $newest:$path]
            set default [morvane {} $old $new]
            set minimal [morvane {-search minimal} $old $new]
            set gnuMinimal [gnu --minimal $old $new]
            set gnuDefault [gnu {} $old $new]
            row "$tag [file tail $path]" {*}[cells $default] {*}[cells $minimal] \
                {*}[cells $gnuMinimal] {*}[cells $gnuDefault]
            incr total(default) [lindex $default 0]
            incr total(minimal) [lindex $minimal 0]
            incr total(gnuMinimal) [lindex $gnuMinimal 0]
            incr total(gnu) [lindex $gnuDefault 0]
            set least [expr {min([lindex $minimal 0], [lindex $gnuMinimal 0])}]
            if {$least > 0} {
                set worst [expr {max($worst, 100.0 * [lindex $minimal 0] / $least - 100)}]
            }
        }
        puts [format "%s total: default %d, minimal %d, GNU --minimal %d, GNU %d; minimal's worst file %.2f%% above the least" \
            $tag $total(default) $total(minimal) $total(gnuMinimal) $total(gnu) $worst]
    }
}

if {"records" in $only} {
    puts "Records: 4-line records, every status changed (minimal: half the lines)"
    row lines default s minimal s GNU s "" ""
    foreach size $records {
        set old [file join $work old.xml]
        set new [file join $work new.xml]
        set record "<record>\n  <status>%s</status>\n  <flag>1</flag>\n</record>\n"
        writeText $old [string repeat [format $record old] [expr {$size / 4}]]
        writeText $new [string repeat [format $record new] [expr {$size / 4}]]
        row $size {*}[cells [morvane {} $old $new]] {*}[cells [morvane {-search minimal} $old $new]] \
            {*}[cells [gnu {} $old $new]] "" ""
    }
}

if {"random" in $only} {
    puts "Random lines over 4 values (srand 28)"
    row lines default s minimal s GNU s "GNU min" s
    foreach size $random {
        expr {srand(28)}
        set old [file join $work old.txt]
        set new [file join $work new.txt]
        foreach path [list $old $new] {
            set lines {}
            for {set k 0} {$k < $size} {incr k} {lappend lines v[expr {int(rand() * 4)}]}
            writeText $path [join $lines \n]\n
        }
        set gnuMinimal [expr {$size <= $minimalUpTo ? [cells [gnu --minimal $old $new]] : {- -}}]
        row $size {*}[cells [morvane {} $old $new]] {*}[cells [morvane {-search minimal} $old $new]] \
            {*}[cells [gnu {} $old $new]] {*}$gnuMinimal
    }
}

file delete -force $work
