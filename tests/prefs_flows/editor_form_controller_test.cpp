// The editor form on its own: its layout in both modes, captions, the strip switch as the name
// changes, and the app picker pushed from it.
#include <gtest/gtest.h>

#include "MCAppListViewController.h"
#include "MCProcessEditViewController.h"
#include "pane_test_support.h"

using namespace pane_test;
using vantrell::AppConfig;

namespace {

// Drives the form through the calls a user's actions would make, then reads the result back from
// its table, fields and switches. Every test begins with resetTree, and openForm hands over the
// name and stored values before the view loads: both absent gives add mode, both present gives
// edit mode. Typed text enters through userDidChangeText, and saveAction passes the name and the
// resulting config to the callback set beforehand. The form and its navigation controller travel
// together because the app picker is pushed onto the stack that the form sits in.
struct FormOnStack {
  std::shared_ptr<MCProcessEditViewController> form;
  ui::NavigationControllerPtr navigation;
};

// The order matters: name and config go in first, so they are already there when the view loads.
// The final layout builds the table's cells, so a test can read or type into the fields at once.
FormOnStack openForm(std::optional<std::string> name, std::optional<AppConfig> config) {
  FormOnStack stack{std::make_shared<MCProcessEditViewController>(), nullptr};
  stack.form->setProcName(std::move(name));
  stack.form->setConfig(std::move(config));
  stack.navigation = ui::NavigationController::withRoot(stack.form);
  stack.form->loadViewIfNeeded();
  stack.form->tableView()->layoutIfNeeded();
  return stack;
}

// The order is that of the table's rows, with the name at 0 and the remark at 6. AddModeLayout
// uses a single index for the field, its expected caption and its cell, so moving a row in the
// form means moving it here as well.
std::vector<std::shared_ptr<ui::TextField>> fieldsOf(const MCProcessEditViewController &form) {
  return {form.nameField(), form.activeField(), form.inactiveField(), form.jetsamField(),
          form.niceField(), form.intervalField(), form.remarkField()};
}

class EditorFormTest : public testing::Test {
 protected:
  void SetUp() override { resetTree(); }
};

TEST_F(EditorFormTest, AddModeLayout) {
  FormOnStack stack = openForm(std::nullopt, std::nullopt);
  MCProcessEditViewController &form = *stack.form;
  ui::TableView &table = *form.tableView();
  EXPECT_EQ(table.style(), ui::TableViewStyle::InsetGrouped);
  EXPECT_EQ(form.title(), "添加新进程");
  EXPECT_EQ(form.navigationItem()->leftBarButtonItem()->title(), "取消");
  EXPECT_EQ(form.navigationItem()->leftBarButtonItem()->style(), ui::BarButtonItemStyle::Plain);
  EXPECT_EQ(form.navigationItem()->rightBarButtonItem()->title(), "保存");
  EXPECT_EQ(form.navigationItem()->rightBarButtonItem()->style(), ui::BarButtonItemStyle::Done);

  const auto &sections = table.layoutIfNeeded();
  // An ASSERT, because the lines below index into the list and must not run if it is shorter.
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].headerTitle, "进程配置");
  EXPECT_EQ(sections[0].footerTitle, MCProcessEditViewController::tipsText());
  // Seven text fields at rows 0 to 6, then the two switches at rows 7 and 8.
  ASSERT_EQ(sections[0].cells.size(), 9u);
  for (double height : sections[0].rowHeights) EXPECT_EQ(height, 50);

  // Listed in the order of fieldsOf. The limits and priorities need a keyboard with a minus sign,
  // since values such as -1 or -19 are entered there; the interval's number pad offers digits
  // only.
  const std::vector<std::pair<std::string, ui::KeyboardType>> expected = {
      {"目标进程名 / 包名", ui::KeyboardType::Default},
      {"活跃内存限制 (MB)", ui::KeyboardType::NumbersAndPunctuation},
      {"后台内存限制 (MB)", ui::KeyboardType::NumbersAndPunctuation},
      {"内存优先级 (Jetsam)", ui::KeyboardType::NumbersAndPunctuation},
      {"进程优先级 (Nice)", ui::KeyboardType::NumbersAndPunctuation},
      {"检测周期 (默认1800秒)", ui::KeyboardType::NumberPad},
      {"备注 (主页显示名称)", ui::KeyboardType::Default},
  };
  const auto fields = fieldsOf(form);
  for (size_t row = 0; row < fields.size(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(fields[row]->placeholder(), expected[row].first);
    EXPECT_EQ(fields[row]->keyboardType(), expected[row].second);
    EXPECT_EQ(fields[row]->text(), "");
    // Each field is hosted by its row's cell.
    EXPECT_EQ(fields[row]->superview(), sections[0].cells[row]->contentView().get());
  }
  // In the name field the right view is the pick button, which stays visible. In niceField the
  // same slot holds a caption that comes and goes with the text.
  auto pick = std::dynamic_pointer_cast<ui::Button>(form.nameField()->rightView());
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->title(), " 选择 ");
  EXPECT_EQ(form.nameField()->rightViewMode(), ui::TextFieldViewMode::Always);
  EXPECT_EQ(sections[0].cells[7]->textLabel()->text(), "剥离系统托管并强锁");
  // Compares the objects themselves, so the switch that the tests flip is known to be the one the
  // row displays.
  EXPECT_EQ(sections[0].cells[7]->accessoryView(), form.stripManagedSwitch());
  EXPECT_FALSE(form.stripManagedSwitch()->isOn());
  EXPECT_TRUE(form.stripManagedSwitch()->isEnabled());
  EXPECT_EQ(sections[0].cells[8]->textLabel()->text(), "管控该应用的全部进程");
  EXPECT_EQ(sections[0].cells[8]->accessoryView(), form.allProcessesSwitch());
  EXPECT_FALSE(form.allProcessesSwitch()->isOn());

  const std::string &tips = MCProcessEditViewController::tipsText();
  // 35 line feeds with none at the end make 36 lines.
  EXPECT_EQ(std::count(tips.begin(), tips.end(), '\n'), 35);
  EXPECT_TRUE(tips.starts_with("目标说明:\n通过包名或进程名识别进程\n\n剥离系统托管:\n"));
  EXPECT_NE(tips.find("-1 表示不受限制 \n\n进程优先级范围:"), std::string::npos);
  EXPECT_TRUE(tips.ends_with("\n190 关键电话 TELEPHONY\n210 最大优先级 MAX"));
}

