# The folder view: the files that differ between two folders, were added (only in the right
# one) or removed (only in the left one), found recursively, with a filter; a pair opens in the
# file view. Symbolic links to files are followed, links to folders are not (they could loop),
# and .git folders are skipped.

namespace eval ::morvane::view::folders {
    # dirs: the two folders; entries: {path status} of every file, path relative to both
    # folders, status differs, added, removed or same; filter: glob patterns (or text to look
    # for) that shown paths match; same: 1 to show identical files too; open: the path of
    # the pair in the file view.
    variable state
    array set state {dirs {} entries {} filter "" same 0 open ""}
    variable labels {differs "differs" added "only right (added)" removed "only left (removed)"
        same "identical"}
}

# Colours the rows of the folder list in the theme in use: as the panes colour the lines.
proc ::morvane::view::folders::Colour {} {
    foreach {tag tint} {differs changed added added removed removed} {
        .folders.tree tag configure $tag -background [::morvane::view::theme::Colour $tint] \
            -foreground [::morvane::view::theme::Colour textForeground]
    }
    .folders.tree tag configure folder -background [::morvane::view::theme::Colour text] \
        -foreground [::morvane::view::theme::Colour textForeground] -font TkHeadingFont
}

# Creates the folder view in .folders (shown by ShowMode).
proc ::morvane::view::folders::Build {} {
    ttk::frame .folders
    ttk::frame .folders.bar -padding {6 4}
    ttk::label .folders.bar.label -text "Filter:"
    ttk::entry .folders.bar.filter -width 30 -textvariable [namespace current]::state(filter)
    ttk::checkbutton .folders.bar.same -text "Show identical files" \
        -variable [namespace current]::state(same) -command [namespace code Fill]
    ttk::button .folders.bar.open -text "Open pair" -command [namespace code OpenSelected]
    ttk::button .folders.bar.again -text "Compare again (F5)" -command [namespace code Compare]
    pack .folders.bar.label .folders.bar.filter .folders.bar.same -side left -padx {0 6}
    pack .folders.bar.again .folders.bar.open -side right -padx {6 0}
    ttk::label .folders.names -padding {6 2} -font TkHeadingFont -anchor w
    ttk::treeview .folders.tree -columns {status} -selectmode browse \
        -yscrollcommand {.folders.sy set}
    .folders.tree heading #0 -text "File" -anchor w
    .folders.tree heading status -text "Status" -anchor w
    .folders.tree column #0 -width [::morvane::view::theme::Pixels 600] -stretch 1
    .folders.tree column status -width [::morvane::view::theme::Pixels 200] -stretch 0
    Colour
    ttk::scrollbar .folders.sy -orient vertical -command {.folders.tree yview}
    pack .folders.bar -side top -fill x
    pack .folders.names -side top -fill x
    pack .folders.sy -side right -fill y
    pack .folders.tree -side left -fill both -expand 1
    bind .folders.tree <Double-1> [namespace code {OpenSelected 1}]
    # The tree's own Enter would open or close the folder a second time.
    bind .folders.tree <Return> "[namespace code OpenSelected]; break"
    bind .folders.bar.filter <Escape> {set ::morvane::view::folders::state(filter) ""; break}
    trace add variable [namespace current]::state(filter) write [namespace code Filtered]
}

# Shows the comparison of the folders dir1 and dir2. Fails with a message for the user.
proc ::morvane::view::folders::Open {dir1 dir2} {
    variable state
    set state(dirs) [list $dir1 $dir2]
    set state(filter) ""
    Compare
}

# Returns the files under dir (a plain path), as paths relative to it, in prefix.
proc ::morvane::view::folders::Walk {dir {prefix ""}} {
    set found {}
    foreach name [lsort [glob -nocomplain -tails -directory $dir -- * .*]] {
        if {$name in {. ..}} {
            continue
        }
        set path [file join $dir $name]
        set relative [expr {$prefix eq "" ? $name : "$prefix/$name"}]
        if {[file isdirectory $path]} {
            if {$name ne ".git" && [file type $path] ne "link"} {
                lappend found {*}[Walk $path $relative]
            }
        } elseif {[file isfile $path]} {
            lappend found $relative
        }
    }
    return $found
}

