// The strong lock under systemd: for a target with StripManaged true, a move out of the unit that
// carries its settings, or a change of that unit's limits, is put back within a look or two, with
// one line; an unlocked target's unit is left as the outside change made it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "systemd_container.h"

namespace {

using plist::Dictionary;

struct OutsideChange {
  const char *title;
  bool moveUnit;  // else a change of the unit's MemoryMax
  bool locked;
};

void PrintTo(const OutsideChange &change, std::ostream *out) { *out << change.title; }

class StrongLockUnderSystemd : public ::testing::TestWithParam<OutsideChange> {};

TEST_P(StrongLockUnderSystemd, PutsBackWhatWasChangedOnALockedTargetOnly) {
  const OutsideChange &c = GetParam();
  ContainerDaemon daemon;
  const std::string target = daemon.name("tg");
  // Delegated units: systemd moves processes into them, so a move can be undone literally.
  const std::string home = daemon.name("home") + ".service";
  const std::string elsewhere = daemon.name("else") + ".service";
  daemon.startUnit(home, "-p Delegate=yes", daemon.program(target) + " 1000");
  daemon.startUnit(elsewhere, "-p Delegate=yes", daemon.program(daemon.name("el")) + " 1000");
  const pid_t pid = daemon.pidOf(target);
  Dictionary settings{{"MemLimitActive", 64}, {"MemLimitInactive", 32}, {"NiceValue", 0}, {"JetsamPriority", -1}};
  if (c.locked) settings.emplace("StripManaged", true);
  daemon.writeConfiguration(Dictionary{{"Enabled", true}, {"AppConfigs", Dictionary{{target, settings}}}});
  daemon.startDaemon();
  ASSERT_TRUE(waitFor([&] { return daemon.logHas("[守护] " + target + " PID:" + std::to_string(pid) + " 完成"); }));
  ASSERT_EQ(unitProperty(home, "MemoryMax"), "67108864");

  if (c.moveUnit) {
    inContainer("busctl call org.freedesktop.systemd1 /org/freedesktop/systemd1 org.freedesktop.systemd1.Manager "
                "AttachProcessesToUnit ssau " + elsewhere + " / 1 " + std::to_string(pid));
    ASSERT_EQ(systemdCgroupOf(pid), "/system.slice/" + elsewhere);
  } else {
    inContainer("systemctl set-property --runtime " + home + " MemoryMax=100M");
    ASSERT_EQ(unitProperty(home, "MemoryMax"), "104857600");
  }
  const std::string lockLine = "[强锁] 目标: " + target + " PID: " + std::to_string(pid) + " 被外部改动";
  if (c.locked) {
    EXPECT_TRUE(waitFor([&] { return daemon.countLinesStartingWith(lockLine) == 1; }));
    EXPECT_EQ(systemdCgroupOf(pid), "/system.slice/" + home);
    EXPECT_EQ(unitProperty(home, "MemoryMax"), "67108864");
  } else {
    // Several looks' time: nothing looks at an unlocked target between its checks.
    sleep(3);
    EXPECT_EQ(daemon.countLinesStartingWith(lockLine), 0);
    EXPECT_EQ(systemdCgroupOf(pid), "/system.slice/" + (c.moveUnit ? elsewhere : home));
    EXPECT_EQ(unitProperty(home, "MemoryMax"), c.moveUnit ? "67108864" : "104857600");
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, StrongLockUnderSystemd,
                         ::testing::Values(OutsideChange{"UnitMoveLocked", true, true},
                                           OutsideChange{"UnitMoveUnlocked", true, false},
                                           OutsideChange{"PropertyChangeLocked", false, true},
                                           OutsideChange{"PropertyChangeUnlocked", false, false}),
                         [](const auto &info) { return std::string(info.param.title); });

}  // namespace
