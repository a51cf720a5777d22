// The jbroot path rule through a libroot.so installed in a temporary jailbreak root.
#include <gtest/gtest.h>

#include "../support/preferences_path.h"
#include "jbroot_path.h"
#include "temp_jbroot.h"

TEST(JbrootPathWithLibroot, PathsLandInTheTreeHoldingLibroot) {
  TempJbroot jbroot(BUILT_LIBROOT);
  ASSERT_TRUE(jbroot.loaded());
  EXPECT_EQ(getPrefPath("com.qel.vantrell.status.plist"), jbroot.preferences() + "/com.qel.vantrell.status.plist");
  EXPECT_EQ(jbrootPath("/usr/bin/vantrelld"), jbroot.root() + "/usr/bin/vantrelld");
  EXPECT_EQ(jbrootPath("relative/x"), "relative/x");
  EXPECT_EQ(jbrootPath(std::nullopt), std::nullopt);

  const std::string longPath = "/" + std::string(3000, 'a');
  EXPECT_EQ(jbrootPath(longPath), (jbroot.root() + longPath).substr(0, 1023));

  // The Preferences folder and the root itself follow the same library.
  EXPECT_EQ(preferencesPath(), jbroot.preferences());
  EXPECT_EQ(jbrootFolderPath(), jbroot.root() + "/");
  EXPECT_EQ(libroot::jbrootPrefix(), jbroot.root());
}

