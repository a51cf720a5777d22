// Apply passes: requests merged by the debounce into one pass, which compares the configuration
// with what the daemon last acted on and applies, re-applies, clears and restores accordingly.
#pragma once

#include <cstdint>

// Asks for an apply pass and returns at once; requests closer together than the debounce give
// one pass, a debounce after the last of them.
void applyMemoryLimits();

// One apply pass; on `debounceQueue` only. Once its files are written it posts
// com.qel.vantrell/PassEnded, which vantrellctl apply waits for.
void executeMemoryLimits();

// Tests only: how many apply passes the daemon has run.
uint64_t applyPassCountForTesting();
