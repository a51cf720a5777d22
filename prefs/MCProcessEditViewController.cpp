/*
 * Edits the settings of one target in a form, either for a new entry or for an existing one, which
 * adds a delete row. The fields and switches are created once when the view loads and belong to
 * the page; cells merely host them, so saving reads the controls and not the table. Changing the
 * name, by typing or through the picker, rechecks whether the strip switch may be used. Results
 * leave through the save and delete callbacks, which run before the form is dismissed.
 */
#include "MCProcessEditViewController.h"

#include <sys/stat.h>

#include "GroupedSectionStyle.h"
#include "MCAppListViewController.h"
#include "application_workspace.h"
#include "editor_form.h"

namespace {

// Fields sit 20 points in from the cell's edges.
constexpr double kFieldInset = 20;

// A failed stat gives false whatever the reason, so a path that cannot be reached counts as absent
// too.
bool exists(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

MCProcessEditViewController::MCProcessEditViewController() : ui::TableViewController(ui::TableViewStyle::InsetGrouped) {}

// The text is built on the first call and returned by reference afterwards. Its line breaks are
// part of the layout, and the footer's height is measured from the same string.
const std::string &MCProcessEditViewController::tipsText() {
  static const std::string text =
      "目标说明:\n通过包名或进程名识别进程\n\n剥离系统托管:\n尝试剥离 P_MEMSTAT_MANAGED 内核标记，防止配置被系统恢复，并同时开启 ELEVATED_INACTIVE 非活跃提升保护。\n\n检测周期与备注:\n检测周期默认为30分钟检测处理一次\n备注用于主页显示名称\n\n内存限制:\n0 让插件不要设置\n-1 表示不受限制 \n\n进程优先级范围:\n-20 最高优先 到 19 最低优先, 默认为空不设置\n\n内存优先级(Jetsam)说明:\n-1 让插件不要设置优先级\n0 重新让系统接管\n10 空闲延迟 IDLE_DEFERRED\n20 后台机遇性 BACKGROUND_OPPORTUNISTIC\n30 后台 BACKGROUND\n40 邮件提升的非活跃 ELEVATED_INACTIVE\n50 电话相关 PHONE\n80 UI支持 UI_SUPPORT\n90 前台支持 FOREGROUND_SUPPORT\n100 前台 FOREGROUND\n120 音频配件 AUDIO_AND_ACCESSORY\n130 管理协调进程 CONDUCTOR\n150 Apple驱动 DRIVER_APPLE\n160 主屏主界面相关 HOME\n170 系统执行级 EXECUTIVE\n180 重要 DEFAULT\n190 关键电话 TELEPHONY\n210 最大优先级 MAX";
  return text;
}

void MCProcessEditViewController::viewDidLoad() {
  ui::TableViewController::viewDidLoad();
  setTitle(isEditMode() ? "编辑进程" : "添加新进程");

  auto weak = weakSelfAs<MCProcessEditViewController>();
  // Turns a method without arguments into a callback that holds the page weakly. The page owns the
  // buttons and fields that keep these callbacks, so a strong pointer would form a cycle. Once the
  // page is gone the callback does nothing.
  const auto run = [weak](void (MCProcessEditViewController::*method)()) {
    return [weak, method] {
      if (auto self = weak.lock()) ((*self).*method)();
    };
  };
  navigationItem()->setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
      "取消", ui::BarButtonItemStyle::Plain, run(&MCProcessEditViewController::cancelAction)));
  navigationItem()->setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
      "保存", ui::BarButtonItemStyle::Done, run(&MCProcessEditViewController::saveAction)));

  using vantrell::editor::initialFieldText;
  // With no process name set the field starts empty and shows its placeholder.
  nameField_ = createTextField("目标进程名 / 包名", procName_.value_or(""), ui::KeyboardType::Default);
  auto pickButton = ui::Button::buttonWithType(ui::ButtonType::System);
  pickButton->setTitle(" 选择 ");
  pickButton->addTarget([select = run(&MCProcessEditViewController::selectAppAction)](ui::Control &) { select(); },
                        ui::kControlEventTouchUpInside);
  // The button takes the place of the caption that createTextField put on the right, and its mode
  // is set to stay visible even while the field is empty or being edited.
  nameField_->setRightView(pickButton);
  nameField_->setRightViewMode(ui::TextFieldViewMode::Always);

  const ui::KeyboardType numbers = ui::KeyboardType::NumbersAndPunctuation;
  activeField_ = createTextField("活跃内存限制 (MB)", initialFieldText(config_, vantrell::kMemLimitActive), numbers);
  inactiveField_ = createTextField("后台内存限制 (MB)", initialFieldText(config_, vantrell::kMemLimitInactive), numbers);
  jetsamField_ = createTextField("内存优先级 (Jetsam)", initialFieldText(config_, vantrell::kJetsamPriority), numbers);
  niceField_ = createTextField("进程优先级 (Nice)", initialFieldText(config_, vantrell::kNiceValue), numbers);
  intervalField_ = createTextField("检测周期 (默认1800秒)", initialFieldText(config_, vantrell::kCheckInterval),
                                   ui::KeyboardType::NumberPad);
  remarkField_ = createTextField("备注 (主页显示名称)", initialFieldText(config_, vantrell::kRemark),
                                 ui::KeyboardType::Default);

  stripManagedSwitch_ = std::make_shared<ui::Switch>();
  // The stored or default state is set first; checkIfSystemApp below may still turn this switch
  // off.
  stripManagedSwitch_->setOn(vantrell::editor::initialStripManaged(config_));
  allProcessesSwitch_ = std::make_shared<ui::Switch>();
  allProcessesSwitch_->setOn(vantrell::editor::initialAllProcesses(config_));

  // The check runs on every edit of the name, because a half-typed identifier and the finished one
  // can give different answers.
  nameField_->addTarget([check = run(&MCProcessEditViewController::checkIfSystemApp)](ui::Control &) { check(); },
                        ui::kControlEventEditingChanged);
  // The name field is left out on purpose of this loop: textFieldDidChange would hide its button
  // as soon as the text is emptied, just when it is needed to pick an app.
  for (const auto &field : {activeField_, inactiveField_, jetsamField_, niceField_, intervalField_, remarkField_}) {
    field->addTarget(
        [weak](ui::Control &sender) {
          if (auto self = weak.lock()) self->textFieldDidChange(static_cast<ui::TextField &>(sender));
        },
        ui::kControlEventEditingChanged);
  }

  // Applies the rule to the starting name, as no editing event has been sent yet. The name field
  // and the strip switch must both exist by now.
  checkIfSystemApp();
  view()->addGestureRecognizer(ui::TapGestureRecognizer{run(&MCProcessEditViewController::dismissKeyboard), false});
}

