# What the tests of morvane-view share: a private X server (Xvfb), and the viewer of the build
# folder in a process of its own, driven over a pipe. Sourced by each morvaneView*.test file,
# which sets workDir first; the file ends with StopViewerTests.
package require tcltest 2
namespace import ::tcltest::*
package require Morvane

set viewer [file join $::env(MORVANE_BINARY_DIR) morvane-view]
set examples [file join $::env(MORVANE_SOURCE_DIR) examples]
set old [file join $examples old.txt]
set new [file join $examples new.txt]

# Starts Xvfb on a display it picks itself, with a screen of size (WxHxDEPTH) and, when given,
# dpi dots per inch; sets DISPLAY to it and returns its pipe channel, or fails with the reason.
proc StartXServer {{size 1280x800x24} {dpi ""}} {
    if {[auto_execok Xvfb] eq ""} {
        error "Xvfb is not installed (Debian package xvfb)"
    }
    set options [expr {$dpi eq "" ? "" : "-dpi $dpi"}]
    set channel [open "|Xvfb -displayfd 1 -screen 0 $size $options -nolisten tcp 2>@1" r]
    set display ""
    while {[gets $channel line] >= 0} {
        if {[string is digit -strict $line]} {
            set display $line
            break
        }
        append failure $line\n
    }
    if {$display eq ""} {
        catch {close $channel}
        error "Xvfb did not start: [string trim $failure]"
    }
    set ::env(DISPLAY) :$display
    return $channel
}

# Stops the X server that StartXServer started.
proc StopXServer {channel} {
    catch {exec kill [pid $channel]}
    catch {close $channel}
}

