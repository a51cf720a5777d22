// Paths in the memory cgroup tree: which cgroups are ours, what lies in the daemon's part, and
// where a hierarchy path is on disk, also for a hierarchy mounted from below its root.
#include <gtest/gtest.h>

#include "cgroup_tree.h"

namespace memorystatus_linux {
namespace {

TEST(CgroupTree, OursAreDirectChildrenOfTheBaseNamedForOneProcess) {
  MemoryCgroupTree tree{false, "/sys/fs/cgroup/memory", "/", "/service"};
  EXPECT_EQ(tree.ourCgroupFor({42, 9001}), "/service/vantrell.42.9001");
  const struct {
    const char *path;
    bool ours;
    bool withinBase;
  } cases[] = {
      {"/service/vantrell.42.9001", true, true},  {"/service", false, true},
      {"/service/vantrell.daemon", false, true},  {"/service/other", false, true},
      {"/service/vantrell.42", false, true},      {"/service/vantrell.42.9x", false, true},
      {"/service/a/vantrell.42.9001", false, true}, {"/servicex/vantrell.42.9001", false, false},
      {"/", false, false},                        {"/other/vantrell.42.9001", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(tree.isOurs(c.path), c.ours);
    EXPECT_EQ(tree.isWithinBase(c.path), c.withinBase);
  }
  ProcessIdentity madeFor;
  ASSERT_TRUE(parseOurCgroupName("vantrell.42.9001", madeFor));
  EXPECT_EQ(madeFor, (ProcessIdentity{42, 9001}));
}

TEST(CgroupTree, RootBaseAndMountsFromBelowTheRoot) {
  MemoryCgroupTree atRoot{true, "/sys/fs/cgroup", "/", "/"};
  EXPECT_EQ(atRoot.ourCgroupFor({7, 1}), "/vantrell.7.1");
  EXPECT_TRUE(atRoot.isOurs("/vantrell.7.1"));
  EXPECT_TRUE(atRoot.isWithinBase("/anything"));
  EXPECT_EQ(atRoot.folderOf("/"), "/sys/fs/cgroup");
  EXPECT_EQ(atRoot.folderOf("/vantrell.7.1"), "/sys/fs/cgroup/vantrell.7.1");

  MemoryCgroupTree fromBelow{false, "/mnt/memory", "/box", "/box/service"};
  EXPECT_EQ(fromBelow.folderOf("/box"), "/mnt/memory");
  EXPECT_EQ(fromBelow.folderOf("/box/service/vantrell.7.1"), "/mnt/memory/service/vantrell.7.1");
}

}  // namespace
}  // namespace memorystatus_linux
