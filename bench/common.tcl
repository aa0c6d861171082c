# Helpers shared by the benchmark scripts.

# Loads Morvane from the build folder. Its index is sourced here, so that a copy installed
# elsewhere on auto_path (found when another package was required first) cannot take its place.
proc loadBuild {buildDir} {
    set dir [file normalize $buildDir]
    source [file join $dir pkgIndex.tcl]
    package require Morvane
    if {[lsearch -glob [info loaded] "$dir/*"] < 0} {
        error "Morvane was not loaded from $buildDir: [info loaded]"
    }
}

# Reads a bench script's command line, ?build? followed by option value pairs: sets the
# caller's buildDir when a build folder is given and, for each -name given, the caller's
# variable name, which must be one of names. An unknown option fails with usage, or with
# its own name when usage is empty.
proc readArguments {arguments names {usage {}}} {
    if {[llength $arguments] % 2 == 1} {
        uplevel 1 [list set buildDir [lindex $arguments 0]]
        set arguments [lrange $arguments 1 end]
    }
    foreach {option value} $arguments {
        set name [string range $option 1 end]
        if {[string index $option 0] ne "-" || $name ni $names} {
            error [expr {$usage eq "" ? "unknown option $option" : $usage}]
        }
        uplevel 1 [list set $name $value]
    }
}

# Edits about rate of the lines in hunks of 1 to 5 lines: each hunk replaces, deletes or
# inserts lines. A replaced line becomes [format $replaced line serial], an inserted one
# [format $inserted serial], serial counting the edits.
proc editLines {lines rate seed {replaced {%s /* edit %d */}} {inserted {inserted line %d}}} {
    expr {srand($seed)}
    set out {}
    set count [llength $lines]
    set serial 0
    for {set i 0} {$i < $count} {} {
        if {rand() >= $rate / 3.0} {
            lappend out [lindex $lines $i]
            incr i
            continue
        }
        set size [expr {1 + int(rand() * 5)}]
        switch [expr {int(rand() * 3)}] {
            0 {
                for {set k 0} {$k < $size && $i < $count} {incr k; incr i} {
                    lappend out [format $replaced [lindex $lines $i] [incr serial]]
                }
            }
            1 {incr i $size}
            2 {
                for {set k 0} {$k < $size} {incr k} {lappend out [format $inserted [incr serial]]}
            }
        }
    }
    return $out
}

# ---- corpus: installed C headers, then Tcl's own library scripts ----
proc corpusLines {limit} {
    set files [lsort [split [exec find /usr/include -name *.h -type f] \n]]
    lappend files {*}[lsort [split [exec find /usr/share/tcltk -name *.tcl -type f] \n]]
    set lines {}
    while {[llength $lines] < $limit} {
        foreach path $files {
            set channel [open $path r]
            fconfigure $channel -encoding iso8859-1
            lappend lines {*}[split [string trimright [read $channel] \n] \n]
            close $channel
            if {[llength $lines] >= $limit} break
        }
    }
    lrange $lines 0 [expr {$limit - 1}]
}

# The lines with every repeated one made unique by its line number.
proc uniqueLines {lines} {
    set seen [dict create]
    set out {}
    set number 0
    foreach line $lines {
        incr number
        if {[dict exists $seen $line]} {
            lappend out "$line /* $number */"
        } else {
            dict set seen $line {}
            lappend out $line
        }
    }
    return $out
}

proc median {values} {
    # A word such as "guarded" (no candidate count beyond the work budget) stands as it is.
    if {![string is double -strict [lindex $values 0]]} {return [lindex $values 0]}
    set sorted [lsort -real $values]
    lindex $sorted [expr {[llength $sorted] / 2}]
}

# The bytes of a file, and a file of bytes, unchanged.
proc readBytes {path} {
    set channel [open $path rb]
    set bytes [read $channel]
    close $channel
    return $bytes
}
proc writeBytes {path bytes} {
    set channel [open $path wb]
    puts -nonewline $channel $bytes
    close $channel
}

# The output of git run in the git directory repo, as bytes.
proc gitRead {repo args} {
    set channel [open [list |git -C $repo {*}$args] r]
    fconfigure $channel -translation binary
    set data [read $channel]
    close $channel
    return $data
}

# The draws of commits and files: the linear congruential generator of the other benchmarks,
# state = (state * 1103515245 + 12345) mod 2^31 from 20261222, each draw (state >> 8) mod limit.
set lcg 20261222
proc draw {limit} {
    set ::lcg [expr {($::lcg * 1103515245 + 12345) % 2147483648}]
    return [expr {($::lcg >> 8) % $limit}]
}

# Runs git without the user's or the system's settings, in the C locale: HOME becomes a fresh
# folder named after prefix and the process (returned, for the caller to delete at the end).
proc gitWithoutSettings {prefix} {
    global env
    set home [file join [pwd] [format .%s-%d $prefix [pid]]]
    file mkdir $home
    set env(HOME) $home
    set env(GIT_CONFIG_NOSYSTEM) 1
    set env(GIT_CONFIG_GLOBAL) /dev/null
    set env(LC_ALL) C
    return $home
}
