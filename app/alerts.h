#pragma once
// Alerts on fault rates: the options that ask for them, and the rule that raises and clears
// one alert per interface and kind from the rows of each live sample. No display needed.
#include "app/rate_row.h"

#include <string>
#include <vector>

constexpr double default_alert_seconds = 3;

// What --alert, --alert-for, --alert-drops and --on-alert asked for.
struct AlertOptions {
    bool enabled = false;                   // --alert given
    double rate = 0;                        // faults per second that count as a fault
    double seconds = default_alert_seconds; // how long the rate must stay at or above (below)
    bool drops = false;                     // drops alert too
    std::string program;                    // run on every raise and clear; empty: none
};

// The application option names the common parser lets through.
const std::vector<std::string>& alert_option_names();

// Reads the alert options among the application arguments; false with the message for the
// parser's error report when one is wrong.
bool parse_alert_options(const std::vector<std::string>& args, AlertOptions& options,
                         std::string& error);

enum class AlertKind { errors, drops };
const char* alert_kind_name(AlertKind kind); // "errors" or "drops"

// The rate of the row that counts for the kind: rx + tx errors, or rx + tx drops.
double alert_rate(const RateRow& row, AlertKind kind);

// One interface and kind, followed from sample to sample.
struct AlertTrack {
    std::string name;
    AlertKind kind = AlertKind::errors;
    bool raised = false;
    double rate = 0;           // of the last sample
    double run_seconds = 0;    // at or above the threshold (raised: below) without a break
    double raised_seconds = 0; // since the rate first reached the threshold; 0 while not raised
};

// A raise or a clear, as the commands and notifications are told of it.
struct AlertEvent {
    std::string name;
    AlertKind kind;
    double rate;
    bool raised; // false: cleared
};

struct AlertTracker {
    std::vector<AlertTrack> tracks; // the interfaces of the last sample, in its row order
    std::size_t raised = 0;         // of the tracks
    // Working memory kept from sample to sample.
    std::vector<AlertTrack> next;
    std::vector<bool> taken;
};

// Advances every track by one sample whose rates cover `seconds` (1 on schedule, the elapsed
// time of a late one) and gives the raises and clears it caused. An interface missing from the
// rows is gone: a raised alert on it clears.
std::vector<AlertEvent> advance_alerts(AlertTracker& tracker, const AlertOptions& options,
                                       const std::vector<RateRow>& rows, double seconds);

bool any_alert_raised(const AlertTracker& tracker);
bool interface_alerting(const AlertTracker& tracker, const std::string& name);

// The status line while an alert is raised, e.g. "alert: eth0 12.0 errors/s for 3 s"; empty
// while none is.
std::string alert_status_text(const AlertTracker& tracker);

// Outside text made safe for a notification: invalid UTF-8 and control characters become
// U+FFFD (the bus refuses invalid UTF-8; markup parsers stop at control characters).
std::string readable_text(const std::string& text);
// The text with &, < and > written as markup entities.
std::string markup_escape(const std::string& text);

// An interface's notification while alerts on it are raised: the summary names it (plain
// text); the body gives each raised kind's rate, e.g. "eth0: 12.0 errors/s" (markup).
struct AlertNotice {
    std::string summary;
    std::string body;
};
AlertNotice alert_notice(const AlertTracker& tracker, const std::string& name);
