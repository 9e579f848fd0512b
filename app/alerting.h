#pragma once
// What a raised or cleared alert does outside the model: the --on-alert program, the desktop
// notification and the window's request for attention. Only with --alert.
#include "app/alert_command.h"
#include "app/alerts.h"
#include "app/monitor.h"
#include "app/notify.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr int64_t notice_update_ns = 5'000'000'000; // a changed rate updates a notice this often

struct Alerting {
    AlertOptions options;
    AlertTracker tracker;
    AlertCommands commands;
    Notifier* notifier = nullptr;
    struct Notice {
        std::string body;
        int64_t posted_ns = 0;
    };
    std::map<std::string, Notice> notices; // the interfaces whose notification is shown
    bool focused = false;                  // the window has the keyboard focus
    bool asking = false;                   // the window asks for attention
};

// The alerting of the run, with its notifier started (process lifetime).
Alerting* start_alerting(const AlertOptions& options);

// One live sample's rows, whose rates cover `seconds`: alerts raised and cleared, and what
// follows from them.
void alert_on_sample(Alerting& alerting, const MonitorApp& app, const std::vector<RateRow>& rows,
                     double seconds);
// The window got or lost the keyboard focus: getting it answers the request for attention.
void alert_focus_changed(Alerting& alerting, const MonitorApp& app, bool focused);
// The longest the event loop may wait (ms, -1 for ever): programs that end must be reaped.
int alert_wait_limit_ms(const Alerting& alerting);
// The end of the run: notifications closed (briefly waited for) and the skipped programs told.
void end_alerting(Alerting& alerting);
