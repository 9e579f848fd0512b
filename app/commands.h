#pragma once
// The buttons' commands and the live sample. Each takes what it works on: the monitor, the rate
// model, the counter reader and the file it reads. The no-argument faces (the buttons' commands
// and the driver's calls) pass the process's own.
#include "app/counters.h"
#include "app/monitor.h"
#include "app/rate_model.h"

struct NamespaceWatch;

// Refresh: a new baseline reading and live watching on, or "not available" and watching off.
// With `identity`, the kernel's counter file gives its interfaces' indexes (read_counters).
void refresh(MonitorApp& app, RateModel& model, CounterTable& counters, const char* path,
             InterfaceIdentity* identity = nullptr);
// Stop: watching off, the run's figures printed and shown.
void stop(MonitorApp& app, RateModel& model);
// Show example data: the synthetic sequence in place of live data.
void show_example(MonitorApp& app, RateModel& model);
// One live sample without its repaint: read, advance the model, print, status, rebuild.
void update_live_sample(MonitorApp& app, RateModel& model, CounterTable& counters, const char* path,
                        InterfaceIdentity* identity = nullptr);
// The same, then the repaint.
void take_live_sample(MonitorApp& app, RateModel& model, CounterTable& counters, const char* path,
                      InterfaceIdentity* identity = nullptr);
// The graph, table and summary refilled from the model.
void rebuild_views(MonitorApp& app, const RateModel& model);

// The same three for the namespaces and interfaces the program's own options chose.
void refresh_watched(MonitorApp& app, RateModel& model, NamespaceWatch& watch);
void update_watched_sample(MonitorApp& app, RateModel& model, NamespaceWatch& watch);
void take_watched_sample(MonitorApp& app, RateModel& model, NamespaceWatch& watch);

// The reader of the live samples and of Refresh, with the memory of its last reading.
CounterTable& counter_table();
// The interface indexes of the live samples and of Refresh.
InterfaceIdentity& counter_identity();
// What the program's own options chose to watch; none when it watches its own counter file as
// it always did (set once at start-up).
NamespaceWatch*& namespace_watch();

void cmd_refresh();
void cmd_stop();
void cmd_example();
// One live sample, then the repaint.
void take_live_sample();
void update_live_sample();
void rebuild_views();