# Returns 1 when the files path1 and path2 (plain paths) hold the same bytes.
proc ::morvane::view::folders::SameContent {path1 path2} {
    if {[file size $path1] != [file size $path2]} {
        return 0
    }
    set channel1 [open $path1 rb]
    set channel2 [open $path2 rb]
    try {
        while {1} {
            set block1 [read $channel1 1048576]
            if {$block1 ne [read $channel2 1048576]} {
                return 0
            }
            if {[eof $channel1]} {
                return 1
            }
        }
    } finally {
        close $channel1
        close $channel2
    }
}

# Returns the status of path (relative) between the two folders.
proc ::morvane::view::folders::Status {path} {
    variable state
    lassign [lmap dir $state(dirs) {
        ::morvane::tools::plainPath [file join $dir $path]
    }] path1 path2
    set in1 [file isfile $path1]
    set in2 [file isfile $path2]
    if {!$in1} {
        return [expr {$in2 ? "added" : "gone"}]
    }
    if {!$in2} {
        return removed
    }
    if {[catch {SameContent $path1 $path2} same]} {
        return differs
    }
    return [expr {$same ? "same" : "differs"}]
}

# Compares the two folders again and shows the list.
proc ::morvane::view::folders::Compare {} {
    variable state
    set all {}
    foreach dir $state(dirs) {
        foreach path [Walk [::morvane::tools::plainPath $dir]] {
            dict set all $path 1
        }
    }
    set state(entries) {}
    set changed {}
    foreach path [lsort [dict keys $all]] {
        set status [Status $path]
        lappend state(entries) [list $path $status]
        if {$status in {differs added removed}} {
            lappend changed $path
        }
    }
    # Blocks that left one file and arrived in another: found once, shown in each pair.
    ::morvane::view::moves::FindAcross $state(dirs) $changed
    .folders.names configure -text [join [lmap dir $state(dirs) {::morvane::view::Shown $dir}] \
        "  \u2194  "]
    Fill
}

