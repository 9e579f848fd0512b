/*
 * Turns each sample's alert events into outside effects. alert_on_sample advances the tracker
 * first, since the notices and the attention request are then derived from the tracker's new
 * state, while programs are started from the events. Notices are remembered by interface name, so
 * later samples can update or close them.
 */
#include "app/alerting.h"

#include "app/sample_schedule.h"
#include "app/wm_properties.h"

#include <algorithm>
#include <set>

namespace {

constexpr int reap_interval_ms = 1000;  // while programs run and nothing else wakes the loop
constexpr int exit_close_wait_ms = 500; // for the notifications' close at the end of the run

// Shows, updates or closes the interface's notification as its alerts stand.
void update_notice(Alerting& a, const std::string& name, bool changed, int64_t now_ns) {
    auto shown = a.notices.find(name);
    if (!interface_alerting(a.tracker, name)) {
        if (shown == a.notices.end()) return;
        post_notification(*a.notifier, {name, "", "", true});
        a.notices.erase(shown);
        return;
    }
    AlertNotice notice = alert_notice(a.tracker, name);
    // A raise or clear is posted at once; a mere rate change waits. With a post at 0 s, a new rate
    // at 2 s is held back and the rate current at 5 s or later is shown.
    if (shown != a.notices.end() && !changed &&
        (notice.body == shown->second.body || now_ns - shown->second.posted_ns < notice_update_ns))
        return;
    a.notices[name] = {notice.body, now_ns};
    post_notification(*a.notifier, {name, std::move(notice.summary), notice.body, false});
}

void set_attention(Alerting& a, const MonitorApp& app, bool asking) {
    if (a.asking == asking) return;
    a.asking = asking;
    ask_for_attention(app.display, app.window, asking);
}

} // namespace

Alerting* start_alerting(const AlertOptions& options) {
    Alerting* a = new Alerting; // process lifetime (docs/ARCHITECTURE.md)
    a->options = options;
    a->commands.program = options.program;
    a->notifier = start_notifier();
    return a;
}

void alert_on_sample(Alerting& a, const MonitorApp& app, const std::vector<RateRow>& rows,
                     double seconds) {
    std::vector<AlertEvent> events = advance_alerts(a.tracker, a.options, rows, seconds);
    // Done before the early return, so finished programs are collected on quiet samples too.
    reap_alert_commands(a.commands);
    if (events.empty() && !any_alert_raised(a.tracker) && a.notices.empty()) return;
    if (!a.commands.program.empty())
        for (const AlertEvent& event : events) run_alert_command(a.commands, event);
    // A set, so errors and drops raised together on one interface give one update.
    std::set<std::string> changed;
    for (const AlertEvent& event : events) changed.insert(event.name);
    int64_t now = monotonic_now_ns();
    for (const AlertTrack& track : a.tracker.tracks)
        if (track.raised && !changed.contains(track.name)) update_notice(a, track.name, false, now);
    for (const std::string& name : changed) update_notice(a, name, true, now);
    bool raised = std::any_of(events.begin(), events.end(), [](auto& e) { return e.raised; });
    if (raised && !a.focused) set_attention(a, app, true);
    if (!any_alert_raised(a.tracker)) set_attention(a, app, false);
}

void alert_focus_changed(Alerting& a, const MonitorApp& app, bool focused) {
    // Losing the focus does not renew the request; that takes another raise while unfocused.
    a.focused = focused;
    if (focused) set_attention(a, app, false);
}

int alert_wait_limit_ms(const Alerting& a) {
    return a.commands.running.empty() ? -1 : reap_interval_ms;
}

void end_alerting(Alerting& a) {
    // The wait is spent only when a notification is still shown.
    if (!a.notices.empty()) close_all_notifications(*a.notifier, exit_close_wait_ms);
    report_skipped_commands(a.commands);
}
