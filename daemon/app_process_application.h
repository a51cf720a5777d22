// Bringing the other processes of a whole-app target (whole_app.h) into line with its settings,
// beside its first process, which applyLimitsForApp brings in line and logs: each gets the nice
// value (on every thread), the band and the managed state, and joins the first process's cgroup of
// ours or systemd unit, so that the memory limits and the CPU weight hold for the app as a whole.
// Each is kept in the restart record before it changes, so a hand-back takes it too. Nothing is
// logged here: the caller says what it took over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "configuration.h"

// Before `first` is applied: the app's other processes join it, so that the kernel layer places
// them together (under systemd, a unit holding exactly the app is the app's own). Runs under the
// application lock.
void joinAppProcesses(const vantrell::AppConfig &config, int32_t first, const std::vector<int32_t> &others);
// `first` has had its settings applied; `pid` is another process of the app. Runs under the
// application lock.
void applyLimitsForAppProcess(const std::string &name, const vantrell::AppConfig &config, int32_t first, int32_t pid);
