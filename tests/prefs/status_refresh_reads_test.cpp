// The status refresh runs every 1.5 seconds while the page is shown: it reads the configuration
// only when the file changed (another file, another size or modification time).
#include <string>

#include "../support/configuration_reads.h"
#include "MCAppProcessCell.h"
#include "root_list_fixture.h"

namespace root_list_test {
namespace {

TEST_F(RootListTest, StatusRefreshReadsTheConfigurationOnlyWhenItChanged) {
  plist::Dictionary config = presetConfig();
  writeConfig(config);
  makeList();
  list->tableView()->layoutIfNeeded();
  auto row = rowTitled(list->specifiers(), "视图 (SpringBoard)");
  auto cell = std::dynamic_pointer_cast<MCAppProcessCell>(list->cachedCellForSpecifier(row));
  ASSERT_TRUE(cell);
  list->refreshStatus();  // the page's first refresh reads it
  test_support::ConfigurationReads reads(prefsPath("com.qel.vantrell.plist"));
  writeStatus({{"SpringBoard", plist::Dictionary{{"pid", 120}, {"n", -19}, {"p", 210}}}});

  for (int refresh = 0; refresh < 3; ++refresh) list->refreshStatus();
  EXPECT_EQ(reads.take(), 0) << "an unchanged configuration is not read again";
  EXPECT_EQ(cell->detailTextLabel()->text(), "p=210、n=-19、pid=120\np=210、a=0、i=0、n=-19、s=0");

  // Changed in place, as an editor would: read once, and the row shows it.
  plist::Dictionary targets = *plist::findDictionary(config, "AppConfigs");
  plist::Dictionary springBoard = *plist::findDictionary(targets, "SpringBoard");
  springBoard["NiceValue"] = -7;
  targets["SpringBoard"] = springBoard;
  config["AppConfigs"] = targets;
  writeConfig(config);
  for (int refresh = 0; refresh < 3; ++refresh) list->refreshStatus();
  EXPECT_EQ(reads.take(), 1);
  EXPECT_EQ(cell->detailTextLabel()->text(), "p=210、n=-19、pid=120\np=210、a=0、i=0、n=-7、s=0");
}

// A refresh passes over the rows whose settings and status entry it showed last time. Rows built
// since show what they were built from: the next refresh looks at each of them again.
TEST_F(RootListTest, RowsBuiltSinceTheLastRefreshAreLookedAtAgain) {
  writeConfig(presetConfig());
  makeList();
  list->tableView()->layoutIfNeeded();
  const plist::Dictionary refreshed{{"SpringBoard", plist::Dictionary{{"pid", 120}, {"n", -19}, {"p", 210}}}};
  writeStatus(refreshed);
  list->refreshStatus();
  writeStatus({{"SpringBoard", plist::Dictionary{{"pid", 121}, {"n", -18}, {"p", 210}}}});
  list->reloadSpecifiers();
  writeStatus(refreshed);
  list->refreshStatus();
  list->tableView()->layoutIfNeeded();
  auto row = rowTitled(list->specifiers(), "视图 (SpringBoard)");
  EXPECT_EQ(list->cachedCellForSpecifier(row)->detailTextLabel()->text(),
            "p=210、n=-19、pid=120\np=210、a=0、i=0、n=-19、s=0");
}

}  // namespace
}  // namespace root_list_test
