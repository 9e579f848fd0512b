/*
 * Parses the alert options, decides from each sample's rates when alerts raise and clear, and
 * words the result for the status line and notifications. advance_alerts matches rows to the
 * tracks kept from the last sample and passes each rate to step_track, which holds the timing
 * rule. The text functions read the tracker afterwards, so they describe the sample last advanced.
 * tracker.raised must equal the number of raised tracks, because several functions return early on
 * it.
 */
#include "app/alerts.h"

#include "app/console_table.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr double span_slack_s = 1e-6;    // sums of sample spans that are meant to be equal
constexpr std::size_t listed_alerts = 3; // the status line names this many, then counts

// A number as --interval reads it (strtod, all of it), finite and above 0.
bool positive_number(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod leaves end at the terminator for empty text as well, hence the separate test. "5s"
    // stops at the 's', and "inf" or "nan" fail isfinite.
    return !text.empty() && *end == '\0' && std::isfinite(value) && value > 0;
}

// The text after "name=", when the argument is that option with a value.
bool value_of(const std::string& arg, const std::string& name, std::string& value) {
    // The '=' belongs to the match, so "--alert-for=3" is not taken for "--alert" with a value.
    if (!arg.starts_with(name + "=")) return false;
    value = arg.substr(name.size() + 1);
    return true;
}

// One alert option; false with the message when it is wrong.
bool read_option(const std::string& arg, AlertOptions& options, std::string& error,
                 std::string& needs_alert) {
    std::string value;
    if (arg == "--alert") {
        error = "--alert needs a rate (--alert=RATE)";
    } else if (value_of(arg, "--alert", value)) {
        if (!positive_number(value, options.rate))
            error = "invalid --alert '" + value + "' (must be a number > 0)";
        options.enabled = true;
    } else if (arg == "--alert-for") {
        error = "--alert-for needs seconds (--alert-for=SECONDS)";
    } else if (value_of(arg, "--alert-for", value)) {
        if (!positive_number(value, options.seconds))
            error = "invalid --alert-for '" + value + "' (must be a number of seconds > 0)";
        if (needs_alert.empty()) needs_alert = "--alert-for";
    } else if (arg == "--alert-drops") {
        options.drops = true;
        if (needs_alert.empty()) needs_alert = arg;
    } else if (arg == "--on-alert" || value_of(arg, "--on-alert", value)) {
        // The bare option and "--on-alert=" both leave value empty and get the same message.
        if (value.empty()) error = "--on-alert needs a program (--on-alert=PROGRAM)";
        options.program = value;
        if (needs_alert.empty()) needs_alert = "--on-alert";
    }
    // The error text doubles as the result, so it must be empty on entry. An argument that matches
    // no branch is accepted here without a message.
    return error.empty();
}

// The index of the interface's track of the kind not yet taken, or -1.
long find_track(const std::vector<AlertTrack>& tracks, const std::vector<bool>& taken,
                std::size_t& hint, const std::string& name, AlertKind kind) {
    auto matches = [&](std::size_t i) {
        return !taken[i] && tracks[i].kind == kind && tracks[i].name == name;
    };
    // The rows come in much the same order every sample: the next track is the likely one.
    if (hint < tracks.size() && matches(hint)) return static_cast<long>(hint++);
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (matches(i)) {
            // A hit moves the hint past itself, so after one interface is inserted or removed the
            // following rows match at the first try again. Taken tracks never match, which gives
            // repeated names separate tracks.
            hint = i + 1;
            return static_cast<long>(i);
        }
    return -1;
}

