/*
 * Shows, updates and closes one desktop notification per key by calling the session bus's
 * notification service through libdbus. Callers only touch a queue under the mutex; a detached
 * worker takes requests from it one at a time and makes the blocking bus calls with the mutex
 * released. The worker alone holds the connection and the map from key to notification id, which
 * decides whether a request creates, replaces or closes. Two condition variables link the sides:
 * one wakes the worker, the other tells a closing caller that it is idle. Once the bus or service
 * fails, the notifier stays off and drops its queue.
 */
#include "app/notify.h"

#include <dbus/dbus.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* notify_app_name = "ifpulse";
constexpr const char* notify_icon = "ifpulse"; // the name the package installs its icons under
constexpr int32_t never_expires = 0;           // the program closes it when the alert clears

struct MessageDeleter {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

// A DBusError that frees itself.
struct BusError {
    DBusError error;
    // libdbus expects an initialised error to be passed in; freeing one that was never set is
    // allowed, so the destructor needs no check.
    BusError() { dbus_error_init(&error); }
    ~BusError() { dbus_error_free(&error); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    bool set() const { return dbus_error_is_set(&error); }
    std::string text() const { return error.message ? error.message : "unknown error"; }
};

// The service's bus name doubles as its interface name, hence `service` twice. Null when libdbus
// runs out of memory, which callers pass on until call() reports it.
Message method_call(const char* member) {
    return Message(dbus_message_new_method_call(service, service_path, service, member));
}

bool append_string(DBusMessageIter& it, const std::string& text) {
    // libdbus takes the address of the char pointer and copies the bytes into the message, so a
    // temporary string may be passed in.
    const char* p = text.c_str();
    return dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &p);
}

// Notify's hints: the category of the notification.
bool append_hints(DBusMessageIter& it) {
    // Builds an array holding one dictionary entry from string to variant. Containers close in the
    // reverse order of opening, each against its direct parent, and an append goes to the
    // innermost open one.
    DBusMessageIter dict, entry, variant;
    static const std::string category_key = "category", category = "network.error";
    return dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict) &&
           dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
           append_string(entry, category_key) &&
           dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant) &&
           append_string(variant, category) &&
           dbus_message_iter_close_container(&entry, &variant) &&
           dbus_message_iter_close_container(&dict, &entry) &&
           dbus_message_iter_close_container(&it, &dict);
}

// A `replaces_id` of 0 asks for a new notification; another value updates the one with that id in
// place.
Message notify_message(const NotifyRequest& request, uint32_t replaces_id) {
    Message m = method_call("Notify");
    if (!m) return m;
    DBusMessageIter it, actions;
    dbus_message_iter_init_append(m.get(), &it);
    int32_t timeout = never_expires;
    // The order is the signature of Notify: application name, replaced id, icon, summary, body,
    // actions, hints, timeout. The actions array is opened and closed empty because the argument
    // may not be left out. The first failed append stops the chain, and the half-built message is
    // released instead of sent.
    bool ok = append_string(it, notify_app_name) &&
              dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &replaces_id) &&
              append_string(it, notify_icon) && append_string(it, request.summary) &&
              append_string(it, request.body) &&
              dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &actions) &&
              dbus_message_iter_close_container(&it, &actions) && append_hints(it) &&
              dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &timeout);
    return ok ? std::move(m) : Message();
}

Message close_message(uint32_t id) {
    Message m = method_call("CloseNotification");
    if (m && !dbus_message_append_args(m.get(), DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID))
        return Message();
    return m;
}

} // namespace

// Shared by the callers and the worker. The mutex guards every field but `address`, which is
// written before the thread starts and only read afterwards.
struct Notifier {
    std::mutex mutex;
    std::condition_variable wake;     // the worker: work waits, or the run ends
    std::condition_variable settled;  // close_all_notifications: the worker is idle
    std::vector<NotifyRequest> queue; // at most one per key, oldest first
    bool off = false;                 // no bus or no service: posts are dropped
    bool closing_all = false;
    bool busy = false; // the worker is talking to the bus
    std::string address;
};

