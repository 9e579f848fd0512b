#pragma once
// The program driver: start-up, the window, the event loop and the full repaint.
int run_monitor(int argc, char** argv);
