# The look of the viewer: the light and the dark theme, the size of the text and of the
# window from the screen's scaling, the font zoom and white space shown on request.
#
# The colours of each theme keep removed and added lines (and ours and theirs) apart by hue
# and lightness that read alike for red-green colour blindness: orange against blue rather
# than red against green, and the changed words darker than their rows. Tk measures fonts in
# points, so the text grows with the screen's scaling (tk scaling, pixels per point); the
# window and the few sizes given in pixels are scaled the same way.

namespace eval ::morvane::view::theme {
    # Per theme: the tints of the two-way panes (as panes::tints names them), of the merge
    # view (merge:NAME, as merge::colours names them) and of the widgets.
    variable palettes {
        light {
            removed #fde0cc  added #d3e6f8  changed #ecebf3  filler #eeeeee
            word1 #f4a46c  word2 #7fb6e6  current #d5cdea  currentBar #5e3c99
            hit #fff07a  hitCurrent #ffb000
            mapRemoved #e07b2a  mapAdded #2f7fc1  mapChanged #8c7fc0  mapView #8a8a8a
            mapBand #d8d8d8  moved #c8ece4  movedWord #6cc7b0  movedBar #1f8a70
            merge:conflict #f9cdb8  merge:left #cfe0f8  merge:right #c4e8dc
            merge:both #e3d4f2  merge:edited #fff0b3  merge:filler #eeeeee
            merge:current #f3b294  merge:word #e07040
            mergeBar #a83200  mergeMapCurrent #c84000  mergeMapConflict #e8804a
            mergeMapLeft #2f7fc1  mergeMapRight #1f9e80  mergeMapEdited #e0b000
            text #ffffff  textForeground #000000  gutter #f4f4f4  gutterForeground #707070
            gutterCurrent #000000  select #c3d7ef  space #9a9a9a  notice #fff3c4
        }
        dark {
            removed #4d2e1a  added #1b3a58  changed #2d2b3a  filler #2a2a2a
            word1 #9a5420  word2 #2a6cab  current #41375e  currentBar #b39ddb
            hit #6e5f00  hitCurrent #a86d00
            mapRemoved #e08a40  mapAdded #4a9ae0  mapChanged #a094d8  mapView #b0b0b0
            mapBand #3c3c3c  moved #17433a  movedWord #237a64  movedBar #3cc0a0
            merge:conflict #5c2e20  merge:left #1b3a58  merge:right #15463b
            merge:both #3b2f52  merge:edited #5a4c12  merge:filler #2a2a2a
            merge:current #7d3a22  merge:word #a5552e
            mergeBar #ff9060  mergeMapCurrent #ff7040  mergeMapConflict #d0603a
            mergeMapLeft #4a9ae0  mergeMapRight #3cc0a0  mergeMapEdited #e0c040
            text #1e1f22  textForeground #dcdcdc  gutter #2a2b2e  gutterForeground #8c8c8c
            gutterCurrent #ffffff  select #3d5a80  space #6a6a6a  notice #4d4420
            window #2d2e31  windowForeground #dcdcdc
        }
    }
    # The theme in use, its colours, and the ttk theme and window colour of the start.
    variable name light
    variable colours {}
    variable startTheme {}
    # The size of the text in points at zoom 0 (the fixed font's), and the zoom's bounds.
    variable baseSize 10
    variable smallest 6
    variable largest 48
    # The window at 96 pixels per inch (tk scaling 4/3), the scaling it is given for, and
    # the share of the screen it takes at most.
    variable windowSize {1200 720}
    variable referenceScaling [expr {96.0 / 72}]
    variable screenShare 0.95
}

# Returns a size of n pixels at 96 pixels per inch, scaled to this screen.
proc ::morvane::view::theme::Pixels {n} {
    variable referenceScaling
    expr {max(1, round($n * [tk scaling] / $referenceScaling))}
}

# Returns the geometry (WxH) the window opens with: the remembered one (a dict value, or "")
# or else the default one scaled to the screen, and in either case no larger than the screen.
proc ::morvane::view::theme::WindowGeometry {remembered} {
    variable windowSize
    variable screenShare
    if {[regexp {^(\d+)x(\d+)$} $remembered -> width height]} {
        lassign [list $width $height] width height
    } else {
        lassign [lmap size $windowSize {Pixels $size}] width height
    }
    set width [expr {min($width, int([winfo screenwidth .] * $screenShare))}]
    set height [expr {min($height, int([winfo screenheight .] * $screenShare) - [Pixels 40])}]
    return ${width}x$height
}

# Creates the fonts of the texts: MorvaneText, the fixed font at the size of the zoom (in
# points, 0 the fixed font's own size), and MorvaneTextBold for headings of the panes.
proc ::morvane::view::theme::MakeFonts {zoom} {
    variable baseSize
    set size [font configure TkFixedFont -size]
    if {$size > 0} {
        set baseSize $size
    } else {
        # A size in pixels: the same in points on this screen.
        set baseSize [expr {max(6, round(-$size / [tk scaling]))}]
    }
    if {"MorvaneText" ni [font names]} {
        font create MorvaneText {*}[font configure TkFixedFont]
    }
    Zoom $zoom
}

