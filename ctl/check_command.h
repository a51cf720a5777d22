// vantrellctl check: a configuration read with the daemon's rules, and what the daemon would do
// with each of its targets.
#pragma once

#include <optional>
#include <string>

// `file`, or the tree's configuration. 0 when read; 1 (with a message) when it cannot be read.
int runCheck(const std::optional<std::string> &file);