# Returns 1 when path passes the filter: any of its glob patterns matches the path or its
# last part (as shown); a word without pattern characters matches when the path holds it.
proc ::morvane::view::folders::Passes {path} {
    variable state
    set path [::morvane::view::Shown $path]
    set patterns $state(filter)
    if {[catch {llength $patterns}]} {
        set patterns [list $patterns]
    }
    if {[llength $patterns] == 0} {
        return 1
    }
    foreach pattern $patterns {
        if {[string match {*[*?[]*} $pattern]} {
            if {[string match $pattern $path] || [string match $pattern [file tail $path]]} {
                return 1
            }
        } elseif {[string first $pattern $path] >= 0} {
            return 1
        }
    }
    return 0
}

# Fills the list anew after a change of the filter, once the typing pauses.
proc ::morvane::view::folders::Filtered {args} {
    variable state
    after cancel [namespace code Fill]
    after 150 [namespace code Fill]
}

# Fills the list with the entries that pass the filter, as a tree of their folders, and sums
# them up in the status line. A file's item is its path; a folder's item is its path after a
# "/" (a relative path never starts with one), opened, with the count of changed files in it.
proc ::morvane::view::folders::Fill {} {
    variable state
    variable labels
    after cancel [namespace code Fill]
    .folders.tree delete [.folders.tree children {}]
    set counts [dict create differs 0 added 0 removed 0 same 0]
    set changed [dict create]
    set shown 0
    foreach entry $state(entries) {
        lassign $entry path status
        if {$status eq "gone"} {
            continue
        }
        dict incr counts $status
        if {($status eq "same" && !$state(same)) || ![Passes $path]} {
            continue
        }
        set parent [FolderItem [file dirname $path]]
        .folders.tree insert $parent end -id $path \
            -text [::morvane::view::Shown [expr {$parent eq "" ? $path : [file tail $path]}]] \
            -values [list [dict get $labels $status]] -tags $status
        if {$status ne "same"} {
            set folder [file dirname $path]
            while {$folder ne "."} {
                dict incr changed $folder
                set folder [file dirname $folder]
            }
        }
        incr shown
    }
    foreach item [Folders {}] {
        set count [expr {[dict exists $changed [string range $item 1 end]] ?
            [dict get $changed [string range $item 1 end]] : 0}]
        .folders.tree item $item -values [list [expr {$count == 1 ? "1 changed file" :
            "$count changed files"}]]
    }
    if {$state(open) ne "" && [.folders.tree exists $state(open)]} {
        .folders.tree selection set $state(open)
        .folders.tree focus $state(open)
        .folders.tree see $state(open)
    } elseif {$shown} {
        set first [lindex [.folders.tree children {}] 0]
        .folders.tree selection set $first
        .folders.tree focus $first
    }
    dict with counts {
        ::morvane::view::SetStatus "$differs differ, $added added, $removed removed, $same\
            identical; $shown shown."
    }
}

# Returns the item of the folder (a relative path, "." for the top) in the tree, made with
# the items of the folders above it when it is not there yet; "" for the top.
proc ::morvane::view::folders::FolderItem {folder} {
    if {$folder eq "."} {
        return ""
    }
    set item /$folder
    if {![.folders.tree exists $item]} {
        set parent [FolderItem [file dirname $folder]]
        .folders.tree insert $parent end -id $item -open 1 -tags folder \
            -text [::morvane::view::Shown [expr {$parent eq "" ? $folder : [file tail $folder]}]]
    }
    return $item
}

# Returns the folder items under item, in the order of the tree, the deeper ones after theirs.
proc ::morvane::view::folders::Folders {item} {
    set folders {}
    foreach child [.folders.tree children $item] {
        if {[string index $child 0] eq "/"} {
            lappend folders $child {*}[Folders $child]
        }
    }
    return $folders
}

# Returns the files shown in the list, in the order of the tree, each with its status:
# {path status ...}.
proc ::morvane::view::folders::Shown {{item {}}} {
    variable labels
    set shown {}
    foreach child [.folders.tree children $item] {
        if {[string index $child 0] eq "/"} {
            lappend shown {*}[Shown $child]
            continue
        }
        set label [lindex [.folders.tree item $child -values] 0]
        lappend shown $child [lindex [dict filter $labels value $label] 0]
    }
    return $shown
}

# Opens the selected pair in the file view, or opens or closes the selected folder.
proc ::morvane::view::folders::OpenSelected {{click 0}} {
    set item [lindex [.folders.tree selection] 0]
    if {$item eq ""} {
        bell
        return
    }
    # A folder opens or closes (on a double click the tree itself does it).
    if {[string index $item 0] eq "/"} {
        if {$click} {
            return
        }
        .folders.tree item $item -open [expr {![.folders.tree item $item -open]}]
        return
    }
    OpenPath $item
}

# Opens the pair of path (relative to both folders) in the file view; a side where the file
# is missing shows no lines, and saving it creates the file.
proc ::morvane::view::folders::OpenPath {path} {
    variable state
    lassign [lmap dir $state(dirs) {file join $dir $path}] name1 name2
    set present1 [file isfile [::morvane::tools::plainPath $name1]]
    set present2 [file isfile [::morvane::tools::plainPath $name2]]
    set ::morvane::view::moves::path $path
    if {[::morvane::view::LoadPair $name1 $name2 $present1 $present2]} {
        set state(open) $path
        set ::morvane::view::state(fromFolders) 1
        if {$::morvane::view::state(mode) ne "binary"} {
            ::morvane::view::ShowMode file
        }
    }
}

# Goes back from the file view to the folder list, after asking about unsaved changes; the
# pair's status is found again, since it may have been saved.
proc ::morvane::view::folders::Back {} {
    variable state
    if {![::morvane::view::edit::ConfirmClose "going back"]} {
        return
    }
    set index [lsearch -index 0 -exact $state(entries) $state(open)]
    if {$index >= 0} {
        lset state(entries) $index 1 [Status $state(open)]
    }
    ::morvane::view::ShowMode folders
    Fill
}
