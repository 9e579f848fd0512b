#pragma once
// The buttons' commands, and the live sample with the refill of the views from the model.
void cmd_refresh();
void cmd_stop();
void cmd_example();

void take_live_sample();
void rebuild_views();
