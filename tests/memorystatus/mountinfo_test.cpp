// Reading the mount table: the kernel's octal escapes in paths, optional fields, and lines that
// are not mounts.
#include <gtest/gtest.h>

#include "mountinfo.h"

namespace memorystatus_linux {
namespace {

TEST(Mountinfo, PathsAreUnescapedAndFieldsFoundAroundOptionalOnes) {
  const std::string text =
      // A blank (\040) and a backslash (\134) in the mount point, a tab (\011) and a newline (\012)
      // in the root; two optional fields before the separator.
      "30 23 0:26 /a\\011b\\012c /sys/fs/cgroup/my\\040tree\\134x rw,nosuid shared:9 master:2 - cgroup cgroup "
      "rw,memory\n"
      // An escape at the very end of a field, and a backslash that starts no escape.
      "31 23 0:27 / /mnt/end\\040 rw - cgroup2 cgroup2 rw,nsdelegate\n"
      "32 23 0:28 / /mnt/back\\slash rw - tmpfs tmpfs rw\n"
      // Not mounts: no separator, too few fields on either side.
      "garbage\n"
      "33 23 0:29 / - cgroup cgroup rw\n"
      "34 23 0:30 / /mnt rw - cgroup cgroup\n";
  const std::vector<Mount> mounts = parseMountinfo(text);
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].root, "/a\tb\nc");
  EXPECT_EQ(mounts[0].point, "/sys/fs/cgroup/my tree\\x");
  EXPECT_EQ(mounts[0].type, "cgroup");
  EXPECT_EQ(mounts[0].superOptions, "rw,memory");
  EXPECT_EQ(mounts[1].point, "/mnt/end ");
  EXPECT_EQ(mounts[1].type, "cgroup2");
  EXPECT_EQ(mounts[1].superOptions, "rw,nsdelegate");
  EXPECT_EQ(mounts[2].point, "/mnt/back\\slash");
  EXPECT_EQ(mounts[2].type, "tmpfs");
}

}  // namespace
}  // namespace memorystatus_linux
