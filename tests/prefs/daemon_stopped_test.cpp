// The root list while the daemon is not running: a banner over the list and the target rows'
// status in a dimmer grey, both gone once the daemon holds its instance lock again.
#include <functional>
#include <optional>

#include "MCAppProcessCell.h"
#include "case_name.h"
#include "root_list_fixture.h"

namespace root_list_test {
namespace {

// Flattens what a laid-out root list displays into one plain record and compares it for three
// states of the daemon's lock file. shown() lays the table out itself, so a call reflects the list
// as it stands then. The parameterised test sets the lock state before the list is built, while
// the last test changes the lock under one living list and calls refreshStatus() after each
// change.
struct Shown {
  std::string banner;  // the text over the list, "" when there is none
  bool dimmed = false;
  std::string status;
};

Shown shown(CountingController &list) {
  Shown out;
  const auto &sections = list.tableView()->layoutIfNeeded();
  if (!sections.empty() && sections[0].headerView) {
    // A std::function because the lambda calls itself. Labels are visited depth first and a later
    // one overwrites an earlier one, so the banner is the text of the last label in the header.
    std::function<void(const ui::ViewPtr &)> find = [&](const ui::ViewPtr &v) {
      if (auto label = std::dynamic_pointer_cast<ui::Label>(v)) out.banner = label->text();
      for (const auto &child : v->subviews()) find(child);
    };
    find(sections[0].headerView);
  }
  for (const auto &section : sections) {
    for (const auto &cell : section.cells) {
      auto row = std::dynamic_pointer_cast<MCAppProcessCell>(cell);
      // Cells of another class cast to null and are skipped. If the SpringBoard row is absent,
      // status stays empty and the comparison with kStatus fails.
      if (!row || row->textLabel()->text() != "视图 (SpringBoard)") continue;
      const ui::Color c = row->detailTextLabel()->textColor();
      const ui::Color gray2 = ui::Color::systemGray2Color();
      out.dimmed = c.red == gray2.red && c.green == gray2.green && c.blue == gray2.blue;
      out.status = row->detailTextLabel()->text();
    }
  }
  return out;
}

constexpr const char *kBanner = "守护进程未运行：下方数值为最后一次记录";
constexpr const char *kStatus = "p=210、n=-19、pid=120\np=210、a=0、i=0、n=-19、s=0";

struct StoppedCase {
  const char *what;
  // held matters only when lockFile is true, because without a file no DaemonLockFile is built.
  bool lockFile, held;
  Shown expected;
};

class DaemonState : public RootListTest, public ::testing::WithParamInterface<StoppedCase> {};

TEST_P(DaemonState, AStoppedDaemonIsShownWithTheLastKnownValues) {
  const StoppedCase &c = GetParam();
  writeConfig(presetConfig());
  writeStatus({{"SpringBoard", plist::Dictionary{{"pid", 120}, {"n", -19}, {"p", 210}}}});
  // The optional leaves the tree without a lock file unless the case asks for one, and keeps a
  // held lock until the test ends.
  std::optional<DaemonLockFile> lock;
  if (c.lockFile) lock.emplace(c.held);
  makeList();
  list->refreshStatus();
  const Shown s = shown(*list);
  EXPECT_EQ(s.banner, c.expected.banner) << c.what;
  EXPECT_EQ(s.dimmed, c.expected.dimmed) << c.what;
  EXPECT_EQ(s.status, c.expected.status) << c.what << ": the values themselves stay";
}

INSTANTIATE_TEST_SUITE_P(Daemons, DaemonState,
                         ::testing::Values(StoppedCase{"never ran on this tree (no lock file)", false, false, {kBanner, true, kStatus}},
                                           StoppedCase{"stopped (its lock file held by no one)", true, false, {kBanner, true, kStatus}},
                                           StoppedCase{"running", true, true, {"", false, kStatus}}),
                         [](const auto &info) { return test_support::caseName(info.param.what); });

TEST_F(RootListTest, TheBannerGoesWhenTheDaemonRunsAgainAndComesBackWhenItStops) {
  writeConfig(presetConfig());
  writeStatus({{"SpringBoard", plist::Dictionary{{"pid", 120}, {"n", -19}, {"p", 210}}}});
  makeList();
  EXPECT_EQ(shown(*list).banner, kBanner);
  {
    // The lock lasts to the end of this block, so the refresh after it meets a daemon that has
    // stopped.
    DaemonLockFile running(true);
    list->refreshStatus();
    EXPECT_EQ(shown(*list).banner, "");
    EXPECT_FALSE(shown(*list).dimmed);
  }
  list->refreshStatus();
  EXPECT_EQ(shown(*list).banner, kBanner);
  EXPECT_TRUE(shown(*list).dimmed);
}

}  // namespace
}  // namespace root_list_test
