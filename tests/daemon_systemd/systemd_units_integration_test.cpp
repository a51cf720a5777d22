// The installed daemon under a real systemd: a target that is the whole of a unit gets its limits
// and weight on that unit; one that shares its unit gets a scope of its own in vantrell.slice,
// the shared unit untouched; handing back restores the unit or attaches the process back home,
// and where systemd refuses that (a home not delegated), the refusal is logged by name and the
// process stays in its scope without limits, still stopped with its home. StripManaged asks
// systemd-oomd to leave the target's own unit alone, and false gives the unit its former wish.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "systemd_container.h"

namespace {

using plist::Dictionary;

Dictionary configWith(const std::string &target, const Dictionary &settings) {
  return Dictionary{{"Enabled", true}, {"AppConfigs", Dictionary{{target, settings}}}};
}

const Dictionary kNoTargets{{"Enabled", true}, {"AppConfigs", Dictionary{}}};

std::string unitOfCgroup(const std::string &cgroup) { return cgroup.substr(cgroup.find_last_of('/') + 1); }

struct Placement {
  const char *title;
  bool shared;              // the target shares its unit with a shell and another sleep
  const char *homeOptions;  // systemd-run options of the unit it starts in
};

void PrintTo(const Placement &placement, std::ostream *out) { *out << placement.title; }

class UnitsOfTargets : public ::testing::TestWithParam<Placement> {};

TEST_P(UnitsOfTargets, CarryTheLimitsAndWeightAndAreHandedBack) {
  const Placement &c = GetParam();
  ContainerDaemon daemon;
  const std::string target = daemon.name("tg");
  const std::string home = daemon.name("home") + ".service";
  const std::string program = daemon.program(target);
  daemon.startUnit(home, c.homeOptions, c.shared ? "sh -c '" + program + " 1000 & exec sleep 1000'" : program + " 1000");
  const pid_t pid = daemon.pidOf(target);
  ASSERT_GT(pid, 0);
  daemon.writeConfiguration(configWith(
      target, {{"MemLimitActive", 64}, {"MemLimitInactive", 32}, {"NiceValue", -5}, {"JetsamPriority", -1}}));
  daemon.startDaemon();
  ASSERT_TRUE(waitFor([&] { return daemon.logHas("[守护] " + target + " PID:" + std::to_string(pid) + " 完成"); }));

  const std::string cgroup = systemdCgroupOf(pid);
  const std::string unit = unitOfCgroup(cgroup);
  if (c.shared) {
    EXPECT_EQ(cgroup, "/vantrell.slice/" + unit);
    EXPECT_EQ(unit.rfind("vantrell-" + std::to_string(pid) + "-", 0), 0u) << unit;
    EXPECT_EQ(unitProperty(home, "MemoryMax"), "infinity");
    EXPECT_EQ(unitProperty(home, "CPUWeight"), "[not set]");
  } else {
    EXPECT_EQ(unit, home);
  }
  EXPECT_EQ(unitProperty(unit, "MemoryMax"), "67108864");
  EXPECT_EQ(unitProperty(unit, "MemoryHigh"), "33554432");
  // Nice -5 weighs 3121 where nice 0 weighs 1024 (systemd's 100).
  EXPECT_EQ(unitProperty(unit, "CPUWeight"), "305");
  EXPECT_NE(inContainer("systemctl status --no-pager " + unit).find(std::to_string(pid) + " " + program), std::string::npos);
  // What the daemon reads back is what systemd holds.
  EXPECT_TRUE(daemon.logHas("[内存限制] 目标 Act:64 Inact:32 | 最终 Act:64 Inact:32 -> [成功]"));

  daemon.writeConfiguration(kNoTargets);
  daemon.reapply();
  ASSERT_TRUE(waitFor([&] { return daemon.logHas("[守护] " + target + " PID:" + std::to_string(pid)); }));
  const std::string refusal = "[恢复] 交还 systemd 单元 -> [失败] systemd:org.freedesktop.DBus.Error.InvalidArgs";
  const bool delegatedHome = std::string(c.homeOptions).find("Delegate=yes") != std::string::npos;
  if (!c.shared) {
    EXPECT_EQ(systemdCgroupOf(pid), cgroup);
  } else if (delegatedHome) {
    EXPECT_EQ(systemdCgroupOf(pid), "/system.slice/" + home);
  } else {
    // systemd moves processes only into delegated units: the target stays in its scope.
    EXPECT_TRUE(daemon.logHas(refusal));
    EXPECT_EQ(systemdCgroupOf(pid), cgroup);
  }
  if (c.shared && delegatedHome) {
    EXPECT_FALSE(daemon.logHas(refusal));
  } else {
    EXPECT_EQ(unitProperty(unit, "MemoryMax"), "infinity");
    EXPECT_EQ(unitProperty(unit, "MemoryHigh"), "infinity");
    EXPECT_EQ(unitProperty(unit, "CPUWeight"), "[not set]");
  }
  // Stopping the unit it came from still stops it, wherever it is.
  inContainer("systemctl stop " + home);
  EXPECT_TRUE(waitFor([&] { return !runsInContainer(pid); }));
}

INSTANTIATE_TEST_SUITE_P(Placements, UnitsOfTargets,
                         ::testing::Values(Placement{"Service", false, ""},
                                           Placement{"SharedDelegatedHome", true, "-p Delegate=yes"},
                                           Placement{"SharedHomeNotDelegated", true, ""}),
                         [](const auto &info) { return std::string(info.param.title); });

// A daemon killed while it held units: the next one reads its restart record and hands them back,
// a unit of its own to its former values, a process in a scope of ours back to its home.
TEST(UnitsAfterAKill, AreHandedBackByTheNextDaemon) {
  ContainerDaemon daemon;
  const std::string own = daemon.name("ow");
  const std::string shared = daemon.name("sh");
  const std::string ownUnit = daemon.name("own") + ".service";
  const std::string sharedUnit = daemon.name("shared") + ".service";
  daemon.startUnit(ownUnit, "-p MemoryHigh=500M", daemon.program(own) + " 1000");
  daemon.startUnit(sharedUnit, "-p Delegate=yes", "sh -c '" + daemon.program(shared) + " 1000 & exec sleep 1000'");
  const pid_t ownPid = daemon.pidOf(own);
  const pid_t sharedPid = daemon.pidOf(shared);
  const Dictionary settings{{"MemLimitActive", 64}, {"MemLimitInactive", 32}, {"NiceValue", 0}, {"JetsamPriority", -1}};
  daemon.writeConfiguration(Dictionary{{"Enabled", true}, {"AppConfigs", Dictionary{{own, settings}, {shared, settings}}}});
  daemon.startDaemon();
  ASSERT_TRUE(waitFor([&] { return daemon.logHas("[守护] " + own + " PID:" + std::to_string(ownPid) + " 完成"); }));
  ASSERT_TRUE(waitFor([&] { return daemon.logHas("[守护] " + shared + " PID:" + std::to_string(sharedPid) + " 完成"); }));
  ASSERT_EQ(unitProperty(ownUnit, "MemoryHigh"), "33554432");
  ASSERT_EQ(systemdCgroupOf(sharedPid).rfind("/vantrell.slice/", 0), 0u);

  daemon.killDaemon();
  daemon.writeConfiguration(kNoTargets);
  daemon.startDaemon();
  EXPECT_TRUE(waitFor([&] { return unitProperty(ownUnit, "MemoryMax") == "infinity"; }));
  EXPECT_EQ(unitProperty(ownUnit, "MemoryHigh"), "524288000");
  EXPECT_TRUE(waitFor([&] { return systemdCgroupOf(sharedPid) == "/system.slice/" + sharedUnit; }));
}

TEST(ManagedOOMPreference, IsOmitOnTheTargetsOwnUnitWhileStrippedAndItsFormerValueAfter) {
  ContainerDaemon daemon;
  const std::string own = daemon.name("ow");
  const std::string shared = daemon.name("sh");
  daemon.startUnit(daemon.name("own") + ".service", "-p ManagedOOMPreference=avoid", daemon.program(own) + " 1000");
  daemon.startUnit(daemon.name("shared") + ".service", "", "sh -c '" + daemon.program(shared) + " 1000 & exec sleep 1000'");
  const pid_t sharedPid = daemon.pidOf(shared);
  const pid_t ownPid = daemon.pidOf(own);
  const std::string sharedCgroup = systemdCgroupOf(sharedPid);
  auto configStripping = [&](bool strip) {
    const Dictionary settings{{"NiceValue", 0}, {"JetsamPriority", -1}, {"StripManaged", strip}};
    return Dictionary{{"Enabled", true}, {"AppConfigs", Dictionary{{own, settings}, {shared, settings}}}};
  };
  daemon.writeConfiguration(configStripping(true));
  daemon.startDaemon();
  ASSERT_TRUE(waitFor([&] { return daemon.logHas("[守护] " + own + " PID:" + std::to_string(ownPid) + " 完成"); }));
  ASSERT_TRUE(waitFor([&] { return daemon.logHas("[守护] " + shared + " PID:" + std::to_string(sharedPid) + " 完成"); }));
  EXPECT_EQ(unitProperty(daemon.name("own") + ".service", "ManagedOOMPreference"), "omit");
  // A unit shared with other processes is left as it is, and the target stays in it.
  EXPECT_EQ(unitProperty(daemon.name("shared") + ".service", "ManagedOOMPreference"), "none");
  EXPECT_EQ(systemdCgroupOf(sharedPid), sharedCgroup);

  daemon.writeConfiguration(configStripping(false));
  daemon.reapply();
  EXPECT_TRUE(waitFor([&] { return unitProperty(daemon.name("own") + ".service", "ManagedOOMPreference") == "avoid"; }));
  EXPECT_TRUE(waitFor([&] { return daemon.logHas("[状态剥离] 目标: 恢复系统托管 -> [操作: 成功] [内核]: 1)"); }));
}

}  // namespace