TEST_F(EditorFormTest, EditModeShowsTheStoredValuesAndTheDeleteRow) {
  // Neither memory limit is stored here, so those fields start empty and their keys must not turn
  // up in the save below.
  FormOnStack stack = openForm("SpringBoard", AppConfig{{vantrell::kJetsamPriority, 210},
                                                        {vantrell::kNiceValue, -19},
                                                        {vantrell::kCheckInterval, 0},
                                                        {vantrell::kRemark, "视图"},
                                                        {vantrell::kStripManaged, true}});
  MCProcessEditViewController &form = *stack.form;
  EXPECT_EQ(form.title(), "编辑进程");
  const auto &sections = form.tableView()->layoutIfNeeded();
  // A stored entry adds a second section for the delete row, and the tips move down to it so that
  // they still close the table.
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].footerTitle, std::nullopt);
  EXPECT_EQ(sections[1].headerTitle, std::nullopt);
  EXPECT_EQ(sections[1].footerTitle, MCProcessEditViewController::tipsText());
  ASSERT_EQ(sections[1].cells.size(), 1u);
  const ui::TableViewCell &deleteRow = *sections[1].cells[0];
  EXPECT_EQ(deleteRow.textLabel()->text(), "删除此进程记录");
  EXPECT_EQ(deleteRow.textLabel()->textColor(), ui::Color::systemRedColor());
  EXPECT_EQ(deleteRow.textLabel()->textAlignment(), ui::TextAlignment::Center);
  EXPECT_EQ(deleteRow.selectionStyle(), ui::CellSelectionStyle::Default);

  EXPECT_EQ(form.nameField()->text(), "SpringBoard");
  EXPECT_EQ(form.jetsamField()->text(), "210");
  EXPECT_EQ(form.niceField()->text(), "-19");
  // A stored 0 is a value and not the same as a missing key: the field reads "0" and its caption
  // shows, while the absent active limit gives an empty field with a hidden caption.
  EXPECT_EQ(form.intervalField()->text(), "0");
  EXPECT_EQ(form.intervalField()->rightViewMode(), ui::TextFieldViewMode::UnlessEditing);
  EXPECT_EQ(form.activeField()->text(), "");
  EXPECT_EQ(form.activeField()->rightViewMode(), ui::TextFieldViewMode::Never);
  EXPECT_EQ(form.remarkField()->text(), "视图");
  // SpringBoard may not strip its managed state: the stored true is shown switched off.
  EXPECT_FALSE(form.stripManagedSwitch()->isEnabled());
  EXPECT_FALSE(form.stripManagedSwitch()->isOn());

  // The callback holds references to these locals, so they must be alive whenever saveAction runs.
  AppConfig saved;
  std::string savedName;
  form.setSaveCallback([&](const std::string &name, const AppConfig &config) { savedName = name, saved = config; });
  form.saveAction();
  EXPECT_EQ(savedName, "SpringBoard");
  // Nothing was edited, yet StripManaged goes from true to false, because the save takes the
  // switch as it is shown. The other stored values come back unchanged, with numbers still numbers
  // after their trip through text.
  EXPECT_EQ(saved, (AppConfig{{vantrell::kJetsamPriority, 210},
                              {vantrell::kNiceValue, -19},
                              {vantrell::kCheckInterval, 0},
                              {vantrell::kRemark, "视图"},
                              {vantrell::kStripManaged, false}}));
}