# Sets the text size to the base size plus zoom points, within the bounds; returns the zoom.
proc ::morvane::view::theme::Zoom {zoom} {
    variable baseSize
    variable smallest
    variable largest
    set size [expr {min($largest, max($smallest, $baseSize + $zoom))}]
    font configure MorvaneText -size $size
    return [expr {$size - $baseSize}]
}

# Makes the text larger (step 1), smaller (-1) or of its normal size (0), and remembers it.
proc ::morvane::view::theme::ZoomStep {step} {
    variable baseSize
    set zoom [expr {$step == 0 ? 0 : [font configure MorvaneText -size] - $baseSize + $step}]
    set zoom [Zoom $zoom]
    ::morvane::view::settings::Set zoom $zoom
    ::morvane::view::SetStatus "Text size [font configure MorvaneText -size] points."
    after idle ::morvane::view::theme::Refit
}

# After a change of the text size: the rows of wrapped lines and the maps follow.
proc ::morvane::view::theme::Refit {} {
    if {[winfo exists .panes] && $::morvane::view::flag(wrap)} {
        ::morvane::view::panes::ScheduleWrapAlignment
    }
    if {[winfo exists .merge.map]} {
        ::morvane::view::merge::DrawMap
    }
}

# Returns the colour name of the theme in use.
proc ::morvane::view::theme::Colour {name} {
    variable colours
    dict get $colours $name
}

# Takes the theme name (light or dark) into use: its colours for the parts built from now on,
# and every part already built coloured again.
proc ::morvane::view::theme::Use {theme} {
    variable palettes
    variable name
    variable colours
    variable startTheme
    if {![dict exists $palettes $theme]} {
        set theme light
    }
    set name $theme
    set colours [dict get $palettes $theme]
    set ::morvane::view::flag(dark) [expr {$theme eq "dark"}]
    set tints {}
    set merge {}
    dict for {key value} $colours {
        if {[string match merge:* $key]} {
            dict set merge [string range $key 6 end] $value
        } else {
            dict set tints $key $value
        }
    }
    set ::morvane::view::panes::tints $tints
    set ::morvane::view::merge::colours $merge
    if {$startTheme eq ""} {
        set startTheme [ttk::style theme use]
        # A light start keeps the desktop's look; only a switch sets the widget colours.
        if {$theme eq "light"} {
            ScaleStyles
            return
        }
    }
    ColourWidgets
}

# Sizes the ttk theme in use draws in fixed pixels under Tk 8.6 (Tk 9 scales them itself),
# scaled to the screen: the check boxes' and radio buttons' indicators (10 pixels at 96 per
# inch, both themes' own size, with their margins), the folder tree's rows, as tall as the text of a folder's
# row and a margin, its indent and open/close arrows (Tk's 20 and 12 pixels), and the scroll
# bars (12 pixels wide).
proc ::morvane::view::theme::ScaleStyles {} {
    if {[package vsatisfies [package provide Tk] 9-]} {
        return
    }
    foreach style {TCheckbutton TRadiobutton} {
        ttk::style configure $style -indicatordiameter [Pixels 10] \
            -indicatorsize [Pixels 10] -indicatormargin [lmap n {0 2 4 2} {Pixels $n}] \
            -padding [Pixels 2]
    }
    set linespace [tcl::mathfunc::max {*}[lmap font {TkDefaultFont TkHeadingFont} {
        font metrics $font -linespace
    }]]
    ttk::style configure Treeview -rowheight [expr {$linespace + [Pixels 4]}] \
        -indent [Pixels 20]
    ttk::style configure Item -indicatorsize [Pixels 12]
    ttk::style configure TScrollbar -width [Pixels 12] -arrowsize [Pixels 12]
}

