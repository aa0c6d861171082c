# morvane-diff --color-moved against git's own colouring, on real commits, and its cost.
#
#   tclsh bench/color_moved.tcl ?build? -repos {GITDIR ...} ?-commits 200? ?-mode zebra?
#         ?-cost 1?
#
# For commits drawn from each repository (git directories, such as the mirrors of fetched
# repositories; nothing is written to them, and the files go to a temporary folder that is
# removed), the files the commit changes are written before and after it into two folders
# (their paths flattened into one name each, so that both programs take them in the same
# order), and both programs compare the folders: git diff --no-index --color=always
# --color-moved=MODE, and morvane-diff -r -N --color=always --color-moved=MODE. The hunks of
# the two outputs (header lines, which differ by design, and the function text after a hunk's
# range left out) are compared: without their colours (the same diff) and byte for byte.
# -cost 1 times morvane-diff on two files of 1,000,000 distinct lines with 1% of them edited,
# with and without --color-moved; best of three runs.
source [file join [file dirname [info script]] common.tcl]
set buildDir build
set repos {}
set commits 200
set mode zebra
set cost 1
readArguments $argv {repos commits mode cost}
set tool [file join [file normalize $buildDir] morvane-diff]

set home [gitWithoutSettings color-moved-bench]

proc run {args} {
    set f [open [list | {*}$args 2>@1] r]
    fconfigure $f -translation binary
    set data [read $f]
    catch {close $f}
    return $data
}


# The hunks of a coloured unified diff, as tests/colorMoved.test reads them.
proc hunks {text} {
    set hunks {}
    set lines [split $text \n]
    set count [llength $lines]
    for {set i 0} {$i < $count} {incr i} {
        set line [lindex $lines $i]
        if {![regexp {^\033\[36m@@ -\d+(?:,(\d+))? \+\d+(?:,(\d+))? @@\033\[m} $line range \
                count1 count2]} {
            continue
        }
        if {$count1 eq ""} {set count1 1}
        if {$count2 eq ""} {set count2 1}
        lappend hunks $range
        while {($count1 > 0 || $count2 > 0) && [incr i] < $count} {
            set line [lindex $lines $i]
            lappend hunks $line
            switch -- [string index [regsub -all {\033\[[0-9;]*m} $line {}] 0] {
                " " {incr count1 -1; incr count2 -1}
                - {incr count1 -1}
                + {incr count2 -1}
            }
        }
        if {[string match "*No newline at end of file*" [lindex $lines $i+1]]} {
            lappend hunks [lindex $lines [incr i]]
        }
    }
    join $hunks \n
}

set totals [dict create commits 0 files 0 sameDiff 0 identical 0 movedCommits 0 \
    identicalMoved 0 lines 0 differentColour {}]
set perRepo [expr {$commits / max(1, [llength $repos])}]
foreach repo $repos {
    set history [split [string trim [run git -C $repo rev-list --no-merges HEAD]] \n]
    set taken 0
    set tries 0
    while {$taken < $perRepo && $tries < 20 * $perRepo} {
        incr tries
        set commit [lindex $history [draw [llength $history]]]
        set status [run git -C $repo diff --name-status --no-renames $commit^ $commit]
        set changes [split [string trim $status] \n]
        if {[llength $changes] == 0 || [llength $changes] > 30
                || [string match "fatal*" $status]} {
            continue
        }
        set dir [file join $home work]
        file delete -force $dir
        file mkdir $dir/a $dir/b
        foreach change $changes {
            lassign [split $change \t] kind path
            set flat [string map {/ %} $path]
            if {$kind ne "A"} {
                writeBytes $dir/a/$flat [run git -C $repo show $commit^:$path]
            }
            if {$kind ne "D"} {
                writeBytes $dir/b/$flat [run git -C $repo show $commit:$path]
            }
        }
        set theirs [hunks [run git diff --no-index --color=always --color-moved=$mode \
            $dir/a $dir/b]]
        set ours [hunks [run [info nameofexecutable] $tool -r -N --color=always \
            --color-moved=$mode $dir/a $dir/b]]
        incr taken
        dict incr totals commits
        dict incr totals files [llength $changes]
        set strip {\033\[[0-9;]*m}
        set moved [regexp {\033\[1;3[3-6]m} $theirs]
        dict incr totals movedCommits $moved
        if {[regsub -all $strip $theirs {}] ne [regsub -all $strip $ours {}]} {
            continue
        }
        dict incr totals sameDiff
        dict incr totals lines [llength [split $theirs \n]]
        if {$ours eq $theirs} {
            dict incr totals identical
            dict incr totals identicalMoved $moved
        } else {
            dict lappend totals differentColour "[file tail [file dirname $repo]] $commit"
        }
    }
}
file delete -force $home
dict with totals {
    puts "commits $commits (files $files), git's diff has moved lines in $movedCommits"
    puts "same diff (hunks without colours): $sameDiff, $lines hunk lines"
    puts "byte-identical hunks: $identical of $sameDiff ($identicalMoved with moved lines)"
    if {[llength $differentColour]} {puts "same diff, other colours: $differentColour"}
}

if {$cost} {
    set dir [file join [pwd] [format .color-moved-cost-%d [pid]]]
    file mkdir $dir
    set lines {}
    for {set i 0} {$i < 1000000} {incr i} {lappend lines "line $i: [expr {$i * 7919 % 1000003}]"}
    writeBytes $dir/one [join $lines \n]\n
    writeBytes $dir/two [join [editLines $lines 0.01 7] \n]\n
    file mkdir $dir/a $dir/b
    file copy $dir/one $dir/a/file
    file copy $dir/two $dir/b/file
    foreach options {{} {--color=always} {--color=always --color-moved=no}
            {--color=always --color-moved=zebra} {--color=always --color-moved=dimmed-zebra}
            {--color=always --color-moved=edited} {-r --color=always --color-moved=zebra}} {
        # Under -r the moves are pooled over the files of the folders (here one pair).
        set operands [expr {"-r" in $options ? [list $dir/a $dir/b] : [list $dir/one $dir/two]}]
        set best Inf
        for {set round 0} {$round < 3} {incr round} {
            set start [clock microseconds]
            catch {exec [info nameofexecutable] $tool {*}$options {*}$operands >/dev/null}
            set best [expr {min($best, [clock microseconds] - $start)}]
        }
        puts [format "%-40s %8.0f ms" [expr {$options eq "" ? "(no option)" : $options}] \
            [expr {$best / 1000.0}]]
    }
    file delete -force $dir
}
