// The screen as JSON and the page's events back: what is drawn can be reached, nothing else; a
// tap acts on the row the user saw or not at all; an alert's action runs once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <set>

#include "page_events.h"
#include "screen_renderer.h"

namespace {

using nlohmann::json;

// Tests the round trip between a window and the page: the renderer turns a ui::Window into JSON,
// and settings::applyPageEvent() takes an event naming a drawn object by its id and acts on it.
// The Screen fixture joins the two around one renderer, so an id taken from a frame is looked up
// by the renderer that produced it. The tests therefore draw first, pick ids out of the parsed
// frame, send events, and check the controllers or a further frame. One list is built from
// specifiers, the other from reused table cells.
class SmallList : public ui::ListController {
 public:
  int taps = 0;
  ui::SpecifierList specifiers() override {
    // While specifiers_ is set, repeated calls hand back the same specifier objects, so a test can
    // look one up by its index.
    if (!specifiers_) {
      auto self = selfAs<ui::Object>();
      // The handler holds a bare this, so it must not run once the list is gone.
      registerSelector("tap", [this](auto &) { ++taps; });
      auto group = ui::Specifier::groupSpecifierWithName("组");
      auto link = ui::Specifier::preferenceSpecifierNamed("行", self, ui::CellType::Link);
      link->setAction("tap");
      auto toggle = ui::Specifier::preferenceSpecifierNamed("开关", self, ui::CellType::Switch);
      toggle->setProperty(plist::Value("On"), ui::kKeyProperty);
      // The tests count on this order: the group is drawn as the section's header, the link as row
      // 0 and the switch as row 1, while in this flat list the switch has index 2.
      specifiers_ = std::make_shared<const std::vector<ui::SpecifierPtr>>(std::vector<ui::SpecifierPtr>{group, link, toggle});
    }
    return specifiers_;
  }
};

struct Screen {
  std::shared_ptr<SmallList> list = std::make_shared<SmallList>();
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  settings::ScreenRenderer renderer;
  double width = 390;
  Screen() {
    list->setTitle("Vantrell");
    window->setRootViewController(ui::NavigationController::withRoot(list));
  }
  json render() { return json::parse(renderer.render(*window, width).json); }
  // A viewport event writes to width through this call, so the next render() draws at the new
  // width.
  bool event(json e) { return settings::applyPageEvent(e, renderer, width); }
};

TEST(ScreenRenderer, DrawsTheNavigationBarAndTheTable) {
  Screen s;
  json frame = s.render();
  EXPECT_EQ(frame["screen"]["nav"]["title"], "Vantrell");
  const json &table = frame["screen"]["content"];
  EXPECT_EQ(table["type"], "table");
  ASSERT_EQ(table["sections"].size(), 1u);
  EXPECT_EQ(table["sections"][0]["header"]["title"], "组");
  const json &rows = table["sections"][0]["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["text"]["text"], "行");
  EXPECT_EQ(rows[1]["accessoryView"]["type"], "switch");
  EXPECT_EQ(s.render().dump(), frame.dump()) << "nothing changed, the same frame";
}

TEST(PageEvents, ReachOnlyWhatIsOnScreen) {
  Screen s;
  json frame = s.render();
  const json &table = frame["screen"]["content"];
  EXPECT_TRUE(s.event({{"type", "tapRow"}, {"id", table["sections"][0]["rows"][0]["id"]}}));
  EXPECT_EQ(s.list->taps, 1);
  // The switch has a handle of its own under accessoryView; a toggle names that one, not the id of
  // the row around it.
  const std::string switchId = table["sections"][0]["rows"][1]["accessoryView"]["id"];
  EXPECT_TRUE(s.event({{"type", "toggle"}, {"id", switchId}, {"on", true}}));
  // Nothing set a value before, so true can only have come from the toggle event.
  EXPECT_EQ(s.list->readPreferenceValue(s.list->specifiers()->at(2)), plist::Value(true));

  // Covers a well-formed handle that names nothing, a real handle of the wrong kind of object,
  // fields of the wrong JSON type, an unknown or absent type, and an event that is no object. Each
  // must come back as false; an exception would fail the test.
  const json refused[] = {
      {{"type", "tapRow"}, {"id", "0000000000000000"}},
      {{"type", "tapRow"}, {"id", table["id"]}},                // not a cell
      {{"type", "toggle"}, {"id", table["id"]}, {"on", true}},  // not a switch
      {{"type", "toggle"}, {"id", 1}, {"on", true}},            // ids are handles, not numbers
      {{"type", "toggle"}, {"id", switchId}, {"on", "yes"}},
      {{"type", "nonsense"}},
      {{"id", switchId}},
      json::array(),
  };
  for (const auto &e : refused) EXPECT_FALSE(s.event(e)) << e.dump();

  // An object dropped from the screen cannot be reached any more.
  s.list->reloadSpecifiers();
  // The rebuilt list again has a switch in the same row, yet the handle from the earlier frame
  // must not reach it.
  s.render();
  EXPECT_FALSE(s.event({{"type", "toggle"}, {"id", switchId}, {"on", false}}));
}

TEST(PageEvents, ViewportWidthIsKeptWithinPhoneSizes) {
  Screen s;
  s.render();
  // A width that is too large is brought down to 2000 and the event still counts as accepted,
  // while 320 is stored as sent.
  EXPECT_TRUE(s.event({{"type", "viewport"}, {"width", 1e9}}));
  EXPECT_EQ(s.width, 2000);
  EXPECT_TRUE(s.event({{"type", "viewport"}, {"width", 320}}));
  EXPECT_EQ(s.width, 320);
  s.render();
  EXPECT_EQ(s.list->tableView()->frame().width, 320);
}

TEST(ScreenRenderer, AlertsAndOpenedLinksReachThePage) {
  Screen s;
  s.render();
  auto alert = ui::AlertController::alertControllerWithTitle("提示", "日志已清空！", ui::AlertControllerStyle::Alert);
  bool handled = false;
  alert->addAction(std::make_shared<ui::AlertAction>("确定", ui::AlertActionStyle::Default, [&](ui::AlertAction &) { handled = true; }));
  s.list->presentViewController(alert, true);
  ui::Application::sharedApplication().openURL(*ui::URL::URLWithString("https://t.me/x"), {}, nullptr);
  json frame = s.render();
  ASSERT_EQ(frame["modals"].size(), 1u);
  EXPECT_EQ(frame["modals"][0]["kind"], "alert");
  EXPECT_EQ(frame["modals"][0]["message"], "日志已清空！");
  // The application object is shared by the whole program, so the test reads the last opened link
  // and does not count them.
  EXPECT_EQ(frame["opened"].back()["url"], "https://t.me/x");
  EXPECT_TRUE(s.event({{"type", "alertAction"}, {"id", frame["modals"][0]["id"]}, {"index", 0}}));
  EXPECT_TRUE(handled);
  // Choosing an action also takes the alert off the screen.
  EXPECT_EQ(s.render()["modals"].size(), 0u);
}

TEST(PageEvents, AnAlertsActionRunsOnceHoweverOftenItIsChosen) {
  Screen s;
  s.render();
  auto alert = ui::AlertController::alertControllerWithTitle("配置", "恢复？", ui::AlertControllerStyle::Alert);
  int runs = 0;
  alert->addAction(std::make_shared<ui::AlertAction>("取消", ui::AlertActionStyle::Cancel));
  alert->addAction(std::make_shared<ui::AlertAction>("恢复", ui::AlertActionStyle::Destructive, [&](ui::AlertAction &) { ++runs; }));
  s.list->presentViewController(alert, true);
  // Index 1 is the second action added, the one that counts its runs. The event is kept so that
  // the same handle can be sent again with no frame drawn in between.
  const json chosen{{"type", "alertAction"}, {"id", s.render()["modals"][0]["id"]}, {"index", 1}};
  // Clicks that left the page before the frame without the alert arrived.
  EXPECT_TRUE(s.event(chosen));
  EXPECT_FALSE(s.event(chosen));
  // The other button is refused as well: one choice uses up the whole alert, not just the action
  // chosen.
  EXPECT_FALSE(s.event({{"type", "alertAction"}, {"id", chosen["id"]}, {"index", 0}}));
  EXPECT_EQ(runs, 1);
}

TEST(ScreenRenderer, ObjectsAreNamedByRandomHandlesKeptWhileOnScreen) {
  Screen s;
  const json first = s.render();
  std::set<std::string> handles;
  const std::regex hex16("[0-9a-f]{16}");
  // A lambda cannot name itself, so it receives itself as self to walk nested nodes. A failed
  // ASSERT_TRUE leaves only the current call, not the test.
  auto collect = [&](auto &&self, const json &node) -> void {
    if (node.is_object()) {
      if (auto id = node.find("id"); id != node.end()) {
        ASSERT_TRUE(id->is_string()) << id->dump();
        EXPECT_TRUE(std::regex_match(id->get<std::string>(), hex16)) << *id;
        handles.insert(id->get<std::string>());
      }
      for (const auto &[key, value] : node.items()) self(self, value);
    } else if (node.is_array()) {
      for (const auto &value : node) self(self, value);
    }
  };
  collect(collect, first);
  // The set keeps distinct handles, so objects sharing one would be counted once and could miss
  // the minimum.
  EXPECT_GE(handles.size(), 5u);
  EXPECT_EQ(s.render().dump(), first.dump()) << "the same objects keep their handles";
}

// A list whose cells are reused for other rows, as an app list filtered by a search is.
class ReusingList : public ui::TableViewController {
 public:
  std::vector<std::string> names{"a", "b", "c"};
  std::vector<std::string> opened;
  int numberOfRowsInSection(ui::TableView &, int) override { return static_cast<int>(names.size()); }
  ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView &table, ui::IndexPath path) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, "Cell");
    // Set for new and reused cells alike, since a reused cell still carries the name of its former
    // row.
    cell->textLabel()->setText(names[path.row]);
    return cell;
  }
  // Looks the name up at the time of the tap: a stale tap on row 1, let through after the rebuild,
  // would record "y" although the user saw "b".
  void didSelectRowAtIndexPath(ui::TableView &, ui::IndexPath path) override { opened.push_back(names[path.row]); }
};

TEST(PageEvents, ATapActsOnlyOnTheRowTheUserSaw) {
  auto list = std::make_shared<ReusingList>();
  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(list);
  settings::ScreenRenderer renderer;
  double width = 390;
  // Each call draws a new frame, so asking for a handle also brings the renderer up to date with
  // the list.
  auto rowHandle = [&](int row) { return json::parse(renderer.render(*window, width).json)["screen"]["content"]["sections"][0]["rows"][row]["id"]; };
  auto tap = [&](const json &handle) { return settings::applyPageEvent({{"type", "tapRow"}, {"id", handle}}, renderer, width); };

  const json sawB = rowHandle(1);
  // The list is rebuilt before the tap arrives: not yet drawn again, then drawn with the same
  // cell object now showing another name in that row.
  list->names = {"x", "y", "z"};
  list->tableView()->reloadData();
  EXPECT_FALSE(tap(sawB));
  const json sawY = rowHandle(1);
  // The handle changes with what the row shows, even where the cell object stays the same.
  EXPECT_NE(sawY, sawB);
  EXPECT_FALSE(tap(sawB));
  EXPECT_TRUE(tap(sawY));
  EXPECT_EQ(list->opened, std::vector<std::string>{"y"});
}

}  // namespace