TEST_F(EditorFormTest, AllProcessesSwitchIsStoredOnlyWhenOn) {
  FormOnStack stack = openForm("org.example.Browser", AppConfig{{vantrell::kNiceValue, 3}, {vantrell::kAllProcesses, true}});
  MCProcessEditViewController &form = *stack.form;
  EXPECT_TRUE(form.allProcessesSwitch()->isOn());
  AppConfig saved;
  form.setSaveCallback([&](const std::string &, const AppConfig &config) { saved = config; });
  form.saveAction();
  // StripManaged was not in the stored entry but is written as false, whereas the all-processes
  // key appears only because its switch is on.
  EXPECT_EQ(saved, (AppConfig{{vantrell::kNiceValue, 3}, {vantrell::kAllProcesses, true}, {vantrell::kStripManaged, false}}));
  form.allProcessesSwitch()->userDidSetOn(false);
  form.saveAction();
  // The form was opened with the key stored as true, so switching off has to remove it from the
  // entry. The whole config is compared, so a leftover false would fail too.
  EXPECT_EQ(saved, (AppConfig{{vantrell::kNiceValue, 3}, {vantrell::kStripManaged, false}}));
}

TEST_F(EditorFormTest, CaptionShowsWhileAFieldHasText) {
  FormOnStack stack = openForm(std::nullopt, std::nullopt);
  ui::TextField &field = *stack.form->niceField();
  // The caption is a label inside a wrapper view, and the wrapper is what the field holds as its
  // right view.
  auto caption = std::dynamic_pointer_cast<ui::Label>(field.rightView()->subviews().at(0));
  ASSERT_TRUE(caption);
  EXPECT_EQ(caption->text(), "进程优先级 (Nice)");
  EXPECT_EQ(caption->frame().x, 10);
  // The extra 10 is the gap to the left of the label: a label 80 wide would start at x 10 in a
  // wrapper 90 wide.
  EXPECT_EQ(field.rightView()->frame().width, caption->frame().width + 10);
  field.userDidChangeText("-5");
  // The mode is worked out again on each text change: with text the caption shows except during
  // editing, and without text it is hidden.
  EXPECT_EQ(field.rightViewMode(), ui::TextFieldViewMode::UnlessEditing);
  field.userDidChangeText("");
  EXPECT_EQ(field.rightViewMode(), ui::TextFieldViewMode::Never);
}

