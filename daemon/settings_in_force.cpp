/*
 * Keeps the current daemon's name-to-settings map, replaced whole and compared against by work
 * that may be outdated.
 */
#include "settings_in_force.h"

#include "daemon.h"

namespace {

std::map<std::string, vantrell::AppConfig> &inForce() { return currentDaemon().inForce.settings; }

}  // namespace

ApplicationLock::ApplicationLock() : lock_(currentDaemon().inForce.applicationMutex) {}

void setSettingsInForce(const std::vector<std::pair<std::string, vantrell::AppConfig>> &targets) {
  // A target missing from the list drops out; of two with one name, the first stays.
  inForce() = std::map<std::string, vantrell::AppConfig>(targets.begin(), targets.end());
}

bool isTargetInForce(const std::string &name) { return inForce().count(name) != 0; }

bool areSettingsInForce(const std::string &name, const vantrell::AppConfig &config) {
  const auto found = inForce().find(name);
  return found != inForce().end() && found->second == config;
}
