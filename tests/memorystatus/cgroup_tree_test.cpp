// Paths in the memory cgroup tree: which cgroups are ours, which paths a process can be moved
// back into, and where a hierarchy path is on disk, also for a hierarchy mounted from below its
// root.
#include <gtest/gtest.h>

#include "cgroup_homes.h"
#include "cgroup_tree.h"

namespace memorystatus_linux {
namespace {

TEST(CgroupTree, OursAreDirectChildrenOfTheTopNamedForOneProcess) {
  // A v1 tree mounted from the hierarchy's root, with our cgroups below /vantrell.
  CgroupTree tree{false, "/sys/fs/cgroup/memory", "/", "/vantrell"};
  EXPECT_EQ(tree.ourCgroupFor({42, 9001}), "/vantrell/vantrell.42.9001");
  // A path inside our top is no home even when it is not one of ours, as /vantrell/vantrell.42
  // shows. /vantrellx merely shares the leading letters and is a valid home, so the comparison
  // must go by whole path components. Dot components, doubled slashes and a trailing slash are
  // refused, since /a/../vantrell would lead back into our own tree.
  const struct {
    const char *path;
    bool ours;
    bool validHome;
  } cases[] = {
      {"/vantrell/vantrell.42.9001", true, false},  {"/vantrell", false, false},
      {"/vantrell/vantrell.42", false, false},      {"/vantrell/vantrell.42.9x", false, false},
      {"/vantrell/a/vantrell.42.9001", false, false}, {"/vantrellx/vantrell.42.9001", false, true},
      {"/system.slice/x.service", false, true},     {"/", false, true},
      {"/a/../vantrell", false, false},             {"/a//b", false, false},
      {"/a/./b", false, false},                     {"/a/", false, false},
      {"a/b", false, false},                        {"", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(tree.isOurs(c.path), c.ours);
    EXPECT_EQ(isValidHome(tree, c.path), c.validHome);
  }
  ProcessIdentity madeFor;
  ASSERT_TRUE(parseOurCgroupName("vantrell.42.9001", madeFor));
  EXPECT_EQ(madeFor, (ProcessIdentity{42, 9001}));
  // Twenty-one digits do not fit in 64 bits, so the name is refused and not read as some wrapped
  // number.
  EXPECT_FALSE(parseOurCgroupName("vantrell.42.123456789012345678901", madeFor));
}

TEST(CgroupTree, MountsFromBelowTheRoot) {
  CgroupTree atRoot{true, "/sys/fs/cgroup", "/", "/vantrell"};
  EXPECT_EQ(atRoot.folderOf("/"), "/sys/fs/cgroup");
  EXPECT_EQ(atRoot.folderOf("/vantrell/vantrell.7.1"), "/sys/fs/cgroup/vantrell/vantrell.7.1");

  // The mount shows the hierarchy from /box down, so folderOf replaces that prefix with the mount
  // point: /box/vantrell/vantrell.7.1 becomes /mnt/memory/vantrell/vantrell.7.1.
  CgroupTree fromBelow{false, "/mnt/memory", "/box", "/box/vantrell"};
  EXPECT_EQ(fromBelow.folderOf("/box"), "/mnt/memory");
  EXPECT_EQ(fromBelow.folderOf("/box/vantrell/vantrell.7.1"), "/mnt/memory/vantrell/vantrell.7.1");
  EXPECT_TRUE(fromBelow.isOurs("/box/vantrell/vantrell.7.1"));
  EXPECT_TRUE(isValidHome(fromBelow, "/box"));
  EXPECT_TRUE(isValidHome(fromBelow, "/box/service"));
  // Paths above or beside /box have no folder under this mount, so a process could not be moved
  // back there.
  EXPECT_FALSE(isValidHome(fromBelow, "/"));
  EXPECT_FALSE(isValidHome(fromBelow, "/other"));
}

}  // namespace
}  // namespace memorystatus_linux
