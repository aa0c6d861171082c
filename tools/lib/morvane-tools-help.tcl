# morvane-tools-help.tcl: the part of the tool library (morvane-tools.tcl) that makes a
# tool's --help text and its bash completion from its option table. The first call of one of
# its commands sources it (see ::morvane::tools::declarePart).

# Returns the option lines of a --help text made from table: the forms from the second column
# (the sixth when a row starts with a long option and gnuIndent is set, to line up with the
# long options after "-x, "), the help from column on, or on the lines below when the forms
# reach it. A line break in the help breaks the line; a backslash at the end of a line of the
# table, as always in Tcl, joins it to the next one.
proc ::morvane::tools::optionHelp {table column {gnuIndent 0}} {
    variable helpWidth
    set lines {}
    foreach row $table {
        if {[llength $row] != 3} {
            lappend lines [lindex $row 0]
            continue
        }
        lassign $row forms help
        set indent "  "
        if {$gnuIndent && [regexp {^--[A-Za-z]} [lindex $forms 0]]} {
            set indent "      "
        }
        set left {}
        set line $indent
        foreach form $forms {
            set piece $form
            if {$form ne [lindex $forms end]} {
                append piece ,
            }
            if {$line ne $indent && [string length "$line $piece"] > $helpWidth} {
                lappend left [string trimright $line]
                set line "  "
            }
            if {$line ni [list $indent "  "]} {
                append line " "
            }
            append line $piece
        }
        lappend left $line
        set pad [string repeat " " $column]
        set helpLines [split [string trim $help] \n]
        if {[llength $left] == 1 && [string length $line] < $column} {
            set first [format %-*s%s $column $line [lindex $helpLines 0]]
            lappend lines $first
            set helpLines [lrange $helpLines 1 end]
        } else {
            lappend lines {*}$left
        }
        foreach helpLine $helpLines {
            lappend lines $pad[string trimleft $helpLine]
        }
    }
    return [join $lines \n]
}

# Returns a bash script that completes the option words of the tool named tool from its table,
# and file names elsewhere and as the value of an option that takes one. The values of the
# options in choices (a dict: option word to its value words) complete from those, given as
# a word of their own or after "=" (which bash may or may not split off as a word).
proc ::morvane::tools::bashCompletion {tool table {choices {}}} {
    set function _[string map {- _} $tool]
    set all {}
    set valued {}
    set kinds [dict create]
    foreach entry [optionWords $table] {
        lassign $entry word kind
        lappend all $word
        dict set kinds $word $kind
        if {$kind eq "value" && ![dict exists $choices $word]} {
            lappend valued $word =$word
        }
    }
    # A value after "=" is matched as =WORD; an optional one is never a word of its own.
    set cases ""
    dict for {word values} $choices {
        set patterns =$word
        if {[dict get $kinds $word] eq "value"} {
            set patterns "$word|=$word"
        }
        append cases "        $patterns)" \
            " COMPREPLY=(\$(compgen -W '$values' -- \"\$cur\")); return ;;\n"
    }
    if {[llength $valued]} {
        append cases "        [join $valued |])" \
            " COMPREPLY=(\$(compgen -f -- \"\$cur\")); return ;;\n"
    }
    string map [list @FUNCTION@ $function @TOOL@ $tool @OPTIONS@ [join [lsort -unique $all]] \
            @CASES@ $cases] {# bash completion for @TOOL@, made from its option table.
@FUNCTION@()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev= option
    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}
    if [[ $cur == = ]]; then
        option==$prev cur=
    elif [[ $prev == = ]] && (( COMP_CWORD > 1 )); then
        option==${COMP_WORDS[COMP_CWORD-2]}
    elif [[ $cur == --*=* ]]; then
        option==${cur%%=*} cur=${cur#*=}
    else
        option=$prev
    fi
    case $option in
@CASES@    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '@OPTIONS@' -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -o bashdefault -F @FUNCTION@ @TOOL@
}
}