// One sample of one track; true when it raised or cleared the alert.
bool step_track(AlertTrack& track, const AlertOptions& options, double rate, double seconds) {
    track.rate = rate;
    bool faulting = rate >= options.rate;
    // Raised, the run counts the time below the threshold; otherwise the time at or above.
    track.run_seconds = faulting != track.raised ? track.run_seconds + seconds : 0;
    if (track.raised) track.raised_seconds += seconds;
    // The slack absorbs rounding: ten spans of 0.1 add up to slightly less than 1 and must still
    // satisfy a limit of 1 s.
    if (track.run_seconds + span_slack_s < options.seconds) return false;
    track.raised = !track.raised;
    // The time that led to the raise counts as alert time, so a limit of 3 s starts the display at
    // 3 s, not 0.
    track.raised_seconds = track.raised ? track.run_seconds : 0;
    track.run_seconds = 0;
    return true;
}

} // namespace

const std::vector<std::string>& alert_option_names() {
    static const std::vector<std::string> names{"--alert",      "--alert=",      "--alert-for",
                                                "--alert-for=", "--alert-drops", "--on-alert",
                                                "--on-alert="};
    return names;
}

bool parse_alert_options(const std::vector<std::string>& args, AlertOptions& options,
                         std::string& error) {
    std::string needs_alert; // the first option that means nothing without --alert
    for (const std::string& arg : args)
        if (!read_option(arg, options, error, needs_alert)) return false;
    // Checked after all arguments, so "--alert-drops --alert=5" is as good as the reverse order.
    if (!options.enabled && !needs_alert.empty()) {
        error = needs_alert + " needs --alert=RATE";
        return false;
    }
    return true;
}

const char* alert_kind_name(AlertKind kind) {
    return kind == AlertKind::errors ? "errors" : "drops";
}

double alert_rate(const RateRow& row, AlertKind kind) {
    return kind == AlertKind::errors ? row.rx_err_rate + row.tx_err_rate
                                     : row.rx_drop_rate + row.tx_drop_rate;
}

std::vector<AlertEvent> advance_alerts(AlertTracker& tracker, const AlertOptions& options,
                                       const std::vector<RateRow>& rows, double seconds) {
    std::vector<AlertEvent> events;
    const std::size_t kinds = options.drops ? 2 : 1;
    std::vector<AlertTrack>& tracks = tracker.tracks;
    // Most samples have the interfaces of the last one in its order: the tracks stay in place.
    bool in_place = tracks.size() == rows.size() * kinds;
    // With drops on, each row owns two neighbouring tracks, errors then drops: tracks 0 and 1
    // belong to row 0, tracks 2 and 3 to row 1. The rebuild below creates them in that order.
    for (std::size_t i = 0; in_place && i < tracks.size(); ++i)
        in_place = tracks[i].name == rows[i / kinds].name;
    if (in_place) {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            AlertTrack& track = tracks[i];
            double rate = alert_rate(rows[i / kinds], track.kind);
            if (!step_track(track, options, rate, seconds)) continue;
            events.push_back({track.name, track.kind, rate, track.raised});
            track.raised ? ++tracker.raised : --tracker.raised;
        }
        return events;
    }
    std::vector<AlertTrack>& next = tracker.next;
    next.clear();
    std::vector<bool>& taken = tracker.taken; // what is left untaken is gone
    taken.assign(tracker.tracks.size(), false);
    std::size_t hint = 0;
    for (const RateRow& row : rows)
        for (AlertKind kind : {AlertKind::errors, AlertKind::drops}) {
            if (kind == AlertKind::drops && !options.drops) continue;
            long old = find_track(tracker.tracks, taken, hint, row.name, kind);
            AlertTrack& track = next.emplace_back();
            if (old >= 0) {
                taken[static_cast<std::size_t>(old)] = true;
                // The old entry is moved from, so its name can no longer be relied on; the loop
                // over vanished tracks skips it through taken.
                track = std::move(tracker.tracks[static_cast<std::size_t>(old)]);
            } else {
                // A new interface starts with no run, and this first sample already counts towards
                // it.
                track.name = row.name;
                track.kind = kind;
            }
            double rate = alert_rate(row, kind);
            if (step_track(track, options, rate, seconds))
                events.push_back({track.name, kind, rate, track.raised});
        }
    for (std::size_t i = 0; i < tracker.tracks.size(); ++i) {
        const AlertTrack& gone = tracker.tracks[i];
        // A vanished interface has no rate left, so its clear reports 0 and does not wait out the
        // clearing time.
        if (!taken[i] && gone.raised) events.push_back({gone.name, gone.kind, 0, false});
    }
    // The old tracks become the working memory for the next rebuild, which clears them.
    std::swap(tracker.tracks, next);
    // Counted afresh, since vanished tracks may have been part of the old total.
    tracker.raised = 0;
    for (const AlertTrack& track : tracker.tracks) tracker.raised += track.raised;
    return events;
}

