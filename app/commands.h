#pragma once
// The buttons' commands and the live sample. Each takes the monitor it works on, whose model,
// counter table, counter file and interface identity it uses, or the namespaces and interfaces
// its options chose (MonitorApp::watch).
#include "app/monitor.h"

// Refresh: a new baseline reading and live watching on, or "not available" and watching off.
void refresh(MonitorApp& app);
// Stop: watching off, the run's figures printed and shown.
void stop(MonitorApp& app);
// Show example data: the synthetic sequence in place of live data.
void show_example(MonitorApp& app);
// One live sample without its repaint: read, advance the model, print, status, rebuild.
void update_live_sample(MonitorApp& app);
// The same, then the repaint.
void take_live_sample(MonitorApp& app);
// What a rebuild does with the views the user set: a live sample keeps the table's selection
// (the selected interface followed by name) and scroll and the graph's view; the commands start
// again from the table's first row and the graph's full, following view.
enum class TableView : bool { reset, keep };
// The graph, table and summary refilled from the model.
void rebuild_views(MonitorApp& app, TableView view = TableView::reset);
