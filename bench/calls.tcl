# Times Morvane::diffFiles calls on one pair of files in one process, so that a first call
# (what a one-shot process pays, fresh memory included) can be told from later ones:
#
#   tclsh bench/calls.tcl BUILD FILE1 FILE2 ?CALLS? ?OPTION ...?
#
# The options (such as -search minimal) are given to every call. Prints the seconds of each call and the number of chunks to standard error. The package
# index of the build is sourced, as bench/common.tcl does: a package require through auto_path
# would first read the index of every installed package (some 14 ms on the benchmark machine).
package require Tcl 8.6
source [file join [file dirname [file normalize [info script]]] common.tcl]

set options [lassign $argv buildDir file1 file2 calls]
if {$file2 eq ""} {error "usage: tclsh bench/calls.tcl BUILD FILE1 FILE2 ?CALLS? ?OPTION ...?"}
if {$calls eq ""} {set calls 1}
loadBuild $buildDir
for {set call 0} {$call < $calls} {incr call} {
    set start [clock microseconds]
    set chunks [Morvane::diffFiles {*}$options $file1 $file2]
    puts stderr "call [expr {([clock microseconds] - $start) / 1e6}] chunks [llength $chunks]"
}
