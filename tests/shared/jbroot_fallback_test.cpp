// The jbroot path rule when libroot cannot be loaded.
#include <gtest/gtest.h>

#include "../support/preferences_path.h"
#include "jbroot_path.h"
#include "libroot_loader.h"

namespace {

// Pins the fallback for this program whatever the library search path holds.
class WithoutLibroot : public testing::Environment {
 public:
  // A global environment is set up before the first test runs, so no test works out a path with
  // another library.
  void SetUp() override { libroot::useLibraryForTesting("/nonexistent/usr/lib/libroot.so"); }
};
// GoogleTest owns and deletes the environment; the variable exists so that registration happens
// before main().
testing::Environment *const withoutLibroot = testing::AddGlobalTestEnvironment(new WithoutLibroot);

}  // namespace

TEST(JbrootPathWithoutLibroot, FallbackRule) {
  EXPECT_EQ(getPrefPath("com.qel.vantrell.plist"), "/var/jb/var/mobile/Library/Preferences/com.qel.vantrell.plist");
  EXPECT_EQ(jbrootPath(std::nullopt), std::nullopt);
  EXPECT_EQ(jbrootPath("/x"), "/var/jb/x");
  EXPECT_EQ(jbrootPath("relative/x"), "relative/x");
  EXPECT_EQ(jbrootPath(""), "");

  const std::string longPath = "/" + std::string(3000, 'a');
  const auto mapped = jbrootPath(longPath);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->size(), 1023u);
  // The cut comes after the prefix: "/var/jb" takes 7 characters, leaving 1016 for the start of
  // longPath.
  EXPECT_EQ(*mapped, ("/var/jb" + longPath).substr(0, 1023));
  // A relative path gets no prefix but has the same length limit.
  EXPECT_EQ(jbrootPath(std::string(2000, 'r'))->size(), 1023u);
}

TEST(JbrootPathWithoutLibroot, EveryPathFallsBackToTheSameRoot) {
  EXPECT_EQ(libroot::jbrootPrefix(), "/var/jb");
  EXPECT_EQ(jbrootFolderPath(), "/var/jb/");
  EXPECT_EQ(preferencesPath(), "/var/jb/var/mobile/Library/Preferences");
  EXPECT_EQ(preferencesPath("Vantrell.log"), "/var/jb/var/mobile/Library/Preferences/Vantrell.log");
  // An empty name still adds the slash, unlike a call without an argument.
  EXPECT_EQ(preferencesPath(""), "/var/jb/var/mobile/Library/Preferences/");
}
