# Benchmark of Morvane::diffLists against tcllib's struct::list longestCommonSubsequence on
# the same lists: time per call and peak memory.
#
#   tclsh bench/lines.tcl ?-runs N? ?-build folder?
#
# Every measurement runs in a child process of its own (built from the same seed, so both
# commands see the same lists); the peak memory of a child that only builds the lists is
# given too, so that the part of the call itself can be read off. A tcllib run is stopped
# after 60 seconds. The library is taken from the build folder (default build/).
package require Tcl 8.6
package require json

set benchDir [file dirname [file normalize [info script]]]
set root [file dirname $benchDir]

# Two lists of size elements: distinct elements, about rate of them edited in hunks of 1 to
# 5; or, for kind "three", elements drawn from three values.
proc makeLists {kind size rate seed} {
    expr {srand($seed)}
    set list1 {}
    if {$kind eq "three"} {
        set values {alpha beta gamma}
        for {set k 0} {$k < $size} {incr k} {lappend list1 [lindex $values [expr {int(rand() * 3)}]]}
        set list2 {}
        for {set k 0} {$k < $size} {incr k} {lappend list2 [lindex $values [expr {int(rand() * 3)}]]}
        return [list $list1 $list2]
    }
    for {set k 0} {$k < $size} {incr k} {lappend list1 "element $k of the list"}
    list $list1 [editLines $list1 $rate $seed {edit %2$d} {insert %d}]
}

source [file join [file dirname [file normalize [info script]]] common.tcl]

# ---- child mode ----
if {[lindex $argv 0] eq "-child"} {
    lassign $argv - what buildDir kind size rate seed
    lassign [makeLists $kind $size $rate $seed] list1 list2
    switch $what {
        build {}
        morvane {
            loadBuild $buildDir
            set start [clock microseconds]
            set chunks [Morvane::diffLists $list1 $list2]
            puts stderr "call [expr {([clock microseconds] - $start) / 1e6}]"
            set changed 0
            foreach chunk $chunks {incr changed [expr {[lindex $chunk 1] + [lindex $chunk 3]}]}
            puts stderr "changed $changed"
        }
        tcllib {
            package require struct::list
            set start [clock microseconds]
            set lcs [struct::list longestCommonSubsequence $list1 $list2]
            puts stderr "call [expr {([clock microseconds] - $start) / 1e6}]"
            set matched [llength [lindex $lcs 0]]
            puts stderr "changed [expr {[llength $list1] + [llength $list2] - 2 * $matched}]"
        }
    }
    exit 0
}

set runs 3
set buildDir [file join $root build]
foreach {option value} $argv {
    switch -- $option {
        -runs {set runs $value}
        -build {set buildDir [file normalize $value]}
        default {error "usage: tclsh bench/lines.tcl ?-runs N? ?-build folder?"}
    }
}
if {![file exists [file join $buildDir pkgIndex.tcl]]} {
    puts "building $buildDir ..."
    exec cmake -S $root -B $buildDir -G Ninja -DCMAKE_BUILD_TYPE=Release >@ stdout 2>@ stderr
    exec cmake --build $buildDir >@ stdout 2>@ stderr
}

proc median {values} {
    lindex [lsort -real $values] [expr {[llength $values] / 2}]
}

proc measure {runs timeout command} {
    json::json2dict [exec python3 [file join $::benchDir measure.py] $runs $timeout -- \
        {*}$command]
}

proc medianOfRuns {report key} {
    set values {}
    foreach text [dict get $report stderr] {
        foreach line [split $text \n] {
            if {[lindex $line 0] eq $key} {lappend values [lindex $line end]}
        }
    }
    median $values
}

set cases {
    {distinct 1000000 0.01 1}
    {distinct 100000 0.10 2}
    {three 2000 0 3}
    {three 5000 0 4}
    {three 10000 0 5}
}
set self [list [info nameofexecutable] [file join $benchDir lines.tcl] -child]
puts [format "%-26s %-22s %12s %12s %12s" lists command "s per call" "peak MB" changed]
foreach case $cases {
    lassign $case kind size rate seed
    set name "$kind-$size[expr {$rate > 0 ? "-[expr {int($rate * 100)}]%" : ""}]"
    set base [measure 1 600 [list {*}$self build $buildDir {*}$case]]
    puts [format "%-26s %-22s %12s %12.1f" $name "(lists alone)" - \
        [expr {[median [dict get $base maxrss_kb]] / 1024.0}]]
    foreach {command timeout} {morvane 600 tcllib 60} {
        set report [measure $runs $timeout [list {*}$self $command $buildDir {*}$case]]
        set label [expr {$command eq "morvane" ? "Morvane::diffLists" : "struct::list LCS"}]
        if {[dict get $report stopped]} {
            puts [format "%-26s %-22s %s" $name $label "stopped after $timeout s"]
            continue
        }
        puts [format "%-26s %-22s %12.4f %12.1f %12s" $name $label \
            [medianOfRuns $report call] [expr {[median [dict get $report maxrss_kb]] / 1024.0}] \
            [medianOfRuns $report changed]]
    }
}
