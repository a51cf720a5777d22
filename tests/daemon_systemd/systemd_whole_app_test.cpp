// Whole apps under a real systemd: an app launched by a desktop into a unit of its own
// (app-<launcher>-<app id>-<random>.scope) is named by its app id and held whole, its limits and
// weight on that unit, which holds exactly its processes; a target taking every copy of a process
// that shares its unit with another process gets one scope of ours holding all the copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "systemd_container.h"

namespace {

using plist::Dictionary;

const Dictionary kLimits{{"MemLimitActive", 64}, {"MemLimitInactive", 32}, {"NiceValue", -5}, {"JetsamPriority", -1}};

std::string unitOfCgroup(const std::string &cgroup) { return cgroup.substr(cgroup.find_last_of('/') + 1); }

// The pids of the processes inside named `program`, ascending.
std::vector<pid_t> copiesOf(const std::string &program) {
  std::istringstream lines(inContainer("pgrep -x " + program));
  std::vector<pid_t> pids;
  for (pid_t pid = 0; lines >> pid;) pids.push_back(pid);
  std::sort(pids.begin(), pids.end());
  return pids;
}

TEST(SystemdWholeApps, AnAppsOwnUnitCarriesTheLimitsOfAllItsProcesses) {
  ContainerDaemon daemon;
  const std::string unit = "app-gnome-org.example.Editor-4242.scope";
  const std::string app = "org.example.Editor";
  const std::string main = daemon.program(daemon.name("ed"));
  const std::string helper = daemon.program(daemon.name("eh"));
  daemon.startUnit(unit, "--scope", "sh -c '" + helper + " 1000 & exec " + main + " 1000' >/dev/null 2>&1 &");
  const pid_t first = daemon.pidOf(daemon.name("ed"));
  const pid_t second = daemon.pidOf(daemon.name("eh"));
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  daemon.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{{app, kLimits}}}});
  daemon.startDaemon();
  const std::string lowest = std::to_string(std::min(first, second));
  ASSERT_TRUE(waitFor([&] { return daemon.logHas("[守护] " + app + " PID:" + lowest + " 完成"); }));
  EXPECT_TRUE(waitFor([&] { return unitProperty(unit, "MemoryMax") == "67108864"; }));
  EXPECT_EQ(unitProperty(unit, "MemoryHigh"), "33554432");
  EXPECT_EQ(unitProperty(unit, "CPUWeight"), "305");
  for (const pid_t pid : {first, second}) EXPECT_EQ(unitOfCgroup(systemdCgroupOf(pid)), unit) << pid;

  // Handed back, the unit gets its own values again.
  daemon.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{}}});
  daemon.reapply();
  EXPECT_TRUE(waitFor([&] { return unitProperty(unit, "MemoryMax") == "infinity"; }));
  EXPECT_EQ(unitProperty(unit, "CPUWeight"), "[not set]");
}

TEST(SystemdWholeApps, EveryCopyOfAProcessSharesOneScopeOfOurs) {
  ContainerDaemon daemon;
  const std::string home = daemon.name("home") + ".service";
  const std::string target = daemon.name("cp");
  const std::string copy = daemon.program(target);
  const std::string other = daemon.program(daemon.name("ot"));
  daemon.startUnit(home, "", "sh -c '" + copy + " 1000 & " + copy + " 1001 & exec " + other + " 1000'");
  const pid_t stranger = daemon.pidOf(daemon.name("ot"));
  ASSERT_GT(stranger, 0);
  ASSERT_TRUE(waitFor([&] { return copiesOf(target).size() == 2; }));
  const std::vector<pid_t> copies = copiesOf(target);
  const pid_t a = copies[0];
  const pid_t b = copies[1];
  Dictionary every = kLimits;
  every["AllProcesses"] = true;
  daemon.writeConfiguration({{"Enabled", true}, {"AppConfigs", Dictionary{{target, every}}}});
  daemon.startDaemon();
  ASSERT_TRUE(waitFor([&] { return daemon.logHas("[守护] " + target + " PID:" + std::to_string(a) + " 完成"); }));
  EXPECT_TRUE(waitFor([&] { return systemdCgroupOf(a) == systemdCgroupOf(b); }));
  const std::string scope = unitOfCgroup(systemdCgroupOf(a));
  EXPECT_EQ(systemdCgroupOf(a), "/vantrell.slice/" + scope);
  EXPECT_EQ(unitProperty(scope, "MemoryMax"), "67108864");
  // The process of another name stays where it was, its unit untouched.
  EXPECT_EQ(unitOfCgroup(systemdCgroupOf(stranger)), home);
  EXPECT_EQ(unitProperty(home, "MemoryMax"), "infinity");
}

}  // namespace