namespace {

// The worker's side: the connection and the notification each key shows.
struct Session {
    // Touched by the worker thread alone, so neither field needs the mutex.
    DBusConnection* bus = nullptr;
    std::map<std::string, uint32_t> shown;
};

// Ends the worker's service for good, as nothing sets `off` back to false. The notify releases a
// caller waiting in close_all_notifications, whose condition accepts `off` even though `busy`
// stays true.
void go_off(Notifier& n, const std::string& why) {
    std::fprintf(stderr, "notifications off: %s\n", why.c_str());
    std::fflush(stderr);
    std::lock_guard lock(n.mutex);
    n.off = true;
    n.queue.clear();
    n.settled.notify_all();
}

// The reply to a call, or none (the reason in `why`).
Message call(Session& s, const Message& m, std::string& why) {
    if (!m) {
        why = "out of memory";
        return Message();
    }
    BusError error;
    Message reply(dbus_connection_send_with_reply_and_block(s.bus, m.get(), notify_reply_timeout_ms,
                                                            &error.error));
    if (!reply) why = error.text();
    return reply;
}

bool connect(Session& s, const std::string& address, std::string& why) {
    BusError error;
    s.bus = dbus_connection_open_private(address.c_str(), &error.error);
    if (!s.bus) {
        why = "cannot connect to the session bus: " + error.text();
        return false;
    }
    // Otherwise libdbus would end the whole process when the bus connection drops; here only
    // notifications stop.
    dbus_connection_set_exit_on_disconnect(s.bus, FALSE);
    if (!dbus_bus_register(s.bus, &error.error)) {
        why = "cannot connect to the session bus: " + error.text();
        return false;
    }
    // Asking the service something starts it where the bus starts it on demand.
    if (!call(s, method_call("GetServerInformation"), why)) {
        why = "no notification service on the session bus (" + why + ")";
        return false;
    }
    return true;
}

void carry_out(Session& s, const NotifyRequest& request) {
    std::string why;
    auto shown = s.shown.find(request.key);
    if (request.close) {
        // Nothing is on record for this key, so there is nothing to close.
        if (shown == s.shown.end()) return;
        call(s, close_message(shown->second), why);
        // Forgotten whether or not the close call succeeded, so the next request for the key
        // starts a new notification.
        s.shown.erase(shown);
        return;
    }
    uint32_t replaces = shown == s.shown.end() ? 0 : shown->second;
    Message reply = call(s, notify_message(request, replaces), why);
    uint32_t id = 0;
    // Without a usable reply the map keeps what it had: an older id is used again next time, and a
    // new key stays unrecorded.
    if (reply &&
        dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID))
        s.shown[request.key] = id;
}

void run_worker(Notifier& n) {
    Session s;
    std::string why;
    if (!connect(s, n.address, why)) return go_off(n, why);
    for (;;) {
        NotifyRequest request;
        {
            std::unique_lock lock(n.mutex);
            // Reached after connecting and after each request. Clearing `busy` and notifying under
            // the lock lets a closing caller check the whole state at once.
            n.busy = false;
            n.settled.notify_all();
            n.wake.wait(lock, [&] { return !n.queue.empty() || n.closing_all; });
            // Set before the lock is released, so an empty queue is not taken for idle while the
            // last request is still being carried out.
            n.busy = true;
            // Reached only when the queue has drained, so requests posted earlier are shown before
            // being closed. With eth0 and wlan0 shown, two close requests are queued and the next
            // passes carry them out; with nothing shown, the next pass reports idle at once.
            if (n.queue.empty()) { // closing all: every key still shown
                n.closing_all = false;
                for (const auto& [key, id] : s.shown) n.queue.push_back({key, "", "", true});
                continue;
            }
            request = std::move(n.queue.front());
            n.queue.erase(n.queue.begin());
        }
        carry_out(s, request);
        // What came meanwhile (NotificationClosed sent to us, ...) is not asked for: dropped,
        // so it does not pile up.
        while (DBusMessage* unasked = dbus_connection_pop_message(s.bus))
            dbus_message_unref(unasked);
        // Checked only after a request, so a bus lost while the worker sleeps is noticed at the
        // next one.
        if (!dbus_connection_get_is_connected(s.bus)) return go_off(n, "the session bus went away");
    }
}

} // namespace

Notifier* start_notifier() {
    Notifier* n = new Notifier; // process lifetime: the worker may outlive main
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        n->off = true;
        std::fputs("notifications off: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)\n",
                   stderr);
        std::fflush(stderr);
        return n;
    }
    n->address = address;
    // Makes close_all_notifications wait for a worker that is still connecting.
    n->busy = true; // until it has connected
    dbus_threads_init_default();
    std::thread([n] { run_worker(*n); }).detach();
    return n;
}

void post_notification(Notifier& n, NotifyRequest request) {
    std::lock_guard lock(n.mutex);
    if (n.off) return;
    for (NotifyRequest& waiting : n.queue)
        if (waiting.key == request.key) {
            // The newer request takes over the older one's place: with eth0 and wlan0 waiting, a
            // close for eth0 still runs first, and its outdated text is not shown.
            waiting = std::move(request);
            return;
        }
    // Tested after the search, so a full queue still accepts updates for keys already waiting.
    if (n.queue.size() >= notify_queue_limit) return;
    n.queue.push_back(std::move(request));
    n.wake.notify_one();
}

void close_all_notifications(Notifier& n, int timeout_ms) {
    std::unique_lock lock(n.mutex);
    if (n.off) return;
    n.closing_all = true;
    n.wake.notify_one();
    // Requires an empty queue as well, since the worker clears `closing_all` before it has carried
    // out the close requests. On timeout the function simply returns, and the worker carries on.
    n.settled.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                       [&] { return n.off || (!n.busy && !n.closing_all && n.queue.empty()); });
}
