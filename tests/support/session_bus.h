#pragma once
// A private D-Bus session bus for one test (dbus-daemon with a configuration of its own, so no
// service is started on demand), a monitor that records every message on it, and optionally a
// real notification server (dunst on the private X server). Stopped with the object.
#include "support/temp_dir.h"

#include <sys/types.h>

#include <string>
#include <vector>

class SessionBus {
  public:
    explicit SessionBus(bool notification_server);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // The bus, its monitor and the server asked for are all up.
    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }
    // What dbus-monitor has printed so far.
    std::string monitor_log() const;
    // The notification server stops answering (SIGSTOP) until the object goes.
    void freeze_server();

  private:
    TempDir dir_{"ifpulse-bus"};
    std::vector<pid_t> children_; // the bus last
    pid_t server_ = -1;
    std::string address_;
    bool ready_ = false;
};

// One message of the monitor's log: a method call, method return, signal or error, with its
// top-level arguments as dbus-monitor prints them (strings without their quotes).
struct BusMessage {
    std::string type; // "method call", "method return", "signal", "error"
    std::string sender, destination;
    std::string member;
    long serial = 0;
    long reply_serial = 0;
    std::vector<std::string> args;
};
std::vector<BusMessage> bus_messages(const std::string& monitor_log);
