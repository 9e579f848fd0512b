#pragma once
// Keeps the standard streams from harming the window. Closed descriptors 0 to 2 are opened on
// /dev/null, so the X connection or the log never takes their number and receives console text;
// a reader of standard output that went away ends no write with SIGPIPE, nor does a file past
// the size limit (ulimit -f) with SIGXFSZ: the write fails and is reported; a pipe or a terminal on
// standard output or standard error is written without blocking, so a reader that stops reading
// or a terminal whose output is stopped (Ctrl-S) costs console text (dropped while it cannot be
// taken), never the GUI thread or the worker. Called first thing in main.
void guard_standard_streams();
