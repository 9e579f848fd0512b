#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus (libdbus-1).
// The bus is talked to by a worker thread of its own: posting only queues, so neither the
// window nor the samples ever wait for the bus. No display needed.
#include <string>

constexpr int notify_reply_timeout_ms = 5000;   // a call the service has not answered is lost
constexpr std::size_t notify_queue_limit = 256; // keys waiting for the worker; more are dropped

// One notification per key (an interface), shown, updated in place or closed.
struct NotifyRequest {
    std::string key;
    std::string summary; // plain text
    std::string body;    // markup: outside text in it must be escaped
    bool close = false;  // close the key's notification instead
};

struct Notifier;

// Starts the worker on the bus named by DBUS_SESSION_BUS_ADDRESS. Without a bus or a
// notification service it writes one "notifications off: ..." line to standard error (the
// worker, when it finds out) and every post is dropped. Process lifetime.
Notifier* start_notifier();
// Queues the request; a newer one for the same key replaces one still waiting.
void post_notification(Notifier& notifier, NotifyRequest request);
// Closes every notification still shown, waiting at most `timeout_ms` for the worker.
void close_all_notifications(Notifier& notifier, int timeout_ms);
