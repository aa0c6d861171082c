# Shows what Morvane finds in the bundled example files.
#   tclsh examples/demo.tcl <build folder>
set ::auto_path [linsert $::auto_path 0 [file normalize [lindex $argv 0]]]
package require Morvane
puts "Morvane $Morvane::version"