std::shared_ptr<ui::TextField> MCProcessEditViewController::createTextField(const std::string &label,
                                                                            const std::string &value,
                                                                            ui::KeyboardType keyboard) {
  auto field = std::make_shared<ui::TextField>();
  field->setPlaceholder(label);
  field->setText(value);
  field->setKeyboardType(keyboard);
  field->setBorderStyle(ui::TextBorderStyle::None);
  field->setBackgroundColor(ui::Color::clearColor());
  field->setFont(ui::Font::systemFontOfSize(17));
  field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
  // The field is placed by constraints when cellForRowAtIndexPath puts it into a cell.
  field->setTranslatesAutoresizingMaskIntoConstraints(false);

  // The label again beside the typed text, once the placeholder is gone.
  auto caption = std::make_shared<ui::Label>();
  caption->setText(label);
  caption->setFont(ui::Font::systemFontOfSize(12));
  caption->setTextColor(ui::Color::systemGray2Color());
  caption->sizeToFit();
  const ui::Rect size = caption->frame();
  // The container is 10 points wider than the caption, which sits at its right end: a caption 100
  // wide gives a container of 110 and a gap of 10 after the typed text.
  auto container = std::make_shared<ui::View>(ui::Rect{0, 0, size.width + 10, size.height});
  caption->setFrame(ui::Rect{10, 0, size.width, size.height});
  container->addSubview(caption);
  field->setRightView(container);
  // An empty field shows its placeholder, so the caption would repeat it. With text the caption
  // appears except during editing, when the clear button needs that side.
  field->setRightViewMode(value.empty() ? ui::TextFieldViewMode::Never : ui::TextFieldViewMode::UnlessEditing);
  return field;
}

