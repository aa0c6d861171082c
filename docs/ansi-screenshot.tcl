# Renders a file of text with ANSI colour sequences (SGR) in a Tk text widget, as a terminal
# with a light background shows it, and saves a screenshot of the window (ImageMagick's
# import; run under an X server, such as Xvfb).
#   wish docs/ansi-screenshot.tcl input.ansi output.png
package require Tk
lassign $argv input output
set channel [open $input rb]
set text [encoding convertfrom utf-8 [read $channel]]
close $channel

set colours {30 black 31 #b00000 32 #007000 33 #a07000 34 #0030c0 35 #a000a0 36 #007080 37 grey}
text .t -font {Courier 11} -background white -foreground black -borderwidth 0 \
    -highlightthickness 0 -padx 8 -pady 8 -wrap none
pack .t -fill both -expand 1

# The tag of the attributes: the text is drawn with one tag per distinct set.
proc tagOf {bold faint italic reverse fg bg} {
    set name t$bold$faint$italic$reverse-$fg-$bg
    if {$name ni [.t tag names]} {
        set weight [expr {$bold ? "bold" : "normal"}]
        set slant [expr {$italic ? "italic" : "roman"}]
        set foreground [expr {$fg eq "" ? "black" : $fg}]
        if {$faint} {set foreground #8c8c8c}
        set background [expr {$bg eq "" ? "white" : $bg}]
        if {$reverse} {lassign [list $background $foreground] foreground background}
        .t tag configure $name -font [list Courier 11 $weight $slant] \
            -foreground $foreground -background $background
    }
    return $name
}

set state {0 0 0 0 {} {}}
set width 0
foreach line [split [string trimright $text \n] \n] {
    set shown 0
    foreach {- piece codes} [regexp -all -inline {([^\033]*)(?:\033\[([0-9;]*)m|$)} $line] {
        if {$piece ne ""} {
            .t insert end $piece [tagOf {*}$state]
            incr shown [string length $piece]
        }
        if {$codes eq "" && ![string match *\033* $line]} continue
        lassign $state bold faint italic reverse fg bg
        foreach code [split [expr {$codes eq "" ? 0 : $codes}] \;] {
            switch -- $code {
                0 {lassign {0 0 0 0 {} {}} bold faint italic reverse fg bg}
                1 {set bold 1}
                2 {set faint 1}
                3 {set italic 1}
                7 {set reverse 1}
                27 {set reverse 0}
                41 {set bg #f0a0a0}
                default {
                    if {[dict exists $colours $code]} {set fg [dict get $colours $code]}
                }
            }
        }
        set state [list $bold $faint $italic $reverse $fg $bg]
    }
    .t insert end \n
    set width [expr {max($width, $shown)}]
}
.t configure -state disabled -width [expr {$width + 1}] -height [lindex [split [.t index end] .] 0]
update
after 300 {
    update
    exec import -window [winfo id .] $output
    exit
}