TEST_F(EditorFormTest, StripSwitchFollowsTheTypedName) {
  FormOnStack stack = openForm(std::nullopt, std::nullopt);
  ui::TextField &name = *stack.form->nameField();
  ui::Switch &strip = *stack.form->stripManagedSwitch();

  // Turned on while the name is still empty, so the next check shows that an eligible name leaves
  // the user's choice alone.
  strip.userDidSetOn(true);
  name.userDidChangeText("com.tencent.xin");
  EXPECT_TRUE(strip.isEnabled());
  EXPECT_TRUE(strip.isOn());
  name.userDidChangeText("backboardd");
  EXPECT_FALSE(strip.isEnabled());
  EXPECT_FALSE(strip.isOn());
  name.userDidChangeText("com.tencent.xin");
  EXPECT_TRUE(strip.isEnabled());
  EXPECT_FALSE(strip.isOn());  // turned off by the earlier name, it stays off
  strip.userDidSetOn(true);
  // An empty name blocks nothing, so the switch stays enabled and keeps its state.
  name.userDidChangeText("");
  EXPECT_TRUE(strip.isEnabled());
  EXPECT_TRUE(strip.isOn());
  // The refused names are matched without regard to case.
  name.userDidChangeText("SPRINGBOARD");
  EXPECT_FALSE(strip.isEnabled());

  // Installed apps: a preinstalled app is not eligible, unless TrollStore put it there; an app
  // TrollStore installed is eligible whatever its name.
  installApp("Safari.app", "<key>CFBundleIdentifier</key><string>com.apple.mobilesafari</string>");
  // The third argument names the container directory that holds the bundle; the marker written
  // further down goes into that same directory.
  installApp("Tool.app", "<key>CFBundleIdentifier</key><string>trolltool</string>", "TOOL-UUID");
  // Passing through the empty name enables the switch first, so each check sees a fresh decision
  // and not what the previous name left behind.
  const auto retype = [&](const std::string &text) {
    name.userDidChangeText("");
    name.userDidChangeText(text);
  };
  retype("com.apple.mobilesafari");
  EXPECT_FALSE(strip.isEnabled());
  retype("trolltool");
  EXPECT_FALSE(strip.isEnabled());
  // The markers lie beside the .app directories, not inside them, and their presence is enough, as
  // they are empty files. They count from the next name change on, without a new form.
  writeText(jbroot() + "/Applications/_TrollStore", "");
  writeText(jbroot() + "/var/containers/Bundle/Application/TOOL-UUID/_TrollStore", "");
  retype("com.apple.mobilesafari");
  EXPECT_TRUE(strip.isEnabled());
  retype("trolltool");
  EXPECT_TRUE(strip.isEnabled());
}

TEST_F(EditorFormTest, PickingAnAppFillsTheNameAndChecksTheSwitch) {
  installApp("Settings.app",
             "<key>CFBundleIdentifier</key><string>com.apple.Preferences</string>"
             "<key>CFBundleDisplayName</key><string>设置</string>");
  FormOnStack stack = openForm("old", AppConfig{{vantrell::kNiceValue, 3}});
  // Typed but not saved: the final check expects this 7, so coming back from the picker must not
  // reload the stored 3.
  stack.form->niceField()->userDidChangeText("7");
  auto pick = std::dynamic_pointer_cast<ui::Button>(stack.form->nameField()->rightView());
  pick->userDidTap();
  auto picker = std::dynamic_pointer_cast<MCAppListViewController>(stack.navigation->topViewController());
  ASSERT_TRUE(picker);
  // Builds the picker's rows, so that there is a row 0 to select.
  picker->tableView()->layoutIfNeeded();
  // The stored entry has no StripManaged key, so the switch started off. Turning it on here means
  // that the off state checked below can only come from the pick.
  stack.form->stripManagedSwitch()->setOn(true);
  picker->tableView()->userDidSelectRow(ui::IndexPath::forRow(0, 0));

  // Selecting a row also takes the picker off the stack; the test does not pop it.
  EXPECT_EQ(stack.navigation->topViewController(), stack.form);
  EXPECT_EQ(stack.form->nameField()->text(), "com.apple.Preferences");
  EXPECT_FALSE(stack.form->stripManagedSwitch()->isEnabled());  // a System app
  EXPECT_FALSE(stack.form->stripManagedSwitch()->isOn());
  EXPECT_EQ(stack.form->niceField()->text(), "7");
}

}  // namespace