// Applies the rule createTextField used at the start to the text as it is now, so a field that was
// filled or emptied by typing switches its caption on or off.
void MCProcessEditViewController::textFieldDidChange(ui::TextField &field) {
  field.setRightViewMode(field.text().empty() ? ui::TextFieldViewMode::Never : ui::TextFieldViewMode::UnlessEditing);
}

void MCProcessEditViewController::checkIfSystemApp() {
  const std::string &name = nameField_->text();
  // The facts stay empty both for an empty name and for one without an application record, such as
  // a plain process name. The name is passed along with them, so stripSwitchState can tell these
  // two cases apart.
  std::optional<vantrell::editor::AppRecordFacts> facts;
  if (!name.empty()) {
    if (std::optional<apps::LSApplicationProxy> record = apps::LSApplicationProxy::applicationProxyForIdentifier(name)) {
      facts = vantrell::editor::AppRecordFacts{
          record->applicationType(), record->bundleURL(),
          exists(vantrell::editor::trollStoreMarkerPath(record->bundleURL())), record->dataContainerURL()};
    }
  }
  const vantrell::editor::StripSwitchState state = vantrell::editor::stripSwitchState(name, facts);
  // The enabled state follows the name in both directions, but the value is touched just to force
  // it off. A name that allows the switch again therefore enables it without turning it back on.
  stripManagedSwitch_->setEnabled(state.enabled);
  if (state.forceOff) stripManagedSwitch_->setOn(false);
}

void MCProcessEditViewController::selectAppAction() {
  auto picker = std::make_shared<MCAppListViewController>();
  // The picker keeps this callback, so it holds the form weakly. Filling in the name is all that
  // is left to do here, as the picker closes itself after the call.
  picker->setSelectCallback([weak = weakSelfAs<MCProcessEditViewController>()](const std::string &identifier) {
    auto self = weak.lock();
    if (!self) return;
    // Text set from code sends no editing event, so the switch is checked here.
    self->nameField_->setText(identifier);
    self->checkIfSystemApp();
  });
  if (auto navigation = navigationController()) navigation->pushViewController(picker, true);
}

void MCProcessEditViewController::dismissKeyboard() { view()->endEditing(true); }

void MCProcessEditViewController::cancelAction() { dismissViewControllerAnimated(true); }

void MCProcessEditViewController::saveAction() {
  const std::string name = nameField_->text();
  // Without a name there is nothing to store the settings under, so the form closes and the save
  // callback is not called.
  if (name.empty()) {
    dismissViewControllerAnimated(true);
    return;
  }
  // The values are matched by position, so their order has to follow the members of FormTexts. Two
  // texts swapped by mistake would still compile and end up in each other's setting.
  const vantrell::AppConfig config = vantrell::editor::makeAppConfig(vantrell::editor::FormTexts{
      activeField_->text(), inactiveField_->text(), jetsamField_->text(), niceField_->text(), intervalField_->text(),
      remarkField_->text(), stripManagedSwitch_->isOn(), allProcessesSwitch_->isOn()}, config_);
  // Keeps the form alive while the callback rebuilds the list that presented it.
  auto keepAlive = selfAs<MCProcessEditViewController>();
  if (saveCallback_) saveCallback_(name, config);
  dismissViewControllerAnimated(true);
}

// Reached from the row in section 1, which exists in edit mode. It reports the name the form was
// opened with, not the text now in the name field, so an edited name does not change which record
// is deleted.
void MCProcessEditViewController::deleteAction() {
  auto keepAlive = selfAs<MCProcessEditViewController>();
  if (deleteCallback_) deleteCallback_(procName_.value_or(""));
  dismissViewControllerAnimated(true);
}

int MCProcessEditViewController::numberOfSectionsInTableView(ui::TableView &) { return isEditMode() ? 2 : 1; }

// Section 0 has seven text fields and two switches, 9 rows in all. The count has to agree with the
// row numbers in cellForRowAtIndexPath.
int MCProcessEditViewController::numberOfRowsInSection(ui::TableView &, int section) { return section == 0 ? 9 : 1; }

double MCProcessEditViewController::heightForRowAtIndexPath(ui::TableView &, ui::IndexPath) { return vantrell::style::kDefaultRowHeight; }

std::optional<std::string> MCProcessEditViewController::titleForHeaderInSection(ui::TableView &, int section) {
  if (section == 0) return "进程配置";
  return std::nullopt;
}

