#pragma once
// The --on-alert program: started without a shell at every raise and clear, told what happened
// only through its environment, reaped, and never more than a few at a time. No display needed.
#include "app/alerts.h"

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

constexpr std::size_t max_running_commands = 4;

struct AlertCommands {
    std::string program; // found on PATH when it has no slash
    std::vector<pid_t> running;
    long skipped = 0;          // events not run because max_running_commands were running
    bool told_busy = false;    // the first skip has been reported
    bool told_failure = false; // a failed start has been reported
};

// The program's environment: the process's own without IFPULSE_INTERFACE, IFPULSE_KIND,
// IFPULSE_RATE and IFPULSE_STATE, then those four for the event.
std::vector<std::string> alert_environment(char** environment, const AlertEvent& event);

// Starts the program for the event, or counts it when too many run; problems go to `err` once.
void run_alert_command(AlertCommands& commands, const AlertEvent& event, FILE* err = stderr);
// Reaps the programs that ended, without waiting.
void reap_alert_commands(AlertCommands& commands);
// The count of skipped events, if any, for the end of the run.
void report_skipped_commands(const AlertCommands& commands, FILE* err = stderr);
