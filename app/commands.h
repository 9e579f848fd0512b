#pragma once
// The buttons' commands, and the live sample with the refill of the views from the model.
void cmd_refresh();
void cmd_stop();
void cmd_example();

// One live sample: the model, the console table, the status line and the views; then the repaint.
void take_live_sample();
// The same sample without its repaint.
void update_live_sample();
void rebuild_views();
