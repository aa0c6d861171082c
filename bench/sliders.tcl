# How often the placement of change groups agrees with people, on the human-rated sliders of
# diff-slider-tools (corpus/*-human.sliders).
#
#   tclsh bench/sliders.tcl ?build? -corpus DIR -repos DIR ?-placement readable? ?-show N?
#                           ?-only {git ant ...}?
#
# -corpus: a folder that holds the corpus files (NAME-human.sliders), or the git folder of a
#   copy of diff-slider-tools (its corpus/ is read from HEAD).
# -repos: the folder that holds the rated repositories, each as OWNER+NAME/repo (a bare copy),
#   OWNER+NAME, NAME.git or NAME; the table below says which repository each corpus file
#   belongs to.
#
# A slider line reads `OLD:PATH NEW:PATH SIGN LINE SHIFT`: SIGN - for deleted lines (of OLD),
# + for inserted lines (of NEW); LINE the first line of the group at its lowest position
# (counted from 1); SHIFT the shift people chose, 0 or less, from that position (a few sliders
# have two or three, each as good). Each file
# pair is compared with Morvane::diffLists, a line being the bytes up to a newline; the pure
# deletion (or insertion) whose lowest position starts at LINE is the slider, and its shift is
# compared with the people's. A slider that the result does not hold as such a group (the
# matching differs there) counts as placed otherwise. -show N prints the first N sliders placed
# otherwise, with their context. Only the nine repositories of the table are measured: the other
# corpus files are kept for an independent check.
package require Tcl 8.6

source [file join [file dirname [file normalize [info script]]] common.tcl]

# Corpus file name, repository.
set repositories {
    git git/git
    ant apache/ant
    junit junit-team/junit4
    gitflow nvie/gitflow
    magit magit/magit
    couchdb apache/couchdb
    xmonad xmonad/xmonad
    test-more Test-More/test-more
    lighttable LightTable/LightTable
}

set buildDir build
set corpus {}
set repos {}
set placement readable
set show 0
set only {}
readArguments $argv {corpus repos placement show only} \
    "usage: tclsh bench/sliders.tcl ?build? -corpus DIR -repos DIR ?-placement P? ?-show N? ?-only NAMES?"
if {$corpus eq "" || $repos eq ""} {
    puts stderr "usage: tclsh bench/sliders.tcl ?build? -corpus DIR -repos DIR ?-placement P? ?-show N? ?-only NAMES?"
    exit 2
}
loadBuild $buildDir

# The text of a corpus file.
proc corpusText {name} {
    global corpus
    set file [file join $corpus $name-human.sliders]
    if {[file exists $file]} {
        set f [open $file rb]
        set text [read $f]
        close $f
        return $text
    }
    return [exec git --git-dir=$corpus show HEAD:corpus/$name-human.sliders]
}

# The git folder of a repository OWNER/NAME under -repos.
proc gitFolder {repository} {
    global repos
    lassign [split $repository /] owner name
    foreach candidate [list $owner+$name/repo $owner+$name $name.git $name] {
        set folder [file join $repos $candidate]
        if {[file isdirectory $folder]} {return $folder}
    }
    error "repository $repository not found under $repos"
}

# The lines of a blob (SHA:PATH) as byte strings, as git counts them.
proc blobLines {folder object} {
    set f [open [list | git --git-dir=$folder cat-file blob $object] rb]
    set text [read $f]
    close $f
    if {[string index $text end] eq "\n"} {set text [string range $text 0 end-1]}
    if {$text eq ""} {return {}}
    return [split $text \n]
}

