// The toolkit's own command-line options, as the toolkit takes them out of the
// program's arguments when the framework starts (StartFramework). The program
// reads its command line before that, for the requests that must not start the
// toolkit at all (help, version, --explain), and uses this to step over the
// toolkit's options and their values instead of taking them for its own or for
// unknown ones.
//
// Each option is written with one dash or two ("-style", "--style"). The
// options with a value take the next argument as it ("-style fusion"), or,
// for a few, "=value" in the same argument ("-style=fusion"). The options of
// the X11 display ("-display :0", "-name", "-title", "-geometry", "-visual",
// "-nograb", "-dograb") are among them: the toolkit takes those only while it
// runs on an X11 display, and without one they stay in the arguments, where
// the program ignores them.
#pragma once

// How many arguments, from argv[index] on, make one toolkit option: 0 when
// argv[index] is none, 1 for an option alone (or with "=value"), 2 for an option
// followed by its value. An option whose value would be the next argument but
// is the last one counts 1. argv holds argc entries; index lies inside it.
int ToolkitOptionLength(int argc, char* const* argv, int index);
