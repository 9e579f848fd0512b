#pragma once
// Keeps the standard streams from harming the window. Closed descriptors 0 to 2 are opened on
// /dev/null, so the X connection or the log never takes their number and receives console text;
// a reader of standard output that went away ends no write with SIGPIPE; a pipe on standard
// output is written without blocking, so a reader that stops reading costs console reports
// (dropped while the pipe is full), never the GUI thread. Called first thing in main.
void guard_standard_streams();