# The shift (0 or less) of the group of the chunks that is the slider starting at line
# (counted from 1) of side (0 old, 1 new) at its lowest position, or {} when there is none.
proc sliderShift {chunks lines side line} {
    set changed [dict create]
    foreach chunk $chunks {
        set start [lindex $chunk [expr {2 * $side}]]
        set count [lindex $chunk [expr {2 * $side + 1}]]
        for {set k $start} {$k < $start + $count} {incr k} {dict set changed $k 1}
    }
    set size [llength $lines]
    foreach chunk $chunks {
        set start [lindex $chunk [expr {2 * $side}]]
        set count [lindex $chunk [expr {2 * $side + 1}]]
        set other [lindex $chunk [expr {2 * (1 - $side) + 1}]]
        if {$count == 0 || $other != 0} continue
        set low $start
        while {$low + $count < $size && ![dict exists $changed [expr {$low + $count}]]
               && [lindex $lines $low] eq [lindex $lines [expr {$low + $count}]]} {
            incr low
        }
        if {$low + 1 == $line} {return [expr {$start - $low}]}
    }
    return {}
}

# Prints a slider with its context: > marks the people's position, * Morvane's.
proc showSlider {name lines side line human chunks} {
    puts "---- $name"
    set ours {}
    foreach chunk $chunks {
        set start [lindex $chunk [expr {2 * $side}]]
        set count [lindex $chunk [expr {2 * $side + 1}]]
        if {$start <= $line + 10 && $start + $count >= $line - 10} {
            for {set k $start} {$k < $start + $count} {incr k} {lappend ours $k}
        }
    }
    set size 0
    foreach chunk $chunks {
        set start [lindex $chunk [expr {2 * $side}]]
        set count [lindex $chunk [expr {2 * $side + 1}]]
        if {$start + $count >= $line - 1 && $start <= $line} {set size $count}
    }
    set first [expr {$line - 1 + $human}]
    for {set k [expr {$line - 12}]} {$k < $line + $size + 6} {incr k} {
        if {$k < 0 || $k >= [llength $lines]} continue
        set people [expr {$k >= $first && $k < $first + $size ? ">" : " "}]
        set mark [expr {$k in $ours ? "*" : " "}]
        puts [format "%s%s %6d %s" $people $mark [expr {$k + 1}] [lindex $lines $k]]
    }
}

set totalCount 0
set totalWrong 0
set totalMissing 0
set shown 0
puts [format "%-12s %6s %8s %8s %8s" repository sliders otherwise missing share]
foreach {name repository} $repositories {
    if {$only ne "" && $name ni $only} continue
    set folder [gitFolder $repository]
    set count 0
    set wrong 0
    set missing 0
    set previous {}
    foreach row [split [corpusText $name] \n] {
        if {[string match #* $row] || [llength $row] < 5} continue
        lassign $row old new sign line
        # Some sliders were given more than one good shift: any of them counts.
        set human [lrange $row 4 end]
        set pair [list $old $new]
        if {$pair ne $previous} {
            set lines1 [blobLines $folder $old]
            set lines2 [blobLines $folder $new]
            set chunks [Morvane::diffLists -placement $placement $lines1 $lines2]
            set previous $pair
        }
        set side [expr {$sign eq "-" ? 0 : 1}]
        set lines [expr {$side == 0 ? $lines1 : $lines2}]
        set shift [sliderShift $chunks $lines $side $line]
        incr count
        if {$shift eq ""} {
            incr missing
            incr wrong
        } elseif {$shift ni $human} {
            incr wrong
        } else {
            continue
        }
        if {$shown < $show} {
            incr shown
            showSlider "$name $row (ours [expr {$shift eq {} ? {none} : $shift}])" \
                $lines $side $line [lindex $human 0] $chunks
        }
    }
    puts [format "%-12s %6d %8d %8d %7.1f%%" $name $count $wrong $missing \
              [expr {100.0 * $wrong / max($count, 1)}]]
    incr totalCount $count
    incr totalWrong $wrong
    incr totalMissing $missing
}
puts [format "%-12s %6d %8d %8d %7.2f%%" total $totalCount $totalWrong $totalMissing \
          [expr {100.0 * $totalWrong / max($totalCount, 1)}]]