bool any_alert_raised(const AlertTracker& tracker) {
    return tracker.raised > 0;
}

bool interface_alerting(const AlertTracker& tracker, const std::string& name) {
    if (tracker.raised == 0) return false;
    for (const AlertTrack& track : tracker.tracks)
        if (track.raised && track.name == name) return true;
    return false;
}

std::string alert_status_text(const AlertTracker& tracker) {
    std::string text;
    if (tracker.raised == 0) return text;
    std::size_t raised = 0;
    for (const AlertTrack& track : tracker.tracks) {
        // The count goes on past the listed ones: five raised alerts give three entries and "; 2
        // more".
        if (!track.raised || ++raised > listed_alerts) continue;
        char rate[32];
        std::size_t n = format_rate(track.rate, rate, sizeof rate);
        text += raised == 1 ? "alert: " : "; ";
        text += track.name + " " + std::string(rate, n) + " " + alert_kind_name(track.kind) +
                "/s for " + std::to_string(std::lround(track.raised_seconds)) + " s";
    }
    if (raised > listed_alerts) text += "; " + std::to_string(raised - listed_alerts) + " more";
    return text;
}

std::string readable_text(const std::string& text) {
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        unsigned char c = byte(i);
        // The sequence's length from its lead byte, and the smallest value it may encode.
        std::size_t length = c < 0x80             ? 1
                             : (c & 0xE0) == 0xC0 ? 2
                             : (c & 0xF0) == 0xE0 ? 3
                             : (c & 0xF8) == 0xF0 ? 4
                                                  : 0;
        static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // The shift strips the length bits from the lead byte: for two bytes 0x7F >> 2 is 0x1F, so
        // C3 A9 starts as 3 and ends as 3 << 6 | 0x29 = 0xE9.
        uint32_t value = length == 1 ? c : length ? c & (0x7F >> length) : 0;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (byte(i + k) & 0xC0) == 0x80;
            value = value << 6 | (byte(i + k) & 0x3F);
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and both
        // control ranges are refused as well, so tabs and newlines are replaced too.
        valid = valid && value >= least[length] && value <= 0x10FFFF &&
                !(value >= 0xD800 && value <= 0xDFFF) && value >= 0x20 && value != 0x7F &&
                !(value >= 0x80 && value < 0xA0);
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            out += replacement;
            // Just one byte is skipped, so a valid character after a broken lead byte survives. A
            // control encoded as C2 85 therefore yields two replacements.
            i += 1;
        }
    }
    return out;
}

std::string markup_escape(const std::string& text) {
    std::string out;
    // Each input character is escaped once, but a second call would turn "&lt;" into "&amp;lt;".
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

AlertNotice alert_notice(const AlertTracker& tracker, const std::string& name) {
    std::string readable = readable_text(name);
    AlertNotice notice{"Faults on " + readable, markup_escape(readable) + ":"};
    const char* separator = " ";
    for (const AlertTrack& track : tracker.tracks) {
        // Compared by the raw name, since different names can become the same readable text.
        if (!track.raised || track.name != name) continue;
        char rate[32];
        std::size_t n = format_rate(track.rate, rate, sizeof rate);
        notice.body += separator + std::string(rate, n) + " " + alert_kind_name(track.kind) + "/s";
        // The first rate follows the colon after a space, later ones after a comma: "eth0: 12.0
        // errors/s, 4.0 drops/s".
        separator = ", ";
    }
    return notice;
}