std::optional<std::string> MCProcessEditViewController::titleForFooterInSection(ui::TableView &, int section) {
  // The tips go below everything else: under the delete row in edit mode, otherwise under the
  // fields.
  const int lastSection = isEditMode() ? 1 : 0;
  if (section == lastSection) return tipsText();
  return std::nullopt;
}

// Cells are made anew and not reused, because the controls in them are single objects owned by the
// page. When a row is built again, its field moves from the old cell to the new one and keeps the
// typed text.
ui::TableViewCellPtr MCProcessEditViewController::cellForRowAtIndexPath(ui::TableView &, ui::IndexPath indexPath) {
  auto cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, "");
  cell->setSelectionStyle(ui::CellSelectionStyle::None);
  if (indexPath.section == 1) {
    cell->textLabel()->setText("删除此进程记录");
    cell->textLabel()->setTextColor(ui::Color::systemRedColor());
    cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
    cell->textLabel()->setFont(ui::Font::systemFontOfSize(17));
    // The delete row acts on a tap, so it gets back the highlight that was switched off above for
    // the form's rows.
    cell->setSelectionStyle(ui::CellSelectionStyle::Default);
    return cell;
  }
  // The position in this array is the row number, so reordering it reorders the form; row 5, for
  // example, is the check interval.
  const std::shared_ptr<ui::TextField> fields[] = {nameField_, activeField_, inactiveField_, jetsamField_,
                                                   niceField_, intervalField_, remarkField_};
  // The upper bound is the length of the array above and protects the index; a field added there
  // needs a new bound, and the switch rows below move down.
  if (indexPath.row >= 0 && indexPath.row < 7) {
    const std::shared_ptr<ui::TextField> &field = fields[indexPath.row];
    const ui::ViewPtr &content = cell->contentView();
    // The field must be in the content view before its constraints are activated, since they need
    // a common ancestor.
    content->addSubview(field);
    ui::View::activateConstraints({
        field->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), kFieldInset),
        field->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor(), -kFieldInset),
        field->topAnchor().constraintEqualToAnchor(content->topAnchor()),
        field->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor()),
    });
  } else if (indexPath.row == 7) {
    cell->textLabel()->setText("剥离系统托管并强锁");
    cell->textLabel()->setFont(ui::Font::systemFontOfSize(16));
    cell->setAccessoryView(stripManagedSwitch_);
  } else if (indexPath.row == 8) {
    cell->textLabel()->setText("管控该应用的全部进程");
    cell->textLabel()->setFont(ui::Font::systemFontOfSize(16));
    cell->setAccessoryView(allProcessesSwitch_);
  }
  return cell;
}

void MCProcessEditViewController::didSelectRowAtIndexPath(ui::TableView &tableView, ui::IndexPath indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  // Rows of section 0 do nothing more than lose their selection.
  if (indexPath.section == 1) deleteAction();
}

ui::ViewPtr MCProcessEditViewController::viewForHeaderInSection(ui::TableView &tableView, int section) {
  return vantrell::style::headerView(titleForHeaderInSection(tableView, section));
}

// Uses the same title as the header view, so the two agree: section 0 gets 38 points, and the
// delete section, without a title, 15.
double MCProcessEditViewController::heightForHeaderInSection(ui::TableView &tableView, int section) {
  return vantrell::style::headerHeight(titleForHeaderInSection(tableView, section), section);
}

ui::ViewPtr MCProcessEditViewController::viewForFooterInSection(ui::TableView &tableView, int section) {
  return vantrell::style::footerView(titleForFooterInSection(tableView, section));
}

double MCProcessEditViewController::heightForFooterInSection(ui::TableView &tableView, int section) {
  // The height depends on the table's current width, because the long tips wrap differently on a
  // narrower one. In edit mode section 0 has no footer and gets the smallest height.
  return vantrell::style::footerHeight(titleForFooterInSection(tableView, section), tableView.bounds().width);
}

void MCProcessEditViewController::willDisplayCell(ui::TableView &tableView, ui::TableViewCell &cell,
                                                  ui::IndexPath indexPath) {
  // The count comes from the table for this section: rows 0 and 8 of the form get rounded corners,
  // and the single delete row is rounded on all sides.
  vantrell::style::decorateCell(cell, indexPath.row, tableView.numberOfRowsInSection(indexPath.section));
}
