// In words, what an apply of the daemon does with one target's settings (the rules of its
// settings application), and why an entry of AppConfigs is no target at all.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "configuration.h"

// Labelled lines: {"memory limits", "active 100 MB (fatal), inactive none"}, ...
std::vector<std::pair<std::string, std::string>> describeTargetPlan(const vantrell::AppConfig &config);

// Why the daemon skips an AppConfigs entry; none for a usable one.
std::optional<std::string> whyUnusable(const std::string &name, const plist::Value &entry);

// A name as it can be printed on one line: control characters as \xNN.
std::string printableName(const std::string &name);
