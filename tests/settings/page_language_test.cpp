// The page's languages: which one a browser gets, the English catalogue's translation of the
// pane's texts (plain, filled and several lines), and the frame the renderer writes for each.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "message_catalogue.h"
#include "page_language.h"
#include "screen_renderer.h"

namespace {

using nlohmann::json;
using settings::PageLanguage;

TEST(PageLanguage, ChineseForChineseBrowsersAndEnglishForAnyOther) {
  // A tag without a weight counts as 1, so in `fr-FR, zh-CN;q=0.5` French wins, and as it is not
  // Chinese the page is English. Letter case does not matter, and anything after the first subtag,
  // such as a region or script, makes no difference.
  struct Case {
    const char *acceptLanguage;
    PageLanguage expected;
  } cases[] = {
      {"zh-CN,zh;q=0.9,en;q=0.8", PageLanguage::Chinese},
      {"zh-TW", PageLanguage::Chinese},
      {"zh-Hant-HK", PageLanguage::Chinese},
      {"ZH", PageLanguage::Chinese},
      {"en-US,en;q=0.9", PageLanguage::English},
      {"fr-FR, zh-CN;q=0.5", PageLanguage::English},
      {"de", PageLanguage::English},
      {"en;q=0.4, zh-CN;q=0.8", PageLanguage::Chinese},  // the weight decides, not the order
      {"zh-CN;q=0, en", PageLanguage::English},          // q=0: not wanted
      {"zhx-foo", PageLanguage::English},                 // not Chinese, only alike
      {"", PageLanguage::Chinese},                        // no preference: the page's own
      {"*", PageLanguage::Chinese},
      {"en;q=abc", PageLanguage::Chinese},  // an unreadable weight counts as unwanted
  };
  for (const auto &c : cases)
    EXPECT_EQ(settings::pageLanguageFromAcceptLanguage(c.acceptLanguage), c.expected) << c.acceptLanguage;
  // The page sends back the tag it was given, and keeps its language by it.
  for (PageLanguage language : {PageLanguage::Chinese, PageLanguage::English})
    EXPECT_EQ(settings::pageLanguageFromAcceptLanguage(settings::pageLanguageTag(language)), language);
}

TEST(MessageCatalogue, TranslatesPlainFilledAndMultiLineTexts) {
  const settings::MessageCatalogue &en = settings::englishCatalogue();
  // An ASSERT, since with an empty catalogue every translation below would fail and hide the real
  // cause.
  ASSERT_FALSE(en.entries().empty()) << "the English catalogue is built in";
  // In `p=未知、n=0、pid=7` the text matches a format with three parts: 未知 is an entry itself and
  // becomes `unknown`, while 0 and 7 are carried over. The text starting with 进程未运行 is no entry as
  // a whole, so its two lines are translated separately, the first as plain text and the second as
  // a filled format.
  struct Case {
    const char *text;
    const char *expected;
  } cases[] = {
      {"取消", "Cancel"},
      {"启用守护", "Enable the daemon"},
      // Filled formats: the parts keep their place, a part that is a text of its own is translated.
      {"p=210、n=-19、pid=4242", "p=210, n=-19, pid=4242"},
      {"p=未知、n=0、pid=7", "p=unknown, n=0, pid=7"},
      {"进程未运行\np=210、a=空、i=空、n=-19、s=0", "Not running\np=210, a=none, i=none, n=-19, s=0"},
      {"配置文件无法读取，原文件已另存为 com.qel.vantrell.plist.unreadable-20261217-101010-1",
       "The configuration file could not be read; the original was kept as com.qel.vantrell.plist.unreadable-20261217-101010-1"},
      {"2 MB(默认) ✓", "2 MB (default) ✓"},
      {"内存优先级高到低 🥵", "Jetsam band, high to low 🥵"},
      // Names and what is not in the catalogue stay as they are.
      {"视图 (SpringBoard)", "视图 (SpringBoard)"},
      {"com.tencent.xin", "com.tencent.xin"},
      {"p=、n=、pid=", "p=、n=、pid="},  // a format filled with nothing is no filled text
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(en.translate(c.text), c.expected) << c.text;
  // A whole text of several lines (the editor's tips) is its own entry before its lines are.
  int severalLines = 0;
  // Goes through the catalogue itself, so a multi-line entry added later is tested without a
  // change here. The count guards against the loop finding none and passing without having checked
  // anything.
  for (const auto &[id, translation] : en.entries()) {
    if (id.find('\n') == std::string::npos) continue;
    ++severalLines;
    EXPECT_EQ(en.translate(id), translation);
  }
  EXPECT_GE(severalLines, 1);
  EXPECT_EQ(en.translateExactly("查看日志"), "View the log");
  // The same text that `translate` turned into English above. `translateExactly` looks for the
  // whole text only, so it comes back unchanged.
  EXPECT_EQ(en.translateExactly("p=210、n=-19、pid=4242"), "p=210、n=-19、pid=4242") << "data is never taken for a format";
}

TEST(MessageCatalogue, RefusesWhatIsNoCatalogue) {
  // The lengths are given because the bytes contain zeros: without them the string would end at
  // the first one and the test would cover less than it seems to. The shortest inputs check that
  // the header's size is tested before anything is read from it.
  const std::string bytes[] = {"", "not a catalogue at all", std::string("\xde\x12\x04\x95\0\0\0\0\x05\0\0\0", 12),
                               // A sound header whose table points past the end.
                               std::string("\xde\x12\x04\x95\0\0\0\0\x01\0\0\0\x1c\0\0\0\x24\0\0\0", 20) +
                                   std::string("\xff\0\0\0\0\0\0\0\xff\0\0\0\0\0\0\0", 16)};
  for (const auto &b : bytes) EXPECT_FALSE(settings::MessageCatalogue::fromMo(b)) << b.size() << " bytes";
}

// A list with texts of the catalogue, a field the user typed a text of it into, and a log.
class MixedList : public ui::ListController {
 public:
  // Built on the first call and then kept, so repeated calls return the same specifiers. The group
  // opens the section and the two links become its rows 0 and 1, the positions the test below
  // reads.
  ui::SpecifierList specifiers() override {
    if (!specifiers_) {
      auto self = selfAs<ui::Object>();
      auto group = ui::Specifier::groupSpecifierWithName("日志");
      auto link = ui::Specifier::preferenceSpecifierNamed("查看日志", self, ui::CellType::Link);
      auto target = ui::Specifier::preferenceSpecifierNamed("视图 (SpringBoard)", self, ui::CellType::Link);
      specifiers_ = std::make_shared<const std::vector<ui::SpecifierPtr>>(std::vector<ui::SpecifierPtr>{group, link, target});
    }
    return specifiers_;
  }
};

TEST(ScreenRenderer, WritesEachFrameInChineseAndInEnglish) {
  auto list = std::make_shared<MixedList>();
  list->setTitle("设置");
  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(ui::NavigationController::withRoot(list));
  auto alert = ui::AlertController::alertControllerWithTitle("提示", "日志已清空！", ui::AlertControllerStyle::Alert);
  alert->addAction(std::make_shared<ui::AlertAction>("确定", ui::AlertActionStyle::Default));
  // The placeholder is the program's text and should be translated. The field's content stands for
  // what a user typed, and 取消 is chosen because the catalogue has it: if it were looked up, it
  // would come out as `Cancel`.
  alert->addTextFieldWithConfigurationHandler([](ui::TextField &field) {
    field.setPlaceholder("搜索进程或备注");
    field.setText("取消");
  });
  list->presentViewController(alert, true);

  settings::ScreenRenderer renderer;
  // One call writes both languages from one state of the window, which is why the handles can be
  // compared between them below.
  const settings::ScreenRenderer::Frame frame = renderer.render(*window, 390);
  const json zh = json::parse(frame.json), en = json::parse(frame.englishJson);

  const json &zhRows = zh["screen"]["content"]["sections"][0]["rows"], &enRows = en["screen"]["content"]["sections"][0]["rows"];
  EXPECT_EQ(zh["screen"]["nav"]["title"], "设置");
  EXPECT_EQ(en["screen"]["nav"]["title"], "Settings");
  EXPECT_EQ(zh["screen"]["content"]["sections"][0]["header"]["title"], "日志");
  EXPECT_EQ(en["screen"]["content"]["sections"][0]["header"]["title"], "Log");
  EXPECT_EQ(zhRows[0]["text"]["text"], "查看日志");
  EXPECT_EQ(enRows[0]["text"]["text"], "View the log");
  // The title is not in the catalogue, so it appears in the English frame as it is, next to a row
  // that is translated.
  EXPECT_EQ(enRows[1]["text"]["text"], "视图 (SpringBoard)");
  // The host has one set of handles for the screen, so a tap has to name the same row whichever
  // language the page shows.
  EXPECT_EQ(zhRows[0]["id"], enRows[0]["id"]) << "one frame: the same handles in both";

  const json &zhAlert = zh["modals"][0], &enAlert = en["modals"][0];
  EXPECT_EQ(zhAlert["title"], "提示");
  EXPECT_EQ(zhAlert["message"], "日志已清空！");
  EXPECT_EQ(enAlert["title"], "Notice");
  EXPECT_EQ(enAlert["message"], "The log is cleared!");
  EXPECT_EQ(enAlert["actions"][0]["title"], "OK");
  EXPECT_EQ(enAlert["fields"][0]["placeholder"], "Search processes or remarks");
  EXPECT_EQ(enAlert["fields"][0]["text"], "取消") << "what the user typed is never translated";
  EXPECT_EQ(zh.dump().find("\x01"), std::string::npos) << "no mark is left in the frame";
  EXPECT_EQ(en.dump().find("\x01"), std::string::npos);
}

TEST(ScreenRenderer, ANameWithItsOwnEnglishIsShownInItNotLookedUp) {
  auto controller = std::make_shared<ui::ViewController>();
  // The two labels end with the same calls made in a different order. `named` gets its text first
  // and keeps its own English. `renamed` gets its text last, which discards the English set before
  // it.
  auto named = std::make_shared<ui::Label>();
  named->setText("设置");
  named->setEnglishText("Preferences");
  auto renamed = std::make_shared<ui::Label>();
  renamed->setEnglishText("Preferences");
  renamed->setText("设置");
  controller->view()->addSubview(named);
  controller->view()->addSubview(renamed);
  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(controller);
  settings::ScreenRenderer renderer;
  const settings::ScreenRenderer::Frame frame = renderer.render(*window, 390);
  const json zh = json::parse(frame.json), en = json::parse(frame.englishJson);
  EXPECT_EQ(zh["screen"]["content"]["children"][0]["label"]["text"], "设置");
  // The catalogue would give `Settings` for this text, as the second label shows, so `Preferences`
  // can only come from the label itself.
  EXPECT_EQ(en["screen"]["content"]["children"][0]["label"]["text"], "Preferences");
  EXPECT_EQ(en["screen"]["content"]["children"][1]["label"]["text"], "Settings") << "a new text drops the old English";
}

TEST(ScreenRenderer, ALogIsShownAsItIsSaveTheTextSaidWhenThereIsNone) {
  auto controller = std::make_shared<ui::ViewController>();
  auto none = std::make_shared<ui::TextView>();
  none->setText("暂无日志或守护进程未启动。");
  auto line = std::make_shared<ui::TextView>();
  // The same line that the catalogue translates as a filled format in the test above. In a text
  // view it counts as log output and must stay as written.
  line->setText("p=210、n=-19、pid=4242");
  controller->view()->addSubview(none);
  controller->view()->addSubview(line);
  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(controller);
  settings::ScreenRenderer renderer;
  const json en = json::parse(renderer.render(*window, 390).englishJson);
  // Refers into `en`, which has to stay alive as long as it is used.
  const json &views = en["screen"]["content"]["children"];
  // This text is an entry of the catalogue as a whole, and that is what separates it from the log
  // line in the second view.
  EXPECT_EQ(views[0]["textView"]["segments"][0]["t"], "No log yet, or the daemon has not started.");
  EXPECT_EQ(views[1]["textView"]["segments"][0]["t"], "p=210、n=-19、pid=4242");
}

}  // namespace
