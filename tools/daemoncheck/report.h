// What the daemon check prints: one line per command on the terminal, a summary with the request
// codes that failed, and the JSON report (per command and per request code).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "tools/daemoncheck/verdict.h"

struct ReportSettings {
    std::string daemon;       // the daemon's socket
    std::string store;        // "scratch copy" or "the device's own"
    int step_ms = 40;
    double late_ms = 0;
    std::vector<std::string> allowed; // kinds of device change allowed to run
};

// One line per command (only those that failed when failed_only).
void print_table(FILE *out, const std::vector<CommandResult> &results, bool failed_only);
// Counts, skipped commands by kind, and the request codes that failed.
void print_summary(FILE *out, const std::vector<CommandResult> &results);
// The whole report as JSON text.
std::string report_json(const ReportSettings &settings, const std::vector<CommandResult> &results);
// True when a waited request went unanswered or an answer did not fit anywhere in the results.
bool any_failed(const std::vector<CommandResult> &results);
