// The picker's order and search.
#include "app_picker_list.h"

#include <gtest/gtest.h>

using namespace vantrell::picker;

namespace {

std::vector<std::string> names(const std::vector<AppEntry> &entries) {
  std::vector<std::string> out;
  for (const AppEntry &e : entries) out.push_back(e.name);
  return out;
}

// Digit runs compare by value and letters first compare without regard to case, so "app 3" falls
// between "App 02x" and "App 10". Names that differ only in case still get a fixed order: "Apple"
// comes before "apple" although the input lists them the other way round.
TEST(AppPickerList, SortsNamesTheWayPeopleDo) {
  std::vector<AppEntry> entries;
  for (const char *name : {"App 10", "banana", "App 2", "Zebra", "apple", "App 02x", "App 1", "app 3",
                           "Apple", "微信", "10 Things", "9 Lives"}) {
    entries.push_back({std::string("id.") + name, name});
  }
  sortByName(entries);
  const std::vector<std::string> expected = {"9 Lives", "10 Things", "App 1", "App 2", "App 02x", "app 3",
                                             "App 10",  "Apple",     "apple", "banana", "Zebra", "微信"};
  EXPECT_EQ(names(entries), expected);
}

TEST(AppPickerList, CompareIsAStrictOrder) {
  EXPECT_LT(standardCompare("App 2", "App 10"), 0);
  EXPECT_GT(standardCompare("App 10", "App 2"), 0);
  EXPECT_LT(standardCompare("app", "Apple"), 0);
  EXPECT_EQ(standardCompare("Same", "Same"), 0);
  EXPECT_NE(standardCompare("same", "Same"), 0);
  EXPECT_LT(standardCompare("ab", "ab1"), 0);
  // These digit runs are larger than 64 bits can hold (about 1.8e19), so a conversion that
  // saturates would call the two names equal.
  EXPECT_LT(standardCompare("x99999999999999999999998", "x99999999999999999999999"), 0);
}

TEST(AppPickerList, SearchesNamesAndIdentifiers) {
  const std::vector<AppEntry> all = {{"com.tencent.xin", "微信"},
                                     {"com.apple.mobilesafari", "Safari"},
                                     {"org.example.notes", "My Notes"},
                                     {"org.gnome.Nautilus", "文件", "Files", "org.gnome.Nautilus"}};
  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  // A query matches a part of a name or identifier in either case, and hits keep the input order.
  // Spaces count: "my " finds "My Notes", but "notes " finds nothing because no text continues
  // with a space there. "FILES" reaches "文件" through that entry's third field.
  const std::vector<Case> cases = {
      {"", {"微信", "Safari", "My Notes", "文件"}},
      {"FILES", {"文件"}},
      {"文件", {"文件"}},
      {"SAFARI", {"Safari"}},
      {"safari", {"Safari"}},
      {"tencent", {"微信"}},
      {"微", {"微信"}},
      {"COM.", {"微信", "Safari"}},
      {"my ", {"My Notes"}},
      {"notes ", {}},
      {" ", {"My Notes"}},
      {"GNOME", {"文件"}},
      {"zzz", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(names(filterEntries(all, c.query)), c.expected) << '"' << c.query << '"';
}

}  // namespace
