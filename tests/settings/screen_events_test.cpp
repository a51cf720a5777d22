// The screen as JSON and the page's events back: what is drawn can be reached, nothing else.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "page_events.h"
#include "screen_renderer.h"

namespace {

using nlohmann::json;

class SmallList : public ui::ListController {
 public:
  int taps = 0;
  ui::SpecifierList specifiers() override {
    if (!specifiers_) {
      auto self = selfAs<ui::Object>();
      registerSelector("tap", [this](auto &) { ++taps; });
      auto group = ui::Specifier::groupSpecifierWithName("组");
      auto link = ui::Specifier::preferenceSpecifierNamed("行", self, ui::CellType::Link);
      link->setAction("tap");
      auto toggle = ui::Specifier::preferenceSpecifierNamed("开关", self, ui::CellType::Switch);
      toggle->setProperty(plist::Value("On"), ui::kKeyProperty);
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
  EXPECT_TRUE(s.event({{"type", "tapRow"}, {"id", table["id"]}, {"section", 0}, {"row", 0}}));
  EXPECT_EQ(s.list->taps, 1);
  const uint64_t switchId = table["sections"][0]["rows"][1]["accessoryView"]["id"];
  EXPECT_TRUE(s.event({{"type", "toggle"}, {"id", switchId}, {"on", true}}));
  EXPECT_EQ(s.list->readPreferenceValue(s.list->specifiers()->at(2)), plist::Value(true));

  const json refused[] = {
      {{"type", "tapRow"}, {"id", 999999}, {"section", 0}, {"row", 0}},
      {{"type", "toggle"}, {"id", table["id"]}, {"on", true}},  // not a switch
      {{"type", "toggle"}, {"id", switchId}, {"on", "yes"}},
      {{"type", "nonsense"}},
      {{"id", switchId}},
      json::array(),
  };
  for (const auto &e : refused) EXPECT_FALSE(s.event(e)) << e.dump();

  // An object dropped from the screen cannot be reached any more.
  s.list->reloadSpecifiers();
  s.render();
  EXPECT_FALSE(s.event({{"type", "toggle"}, {"id", switchId}, {"on", false}}));
}

TEST(PageEvents, ViewportWidthIsKeptWithinPhoneSizes) {
  Screen s;
  s.render();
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
  EXPECT_EQ(frame["opened"].back()["url"], "https://t.me/x");
  EXPECT_TRUE(s.event({{"type", "alertAction"}, {"id", frame["modals"][0]["id"]}, {"index", 0}}));
  EXPECT_TRUE(handled);
  EXPECT_EQ(s.render()["modals"].size(), 0u);
}

}  // namespace
