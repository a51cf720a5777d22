// The settings in force: each target's settings in the configuration the daemon read last (at an
// apply pass or a patrol tick), none while it is switched off. Work that runs off the debounce
// queue (the patrol's applications, restores) holds the application lock, under which every
// change of a target's process is made, and checks here that it still carries the newest word on
// its target, so it never undoes what a later pass did.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "configuration.h"

// The daemon owns one.
struct SettingsInForce {
  // Recursive: an application made under the lock takes it again.
  std::recursive_mutex applicationMutex;
  std::map<std::string, vantrell::AppConfig> settings;
};

class ApplicationLock {
 public:
  ApplicationLock();
  ApplicationLock(const ApplicationLock &) = delete;
  ApplicationLock &operator=(const ApplicationLock &) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

// The caller holds the application lock for these three.
void setSettingsInForce(const std::vector<std::pair<std::string, vantrell::AppConfig>> &targets);
bool isTargetInForce(const std::string &name);
bool areSettingsInForce(const std::string &name, const vantrell::AppConfig &config);