# Colours the window's widgets in the theme in use: ttk's and Tk's own, then the panes.
proc ::morvane::view::theme::ColourWidgets {} {
    variable name
    variable startTheme
    variable colours
    if {$name eq "dark"} {
        set window [dict get $colours window]
        set foreground [dict get $colours windowForeground]
        ttk::style theme use clam
        ttk::style configure . -background $window -foreground $foreground \
            -fieldbackground [dict get $colours text] -bordercolor #1a1a1a \
            -lightcolor #3a3b3e -darkcolor #202124 -troughcolor #242528 \
            -selectbackground [dict get $colours select] -selectforeground $foreground \
            -insertcolor $foreground
        ttk::style map . -background [list active #3a3b3e disabled $window] \
            -foreground [list disabled #7a7a7a]
        tk_setPalette background $window foreground $foreground \
            selectBackground [dict get $colours select] selectForeground $foreground
        ttk::style configure Treeview -background [dict get $colours text] \
            -fieldbackground [dict get $colours text] -foreground $foreground
    } else {
        ttk::style theme use $startTheme
        tk_setPalette background #d9d9d9 foreground #000000 selectBackground #c3c3c3 \
            selectForeground #000000
    }
    ScaleStyles
    ttk::style configure Notice.TFrame -background [dict get $colours notice]
    ttk::style configure Notice.TLabel -background [dict get $colours notice]
    if {[winfo exists .panes]} {
        ::morvane::view::panes::Colour
    }
    if {[winfo exists .folders.tree]} {
        ::morvane::view::folders::Colour
    }
    if {[winfo exists .merge]} {
        ::morvane::view::merge::Colour
    }
    if {[winfo exists .binary.text]} {
        .binary.text configure -background [ttk::style lookup TFrame -background] \
            -foreground [ttk::style lookup TLabel -foreground]
    }
}

# Switches between the light and the dark theme, as flag(dark) says, and remembers it.
proc ::morvane::view::theme::Switch {} {
    set theme [expr {$::morvane::view::flag(dark) ? "dark" : "light"}]
    Use $theme
    ColourWidgets
    ::morvane::view::settings::Set theme $theme
}

# Colours a text widget of a pane: its background, text, cursor and selection.
proc ::morvane::view::theme::ColourText {widget} {
    variable colours
    $widget configure -background [dict get $colours text] \
        -foreground [dict get $colours textForeground] \
        -insertbackground [dict get $colours textForeground] \
        -selectbackground [dict get $colours select] \
        -selectforeground [dict get $colours textForeground] \
        -inactiveselectbackground [dict get $colours select]
    $widget tag configure space -background [dict get $colours space] -bgstipple gray25
}

# Colours a gutter of line numbers.
proc ::morvane::view::theme::ColourGutter {widget} {
    variable colours
    $widget configure -background [dict get $colours gutter] \
        -foreground [dict get $colours gutterForeground] \
        -selectbackground [dict get $colours gutter] \
        -inactiveselectbackground [dict get $colours gutter]
}

# Marks the runs of spaces and tabs of the text widgets while flag(spaces) is on, and takes
# the marks away when it is off.
proc ::morvane::view::theme::MarkSpaces {widgets} {
    foreach widget $widgets {
        if {![winfo exists $widget]} {
            continue
        }
        $widget tag remove space 1.0 end
        if {!$::morvane::view::flag(spaces)} {
            continue
        }
        set ranges {}
        foreach start [$widget search -all -regexp -count lengths {[ \t]+} 1.0 end] \
                length $lengths {
            lappend ranges $start "$start + $length chars"
        }
        if {[llength $ranges]} {
            $widget tag add space {*}$ranges
        }
        # Below the changed words, hits and the selection, which stay whole.
        $widget tag raise space
        foreach tag {word currentOpen hit hitCurrent sel} {
            catch {$widget tag raise $tag space}
        }
    }
}

# Shows or hides the white space of whatever the window shows.
proc ::morvane::view::theme::ShowSpaces {} {
    MarkSpaces {.panes.text1 .panes.text2 .merge.side1 .merge.result .merge.side2 .merge.base}
}

# Lays out the parts of the bar (its children, in the order they were made) from left to
# right, in as many rows as its width needs, so that no button is cut off in a narrow window
# or on a small screen with large text; separators take the height of their row.
proc ::morvane::view::theme::FlowBar {bar} {
    bind $bar <Configure> [list ::morvane::view::theme::Flow $bar]
    Flow $bar
}

# Places the parts of bar for its present width; the bar's height follows the rows.
proc ::morvane::view::theme::Flow {bar} {
    set width [winfo width $bar]
    if {$width <= 1} {
        set width [winfo reqwidth .]
    }
    set pad [Pixels 4]
    set rows {}
    set row {}
    set x [Pixels 6]
    foreach child [winfo children $bar] {
        set childWidth [winfo reqwidth $child]
        if {[llength $row] && $x + $childWidth > $width - $pad} {
            lappend rows $row
            set row {}
            set x [Pixels 6]
        }
        lappend row $child $x
        set x [expr {$x + $childWidth + ([winfo class $child] eq "TSeparator" ? 3 : 1) * $pad}]
    }
    lappend rows $row
    set y $pad
    foreach row $rows {
        set height 0
        foreach {child x} $row {
            if {[winfo class $child] ne "TSeparator"} {
                set height [expr {max($height, [winfo reqheight $child])}]
            }
        }
        foreach {child x} $row {
            if {[winfo class $child] eq "TSeparator"} {
                place $child -x [expr {$x + $pad}] -y $y -height $height
            } else {
                place $child -x $x -y [expr {$y + ($height - [winfo reqheight $child]) / 2}]
            }
        }
        incr y [expr {$height + $pad}]
    }
    if {[$bar cget -height] != $y} {
        $bar configure -height $y
    }
}
