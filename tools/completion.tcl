# completion.tcl: writes the bash completion of each Morvane tool, made from the tool's own
# option table, so that it lists exactly the options of --help. The build runs it on its
# copies of the tools:
#   tclsh completion.tcl FOLDER TOOL...
# writes FOLDER/NAME for each TOOL script (NAME its file name, morvane-X, whose table is
# ::morvane::X::optionTable). The tools are sourced, not run: their main block runs only when
# the script is the program.

lassign $argv folder
file mkdir $folder
foreach script [lrange $argv 1 end] {
    set tool [file tail $script]
    uplevel #0 [list source $script]
    set namespace ::morvane::[string range $tool [string length morvane-] end]
    set text [::morvane::tools::bashCompletion $tool [set ${namespace}::optionTable] \
        [set ${namespace}::optionChoices]]
    set channel [open [file join $folder $tool] w]
    puts -nonewline $channel $text
    close $channel
}