# The viewer runs in a process of its own (the interpreter that runs these tests, so that a
# sanitized build works too), driven over a pipe: each request is a script as a Tcl list on
# one or more lines, each reply the list {code result}. Message boxes are not shown but their
# messages collected in ::reported, so that no test waits on one. The viewer is sourced there
# without its main block, so the tests call its procedures and the event loop runs between
# requests.
set viewerDriver [makeFile {
    lassign $argv ::auto_path viewer
    fconfigure stdin -translation lf -encoding utf-8
    fconfigure stdout -translation lf -encoding utf-8 -buffering line
    if {[catch {package require Tk; source $viewer} message]} {
        puts [list 1 $message]
        exit 1
    }
    # Dialogs answer from queues the tests fill: ::answers for message boxes (else "ok"),
    # ::chosen for file choosers (else none). exit is recorded in ::exited, not done.
    set ::reported {}
    set ::answers {}
    set ::chosen {}
    set ::exited {}
    proc ::tk_messageBox {args} {
        lappend ::reported [dict get $args -message]
        set ::answers [lassign $::answers answer]
        return [expr {$answer eq "" ? "ok" : $answer}]
    }
    foreach chooser {tk_getSaveFile tk_getOpenFile tk_chooseDirectory} {
        proc ::$chooser {args} {
            set ::chosen [lassign $::chosen name]
            return $name
        }
    }
    rename ::exit ::DriverExit
    proc ::exit {{status 0}} {
        lappend ::exited $status
    }
    set ::request ""
    proc Serve {} {
        if {[gets stdin line] < 0} {
            if {[eof stdin]} {
                DriverExit
            }
            return
        }
        append ::request $line \n
        if {[info complete $::request]} {
            set script [lindex $::request 0]
            set ::request ""
            puts [list [catch {uplevel #0 $script} result] $result]
        }
    }
    fileevent stdin readable Serve
    puts [list 0 ready]
    vwait forever
} viewerDriver.tcl $workDir]

# Returns the next reply of the viewer process on channel, waiting at most a minute.
proc ReadReply {channel} {
    set ::reply ""
    set ::replyDone 0
    fileevent $channel readable [list ReplyReadable $channel]
    set timer [after 60000 {set ::replyDone timeout}]
    vwait ::replyDone
    after cancel $timer
    fileevent $channel readable {}
    switch -- $::replyDone {
        timeout {error "the viewer process did not answer within a minute"}
        eof {error "the viewer process ended; its errors:\n[ViewerErrors]"}
    }
    return $::reply
}

# Returns what viewer processes wrote to their standard error.
proc ViewerErrors {} {
    set path [file join $::workDir viewer-errors.txt]
    if {![file exists $path]} {
        return ""
    }
    set channel [open $path]
    set text [read $channel]
    close $channel
    return [string trim $text]
}

# Collects one reply from the viewer process on channel.
proc ReplyReadable {channel} {
    if {[gets $channel line] < 0} {
        if {[eof $channel]} {
            set ::replyDone eof
        }
        return
    }
    append ::reply $line \n
    if {[info complete $::reply]} {
        set ::reply [lrange $::reply 0 1]
        set ::replyDone 1
    }
}

# Starts a viewer process; returns a command that evaluates scripts in it ("NAME eval
# SCRIPT"), returning their result or raising their error.
proc NewViewer {} {
    # Tk, and Tcl's event loop (an idle handler still pending), keep memory until exit that a
    # leak checker would report; the library's calls are leak-checked by their own tests.
    # A home and configuration folder of the tests' own, so that no user setting is read or
    # written.
    set saved [array get ::env ASAN_OPTIONS]
    set home [file join $::workDir home]
    file mkdir $home
    set savedHome [array get ::env HOME]
    set savedConfig [array get ::env XDG_CONFIG_HOME]
    set ::env(HOME) $home
    set ::env(XDG_CONFIG_HOME) [file join $home config]
    set ::env(ASAN_OPTIONS) [join [concat [dict values $saved] detect_leaks=0] :]
    set channel [open |[list [info nameofexecutable] $::viewerDriver $::auto_path $::viewer \
        2>> [file join $::workDir viewer-errors.txt]] r+]
    unset ::env(ASAN_OPTIONS) ::env(HOME) ::env(XDG_CONFIG_HOME)
    array set ::env $saved
    array set ::env $savedHome
    array set ::env $savedConfig
    fconfigure $channel -translation lf -encoding utf-8 -buffering line -blocking 0
    lassign [ReadReply $channel] code message
    if {$code} {
        catch {close $channel}
        error $message
    }
    set name viewer[incr ::viewerCount]
    set ::viewerChannel($name) $channel
    proc $name {subcommand script} [string map [list @CHANNEL@ $channel] {
        puts @CHANNEL@ [list $script]
        lassign [ReadReply @CHANNEL@] code result
        if {$code} {
            error $result
        }
        return $result
    }]
    return $name
}

# Ends the viewer process of name; fails when it exits with an error (a sanitizer finding at
# exit among them).
proc CloseViewer {name} {
    set channel $::viewerChannel($name)
    unset ::viewerChannel($name)
    rename $name {}
    fconfigure $channel -blocking 1
    set before [string length [ViewerErrors]]
    if {[catch {close $channel} message options]
            && [lindex [dict get $options -errorcode] 0] eq "CHILDSTATUS"} {
        error "the viewer process exited with status\
            [lindex [dict get $options -errorcode] 2]:\
            [string range [ViewerErrors] $before end]"
    }
}

if {![info exists workDir]} {
    set workDir [makeDirectory viewer]
}
if {[info exists ::env(DISPLAY)]} {
    set savedDisplay $::env(DISPLAY)
}
if {[catch {StartXServer} xServer]} {
    puts "morvaneView: skipped, no X server could be started: $xServer"
    set xServer ""
} elseif {[catch {CloseViewer [NewViewer]} message]} {
    puts "morvaneView: skipped, Tk cannot open the X display: $message"
    StopXServer $xServer
    set xServer ""
}
testConstraint xServer [expr {$xServer ne ""}]
testConstraint screenshot [expr {[auto_execok xwd] ne "" && [auto_execok convert] ne ""}]

# Returns, for pane side (1 or 2) of child, a dict from line number to row, and checks that
# every row holds its line's text (filler rows none); fails otherwise.
proc RowsOfLines {child side lines} {
    set numbers [split [$child eval [list .panes.num$side get 1.0 end-1c]] \n]
    set texts [split [$child eval [list .panes.text$side get 1.0 end-1c]] \n]
    set rows [dict create]
    set row 1
    foreach number $numbers text $texts {
        if {$number eq ""} {
            if {$text ne ""} {
                error "filler row $row of pane $side holds text"
            }
        } elseif {$text ne [lindex $lines $number-1]} {
            error "row $row of pane $side shows {$text}, not line $number"
        } else {
            dict set rows $number $row
        }
        incr row
    }
    if {[dict keys $rows] ne [lmap line $lines {incr count}]} {
        error "pane $side does not show every line once, in order"
    }
    return $rows
}

# Returns the sorted rows that tag covers in widget of child.
proc TaggedRows {child widget tag} {
    set rows {}
    foreach {first last} [$child eval [list $widget tag ranges $tag]] {
        for {set row [expr {int($first)}]} {$row < int($last)} {incr row} {
            lappend rows $row
        }
    }
    return $rows
}

# Returns the lines of path.
proc FileLines {path} {
    set channel [open $path r]
    set lines [split [string trimright [read $channel] \n] \n]
    close $channel
    return $lines
}

# Checks the panes of child against the comparison of path1 and path2 with options: equal row
# counts, matched lines facing each other, and the rows tagged changed, removed, added and
# filler. Returns the list of problems, empty when all holds.
proc CheckPanes {child path1 path2 options} {
    set problems {}
    set counts [lmap widget {num1 text1 num2 text2} {
        $child eval [list .panes.$widget count -lines 1.0 end]
    }]
    if {[llength [lsort -unique $counts]] != 1} {
        lappend problems "row counts differ: $counts"
    }
    set lines1 [FileLines $path1]
    set lines2 [FileLines $path2]
    if {[catch {
        set rows1 [RowsOfLines $child 1 $lines1]
        set rows2 [RowsOfLines $child 2 $lines2]
    } message]} {
        return [lappend problems $message]
    }
    # The view's placement and search, then those that options name.
    set options [concat [$child eval ::morvane::view::PlacementOptions] $options]
    lassign [Morvane::diffFiles {*}$options -result match $path1 $path2] matched1 matched2
    foreach line1 $matched1 line2 $matched2 {
        if {[dict get $rows1 $line1] != [dict get $rows2 $line2]} {
            lappend problems "matched lines $line1 and $line2 do not face each other"
        }
    }
    set expected [dict create changed {} removed {} added {}]
    foreach chunk [Morvane::diffFiles {*}$options $path1 $path2] {
        lassign $chunk line1 count1 line2 count2
        set paired [expr {min($count1, $count2)}]
        for {set k 0} {$k < $count1} {incr k} {
            dict lappend expected [expr {$k < $paired ? "changed" : "removed"}] \
                [dict get $rows1 [expr {$line1 + $k}]]
        }
        for {set k $paired} {$k < $count2} {incr k} {
            dict lappend expected added [dict get $rows2 [expr {$line2 + $k}]]
        }
    }
    foreach {tag widget} {changed text1 changed text2 removed text1 added text2} {
        set rows [TaggedRows $child .panes.$widget $tag]
        if {$rows ne [dict get $expected $tag]} {
            lappend problems "$widget tags $tag on rows {$rows}, not {[dict get $expected $tag]}"
        }
    }
    foreach side {1 2} rows [list $rows1 $rows2] {
        set filled [lsort -integer [dict values $rows]]
        set fillers {}
        for {set row 1} {$row <= [lindex $counts 0]} {incr row} {
            if {$row ni $filled} {
                lappend fillers $row
            }
        }
        if {[TaggedRows $child .panes.text$side filler] ne $fillers} {
            lappend problems "text$side tags filler on other rows than the empty ones"
        }
    }
    return $problems
}

# Returns "K of N, S V" for the viewer in child: the change it is at from the status line, S
# 1 when the four text widgets show the same first row, V 1 when the current change is visible.
proc ViewState {child} {
    regexp {^Change (\d+ of \d+)} [$child eval {set ::morvane::view::state(status)}] -> at
    set tops [lmap widget {num1 text1 num2 text2} {
        $child eval [list .panes.$widget index @0,0]
    }]
    set current [lindex [$child eval {.panes.num1 tag ranges current}] 0]
    set visible [expr {[$child eval [list .panes.text1 bbox $current]] ne ""}]
    return "$at, [expr {[llength [lsort -unique $tops]] == 1}] $visible"
}

# Returns the texts that tag covers in widget of child, in order.
proc TaggedTexts {child widget tag} {
    lmap {first last} [$child eval [list $widget tag ranges $tag]] {
        $child eval [list $widget get $first $last]
    }
}


# Stops the X server and restores the display of the caller.
proc StopViewerTests {} {
    if {$::xServer ne ""} {
        StopXServer $::xServer
    }
    if {[info exists ::savedDisplay]} {
        set ::env(DISPLAY) $::savedDisplay
    } else {
        unset -nocomplain ::env(DISPLAY)
    }
}

# Writes text into the file path as it is (no line-end translation, UTF-8); returns path.
proc WriteFile {path text} {
    set channel [open $path wb]
    puts -nonewline $channel [encoding convertto utf-8 $text]
    close $channel
    return $path
}

# Returns the bytes of the file path.
proc ReadFile {path} {
    set channel [open $path rb]
    set bytes [read $channel]
    close $channel
    return $bytes
}

# Starts a viewer on the arguments; returns its command after checking that it opened.
proc OpenViewer {arguments} {
    set child [NewViewer]
    set status [$child eval [list ::morvane::view::Main $arguments]]
    if {$status ne "open"} {
        CloseViewer $child
        error "the viewer did not open on $arguments: $status"
    }
    # Key events reach only a window on the screen.
    $child eval update
    return $child
}
