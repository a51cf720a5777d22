// The backend where systemd runs the machine, as far as this machine (which runs no systemd) can
// show it: systemd is recognised by /run/systemd/system alone; then the limit and weight calls
// write no cgroup of ours, whatever the bus answers; and CPU weights move between the kernel's
// nice scale and systemd's CPUWeight= scale. What systemd itself does with the calls is shown by
// the suites that boot it in a container.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "cgroup_reading.h"
#include "child_process.h"
#include "memorystatus.h"
#include "systemd_presence.h"
#include "systemd_units.h"

namespace memorystatus_linux {
namespace {

class UnderSystemd : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantrell-systemd-root-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setSystemdRootForTesting(root_);
  }
  void TearDown() override {
    setSystemdRootForTesting("/");
    std::filesystem::remove_all(root_);
  }
  void bootSystemd() const { std::filesystem::create_directories(root_ + "/run/systemd/system"); }

  std::string root_;
};

TEST_F(UnderSystemd, IsRecognisedByItsRuntimeFolderAlone) {
  EXPECT_EQ(memorystatus_systemd_runs(), 0);
  std::filesystem::create_directories(root_ + "/run/systemd");
  std::filesystem::create_symlink("/tmp", root_ + "/run/systemd/system");
  EXPECT_EQ(memorystatus_systemd_runs(), 0);
  std::filesystem::remove(root_ + "/run/systemd/system");
  bootSystemd();
  EXPECT_EQ(memorystatus_systemd_runs(), 1);
}

// Here the system bus is missing too: each call fails with the connection's errno and no bus
// error name, and the process stays in the cgroups it was in.
TEST_F(UnderSystemd, LimitsAndWeightsWriteNoCgroupOfOurs) {
  SleepingChild child;
  const std::string memoryBefore = cgroupIn(child.pid(), "memory", false);
  const std::string cpuBefore = cgroupIn(child.pid(), "cpu", false);
  bootSystemd();

  memorystatus_memlimit_properties_t limits{64, MEMORYSTATUS_MEMLIMIT_ATTR_FATAL, 32, 0};
  errno = 0;
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES, child.pid(), 0, &limits, sizeof limits), -1);
  EXPECT_NE(errno, 0);
  EXPECT_EQ(memorystatus_bus_error(), nullptr);
  EXPECT_EQ(memorystatus_set_cpu_weight(child.pid(), 71755), -1);
  EXPECT_EQ(memorystatus_bus_error(), nullptr);

  EXPECT_EQ(cgroupIn(child.pid(), "memory", false), memoryBefore);
  EXPECT_EQ(cgroupIn(child.pid(), "cpu", false), cpuBefore);
  memorystatus_memlimit_properties_t read{-5, 9, -5, 9};
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_MEMLIMIT_PROPERTIES, child.pid(), 0, &read, sizeof read), 0);
  EXPECT_EQ(read.memlimit_active, 0);
  EXPECT_EQ(read.memlimit_inactive, 0);
  uint32_t weight = 7;
  EXPECT_EQ(memorystatus_get_cpu_weight(child.pid(), &weight), 0);
  EXPECT_EQ(weight, 0u);

  // No cgroup of ours to name, hand back or release; nothing placed, so no unit either.
  char home[256];
  errno = 0;
  EXPECT_EQ(memorystatus_memory_cgroup_origin(child.pid(), home, sizeof home), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(memorystatus_release_memory_cgroups(), 0);
  memorystatus_unit_record_t record{};
  EXPECT_EQ(memorystatus_unit_record(child.pid(), &record), -1);
  EXPECT_EQ(errno, ENOENT);
  // Handing back what was never placed asks nothing of anyone.
  memorystatus_memlimit_properties_t none{};
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES, child.pid(), 0, &none, sizeof none), 0);
  EXPECT_EQ(memorystatus_set_cpu_weight(child.pid(), 0), 0);
}

TEST(UnitWeight, FollowsTheNiceScaleWhere1024Is100) {
  struct Case {
    uint32_t niceScale;
    uint64_t unit;
  } cases[] = {{1024, 100}, {71755, 7007}, {88761, 8668}, {110, 11}, {15, 1}, {2000000, 10000}};
  for (const Case &c : cases) {
    EXPECT_EQ(unitWeightOf(c.niceScale), c.unit) << c.niceScale;
    if (c.niceScale <= 88761 && c.niceScale >= 110) {
      EXPECT_NEAR(niceScaleWeightOf(c.unit), c.niceScale, 6) << c.niceScale;
    }
  }
  // A unit with no CPUWeight= of its own weighs as nice 0.
  EXPECT_EQ(niceScaleWeightOf(kUnsetUnitValue), 1024u);
}

}  // namespace
}  // namespace memorystatus_linux
