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
