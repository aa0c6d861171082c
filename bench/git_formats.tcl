# morvane-diff's git formats against git itself, on real pairs of files: --stat, --numstat
# and --word-diff=porcelain of both programs, compared byte for byte.
#
#   tclsh bench/git_formats.tcl ?build? -repo GITDIR ?-commits 200? ?-files 3? ?-keep DIR?
#
# Commits are drawn from the git directory -repo (such as a fetched repository's mirror;
# nothing is written to it); for each, up to -files of the text files it changed become a
# pair (the parent's version and the commit's) in a temporary folder, removed at the end. For
# every pair both programs write the unified diff and each format; a pair counts as one
# "where the diffs are the same" when the two unified diffs have the same hunks (git may find
# another minimal alignment, or a longer one). The figures: pairs, pairs with the same
# diff, and for each format the pairs written identically, among all and among those; then
# the time of each program over all runs (whole processes: start-up included). -keep DIR
# copies each pair with the same diff but another output into DIR/N (old, new), to look at.
source [file join [file dirname [info script]] common.tcl]
set buildDir build
set repo /work/.mirror/git+git/repo
set commits 200
set files 3
set keep ""
readArguments $argv {repo commits files keep}
if {$keep ne ""} {
    set keep [file normalize $keep]
}
set tool [file join [file normalize $buildDir] morvane-diff]

# git without the user's or the system's settings, in 80 columns.
set work [gitWithoutSettings git-formats-bench]
set env(COLUMNS) 80
unset -nocomplain env(GIT_DIFF_PATH_COUNTER)



# Runs a program in the work folder; returns {output microseconds}. Status 1 (differ) is no
# failure.
proc timed {args} {
    set start [clock microseconds]
    set f [open |[list {*}$args 2>@1] r]
    fconfigure $f -translation binary
    set out [read $f]
    catch {close $f}
    list $out [expr {[clock microseconds] - $start}]
}

# The hunks of a diff, with what follows the second @@ of each hunk line left out (git adds
# the function line there).
proc hunks {text} {
    set start [string first "@@ -" $text]
    if {$start < 0} {
        return ""
    }
    regsub -all -line {^(@@ [^@]* @@).*$} [string range $text $start end] {\1} text
    return $text
}

set all [split [string trim [gitRead $::repo rev-list --no-merges HEAD]] \n]
set formats {--stat --numstat --word-diff=porcelain}
set pairs 0
set sameDiff 0
foreach format $formats {
    set identical($format) 0
    set identicalSame($format) 0
}
set time(git) 0
set time(morvane) 0
cd $work
for {set c 0} {$c < $commits} {incr c} {
    set commit [lindex $all [draw [llength $all]]]
    set changed [gitRead $::repo diff-tree --no-commit-id -r --numstat $commit^ $commit]
    set taken 0
    foreach line [split [string trim $changed] \n] {
        lassign [split $line \t] added removed path
        # Text files changed on both sides only ("-" marks a binary one).
        if {$taken >= $files || $added eq "-" || $path eq ""
                || [catch {gitRead $::repo show $commit^:$path} old]
                || [catch {gitRead $::repo show $commit:$path} new]} {
            continue
        }
        incr taken
        incr pairs
        foreach {name bytes} [list old $old new $new] {
            set f [open $name wb]
            puts -nonewline $f $bytes
            close $f
        }
        lassign [timed git diff --no-index old new] gitDiff
        lassign [timed [info nameofexecutable] $tool old new] ownDiff
        set same [expr {[hunks $gitDiff] eq [hunks $ownDiff]}]
        incr sameDiff $same
        foreach format $formats {
            lassign [timed git diff --no-index $format old new] expected gitTime
            lassign [timed [info nameofexecutable] $tool $format old new] actual ownTime
            incr time(git) $gitTime
            incr time(morvane) $ownTime
            if {$format eq "--word-diff=porcelain"} {
                set expected [hunks $expected]
                set actual [hunks $actual]
            }
            if {$expected eq $actual} {
                incr identical($format)
                incr identicalSame($format) $same
            } elseif {$same && $keep ne ""} {
                file mkdir [file join $keep $pairs]
                file copy -force old new [file join $keep $pairs]
            }
        }
    }
}
cd ..
file delete -force $work

puts "repository: $repo, $commits commits drawn, up to $files files each"
puts "pairs: $pairs, with the same unified diff: $sameDiff"
puts [format "%-24s %10s %16s" format identical "identical (same)"]
foreach format $formats {
    puts [format "%-24s %10d %16d" $format $identical($format) $identicalSame($format)]
}
set runs [expr {$pairs * [llength $formats]}]
if {$runs} {
    puts [format "milliseconds per run: git %.1f, morvane-diff %.1f (%d runs each)" \
        [expr {$time(git) / 1000.0 / $runs}] [expr {$time(morvane) / 1000.0 / $runs}] $runs]
}
