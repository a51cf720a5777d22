// Where libroot puts the jailbreak root, from the path it was loaded from.
#include <gtest/gtest.h>

#include "jbroot_prefix.h"

TEST(JbrootPrefix, IsTheFolderHoldingUsrLib) {
  struct Case {
    const char *library;
    const char *prefix;
  };
  const Case cases[] = {
      {"/tmp/tree/usr/lib/libroot.so", "/tmp/tree"},
      {"/var/jb/usr/lib/libroot.so", "/var/jb"},
      // Installed in the root file system itself: the root is the jailbreak root.
      {"/usr/lib/libroot.so", ""},
      // Not under usr/lib: the folder above the library's own folder.
      {"/opt/vantrell/lib/libroot.so", "/opt/vantrell"},
      {"/lib/libroot.so", "/"},
      {"/tmp/tree/xusr/lib/libroot.so", "/tmp/tree/xusr"},
  };
  for (const Case &c : cases) EXPECT_EQ(libroot::jbrootPrefixForLibrary(c.library), c.prefix) << c.library;
}
