# Takes the screenshots of morvane-view that the README shows (docs/morvane-view*.png), each on
# a private X server (Xvfb) of its own, from inputs it writes itself, with the viewer of a
# build folder; needs Xvfb and ImageMagick's import.
#   tclsh docs/view-screenshots.tcl BUILD_DIR [NAME...]
# Each shot runs the viewer in a process of its own, with a home of its own (no setting of the
# user's is read), drives it by the same events a user's keys give, and saves the window.
lassign $argv buildDir
set only [lrange $argv 1 end]
set buildDir [file normalize $buildDir]
set docs [file dirname [file normalize [info script]]]
set examples [file join [file dirname $docs] examples]
set work [file join [pwd] view-screenshots.tmp]
file delete -force $work
file mkdir $work

proc WriteFile {path text} {
    file mkdir [file dirname $path]
    set channel [open $path wb]
    puts -nonewline $channel $text
    close $channel
}

proc ReadFile {path} {
    set channel [open $path rb]
    set text [read $channel]
    close $channel
    return $text
}

# The inputs: the examples' pair; a merge of them, ours with edits of its own; a function moved
# and renamed; two binary files; two small trees of files.
set old [ReadFile [file join $examples old.txt]]
set new [ReadFile [file join $examples new.txt]]
WriteFile $work/examples/old.txt $old
WriteFile $work/examples/new.txt $new
WriteFile $work/merge/base.tcl $old
WriteFile $work/merge/ours.tcl [string map [list "threshold 5" "threshold 10" \
    {$name left} {$name remaining}] $old]
WriteFile $work/merge/theirs.tcl $new
set parseLine {/* Reads one "key = value" line into key and value. */
static int parse_line(const char *line, char *key, char *value)
{
    const char *equals = strchr(line, '=');
    if (equals == NULL)
        return -1;
    sscanf(line, "%63[^ =]", key);
    strcpy(value, equals + 1);
    return 0;
}

}
set config {struct config {
    char name[64];
    int verbose;
};

static void config_init(struct config *config)
{
    memset(config, 0, sizeof *config);
    strcpy(config->name, "default");
}

}
set load {int config_load(struct config *config, FILE *in)
{
    char line[256], key[64], value[192];
    config_init(config);
    while (fgets(line, sizeof line, in)) {
        if (parse_line(line, key, value) != 0)
            continue;
        if (strcmp(key, "name") == 0)
            strcpy(config->name, value);
        else if (strcmp(key, "verbose") == 0)
            config->verbose = atoi(value);
    }
    return 0;
}
}
set includes "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n\n"
WriteFile $work/moves/config-old.c $includes$parseLine$config$load
WriteFile $work/moves/config-new.c $includes$config[string map {parse_ split_ line, text,
    (line (text} $parseLine][string map {parse_line split_line} $load]
set bytes [string repeat "\x7fELF\x02\x01\x01\0" 512]
WriteFile $work/binary/tool-1.0 $bytes
WriteFile $work/binary/tool-1.1 [string replace $bytes 1200 1203 "\x10\x20\x30\x40"]
foreach {path left right} {
    README.md "# Tool\n" "# Tool\n\nUsage: tool FILE\n"
    doc/guide.md "Start here.\n" "Start here, then read on.\n"
    doc/old.txt "gone\n" -
    logo.png "\x89PNG\0one" "\x89PNG\0two"
    src/main.c "int main(void) { return 0; }\n" "int main(void) { return 1; }\n"
    src/util/extra.h - "#define EXTRA 1\n"
    src/util/strings.c "/* strings */\n" "/* strings, sorted */\n"
    LICENSE "same\n" "same\n"
} {
    foreach side {left right} {
        if {[set $side] ne "-"} {
            WriteFile [file join $work folders $side $path] [set $side]
        }
    }
}

# Each shot: its name, the screen (WxHxDEPTH) and dots per inch, the viewer's arguments
# (relative to the work folder), and a script run in the viewer once its window is up.
set shots {
    morvane-view 1280x800x24 96 {examples/old.txt examples/new.txt} {}
    morvane-view-dark 1280x800x24 96 {examples/old.txt examples/new.txt} {
        .menubar.view invoke "Dark theme"
    }
    morvane-view-folded 1280x800x24 96 {examples/old.txt examples/new.txt} {
        event generate .panes.text1 <F7>
    }
    morvane-view-moves 1280x960x24 96 {moves/config-old.c moves/config-new.c} {
        wm geometry . 1200x840
        update
        .panes.text1 mark set insert 6.0
        event generate .panes.text1 <Control-m>
        update
        ::morvane::view::panes::ScrollAll moveto 0
    }
    morvane-view-binary 1280x800x24 96 {binary/tool-1.0 binary/tool-1.1} {
        wm geometry . 1000x360
    }
    morvane-view-folders 1280x800x24 96 {folders/left folders/right} {
        wm geometry . 1000x420
    }
    morvane-view-merge 1280x800x24 96 {--merge merge/base.tcl merge/ours.tcl merge/theirs.tcl
            -o merge/merged.tcl} {
        event generate .merge.result <Control-Key-1>
        update
        event generate .merge.result <Control-Down>
    }
    morvane-view-192dpi 2560x1600x24 192 {--merge merge/base.tcl merge/ours.tcl
            merge/theirs.tcl -o merge/merged.tcl} {
        event generate .merge.result <Control-Key-1>
        update
        event generate .merge.result <Control-Down>
    }
}

# The viewer's process: Tk, the viewer without its main block, the window, the script, and
# the window saved by import, its menu bar included (without a window manager the window
# stands at the screen's top left corner, its menu bar above it).
set driver [file join $work driver.tcl]
WriteFile $driver {
    lassign $argv viewer arguments script output
    package require Tk
    source $viewer
    set status [::morvane::view::Main $arguments]
    if {$status ne "open"} {
        puts stderr "the viewer did not open: $status"
        exit 1
    }
    update
    eval $script
    update
    # The idle redraws (the change map, the moved blocks' bands) before the picture.
    after 500 {
        update
        set size [winfo width .]x[expr {[winfo rooty .] + [winfo height .]}]
        exec import -window root -crop $size+0+0 +repage $output
        exit 0
    }
}

# Starts Xvfb on a display it picks itself; returns its channel.
proc StartXServer {size dpi} {
    set channel [open "|Xvfb -displayfd 1 -screen 0 $size -dpi $dpi -nolisten tcp 2>@1" r]
    while {[gets $channel line] >= 0} {
        if {[string is digit -strict $line]} {
            set ::env(DISPLAY) :$line
            return $channel
        }
    }
    error "Xvfb did not start"
}

set ::env(HOME) [file join $work home]
set ::env(XDG_CONFIG_HOME) [file join $work home config]
cd $work
foreach {name size dpi arguments script} $shots {
    if {[llength $only] && $name ni $only} {
        continue
    }
    file delete -force [file join $work home]
    set server [StartXServer $size $dpi]
    try {
        exec [info nameofexecutable] $driver [file join $buildDir morvane-view] $arguments \
            $script [file join $docs $name.png] >@ stdout 2>@ stderr
    } finally {
        catch {exec kill [pid $server]}
        catch {close $server}
    }
    puts "$name.png"
}
cd [file dirname $work]
file delete -force $work
