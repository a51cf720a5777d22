/*
 * Builds and runs the root settings page: fixed rows from Root.plist, one row per configured
 * target, and the about links. specifiers() makes the rows from the configuration and status files
 * and caches them until reloadSpecifiers() drops them. Changes go through
 * performConfigurationWrite, which writes the file first and then notifies, reloads or reports as
 * its flags ask. While the page is visible a timer calls refreshStatus, which updates subtitles
 * and the stopped-daemon look in place instead of rebuilding the list. Searching changes
 * searchText and rebuilds, so the same code path yields both the full list and the results.
 */
#include "VantrellPrefsListController.h"

#include <sys/stat.h>

#include <cerrno>

#include "DaemonRunState.h"
#include "DaemonStoppedBanner.h"
#include "GroupedSectionStyle.h"
#include "MCAppProcessCell.h"
#include "PaneAlerts.h"
#include "dispatch.h"
#include "jbroot_path.h"
#include "notify.h"
#include "plist_file.h"
#include "status_format.h"
#include "target_rows.h"
#include "text_case.h"

using vantrell::AppConfig;

namespace {

// Both missing, or both there with the same values.
bool sameStatusEntry(const plist::Dictionary *a, const plist::Dictionary *b) {
  // With a null on either side the pointers themselves are compared, so the result is true only
  // when both are null; values are compared only when both exist.
  return a == nullptr || b == nullptr ? a == b : *a == *b;
}

const char *const kPaneBundlePath = "/Library/PreferenceBundles/VantrellPrefs.bundle";
const char *const kSubtitleProperty = "mc_subtitle";
const char *const kProcessNameProperty = "processName";
const char *const kRestoreButtonProperty = "isRestoreButton";
// Present on target rows only, which is how refreshStatus finds the rows to update; its value is
// true while the daemon is found stopped.
const char *const kLastKnownProperty = "mc_lastKnown";
constexpr double kIconPoints = 29;
constexpr double kStatusRefreshSeconds = 1.5;

// The about links' keys in the bundle's Info.plist ("VantrellLinks" dictionary).
const char *const kLinksInfoKey = "VantrellLinks";

// Any value other than 1 or 2 reads as the default order, so an unexpected number in the file
// still gets a label.
const char *sortOrderName(int64_t sortBy) {
  switch (sortBy) {
    case 1:
      return "进程优先级高到低";
    case 2:
      return "内存优先级高到低";
    default:
      return "默认排序";
  }
}

bool isSortRow(const ui::SpecifierPtr &specifier) { return specifier && specifier->preferenceKey() == vantrell::kSortBy; }

// Runs during static initialization, so the class can be created by its name before any code here
// has made an instance.
const bool registered = ui::registerViewControllerClass(
    "VantrellPrefsListController", [] { return std::make_shared<VantrellPrefsListController>(); });

}  // namespace

VantrellPrefsListController::VantrellPrefsListController() {
  (void)registered;
  registerActions();
}

VantrellPrefsListController::~VantrellPrefsListController() {
  // The timer repeats until it is invalidated, and the page can be destroyed without
  // viewDidDisappear having run.
  if (statusTimer) statusTimer->invalidate();
}

void VantrellPrefsListController::registerActions() {
  // Rows know their actions by name only (from Root.plist or set here); these are the names.
  registerSelector("sortProcessListFallback", [this](auto &) { sortProcessListFallback(); });
  registerSelector("addNewProcess", [this](auto &) { addNewProcess(); });
  // A sender that is not a Specifier casts to null, which editProcess ignores.
  registerSelector("editProcess:", [this](auto &sender) { editProcess(std::dynamic_pointer_cast<ui::Specifier>(sender)); });
  registerSelector("importConfig", [this](auto &) { importConfig(); });
  registerSelector("exportConfig", [this](auto &) { exportConfig(); });
  registerSelector("restoreDefaultConfigAction", [this](auto &) { restoreDefaultConfigAction(); });
  registerSelector("showLog", [this](auto &) { showLog(); });
  registerSelector("clearLog", [this](auto &) { clearLog(); });
  registerSelector("openSileoRepo:", [this](auto &) { openSileoRepo(); });
  registerSelector("openTelegramChannel:", [this](auto &) { openTelegramChannel(); });
  registerSelector("openQQGroup:", [this](auto &) { openQQGroup(); });
}

std::string VantrellPrefsListController::getSafePathForFile(const std::string &fileName) const {
  // An empty result means the path could not be resolved; checkAndGenerateDefaultConfig and
  // exportConfig test for it before touching the file.
  return preferencesPath(fileName).value_or("");
}

void VantrellPrefsListController::postApplyNotification() { notify_post(vantrell::kApplyNotification); }

// The one way this page changes the configuration file. `change` edits the dictionary that
// writeConfiguration hands it, and the effects are carried out afterwards, whether or not the
// write succeeded; a caller that depends on success must look at `written` in the result.
vantrell::pane::ConfigurationWrite VantrellPrefsListController::performConfigurationWrite(
    const std::function<void(plist::Dictionary &)> &change, WriteEffects effects) {
  vantrell::pane::ConfigurationWrite write =
      vantrell::pane::writeConfiguration(getSafePathForFile(vantrell::kConfigFileName), effects.startEmpty, change);
  // Although called before the reload, the alert appears after it, because it waits for the next
  // turn of the main queue. Callers that show the outcome themselves, and quiet ones, skip it.
  if (!effects.callerShowsOutcome && !effects.quiet) vantrell::pane::showWriteOutcomeSoon(weakSelfAs<ui::ViewController>(), write);
  // Posted only after the write has returned, so that a listener that reads the file on this
  // signal finds the new contents.
  if (effects.postNotification) postApplyNotification();
  if (effects.reload) reloadSpecifiers();
  return write;
}

// MARK: - The list

ui::SpecifierList VantrellPrefsListController::specifiers() {
  // The cached list is returned until reloadSpecifiers() clears it, so rows keep their identity
  // and the properties that refreshStatus sets on them.
  if (specifiers_) return specifiers_;
  // The rows below are made from reads of their own: the next refresh looks at every one.
  configurationShown = 0;

  const bool searching = !searchText.empty();
  daemonStopped = daemonFoundStopped();
  const plist::Dictionary config = vantrell::readConfiguration(getSafePathForFile(vantrell::kConfigFileName));
  const plist::Dictionary statusFile = plist::readDictionaryFile(getSafePathForFile(vantrell::kStatusFileName));
  const auto targets = vantrell::appConfigs(config);

  std::vector<ui::SpecifierPtr> list;
  // The position where the next target row goes. It stays empty during a search, or when
  // Root.plist has no addNewProcess row; targets are then appended instead.
  std::optional<size_t> insertAt;
  auto self = selfAs<ui::Object>();
  if (!searching) {
    list = loadSpecifiersFromPlistName("Root", self);
    for (size_t i = 0; i < list.size(); ++i) {
      if (isSortRow(list[i])) list[i]->setAction("sortProcessListFallback");
      const plist::Value *action = list[i]->valueForKey(ui::kActionProperty);
      // With the add row at index 4, insertAt becomes 5. The three buttons take 5 to 7, insertAt
      // moves to 8, and the targets follow from 8 on. If several rows had this action, the last
      // would decide.
      if (action && action->text() == "addNewProcess") insertAt = i + 1;
    }
    if (insertAt) {
      auto button = [&](const char *title, const char *action) {
        auto s = ui::Specifier::preferenceSpecifierNamed(title, self, ui::CellType::Button);
        s->setAction(action);
        return s;
      };
      auto restore = button("恢复配置", "restoreDefaultConfigAction");
      restore->setProperty(plist::Value(true), kRestoreButtonProperty);
      list.insert(list.begin() + *insertAt, {button("导入配置", "importConfig"), button("导出配置", "exportConfig"), restore});
      *insertAt += 3;
    }
  } else {
    auto group = ui::Specifier::emptyGroupSpecifier();
    group->setProperty(plist::Value("搜索结果"), "title");
    list.push_back(group);
  }

  // The map points into `targets`, so `targets` must stay alive and unchanged until the loop below
  // has ended.
  std::map<std::string, const AppConfig *> byName;
  for (const auto &[name, appConfig] : targets) byName[name] = &appConfig;
  ui::ImagePtr bundleIcon;
  bool bundleIconLoaded = false;
  for (const std::string &name : vantrell::rows::orderedTargetNames(vantrell::sortBy(config), targets)) {
    // Relies on orderedTargetNames returning only names found in `targets`: an unknown name would
    // make operator[] insert a null pointer, which is dereferenced here.
    const AppConfig &appConfig = *byName[name];
    if (searching && !vantrell::rows::passesSearchFilter(name, appConfig, searchText)) continue;
    auto row = makeTargetSpecifier(name, appConfig, statusFile, bundleIcon, bundleIconLoaded);
    if (insertAt) {
      // Each insertion moves the position on by one; without that, every target would land before
      // the previous one and the order would be reversed.
      list.insert(list.begin() + static_cast<std::ptrdiff_t>((*insertAt)++), std::move(row));
    } else {
      list.push_back(std::move(row));
    }
  }

  list.push_back(ui::Specifier::groupSpecifierWithName("关于我们"));
  auto link = [&](const char *title, const char *action) {
    auto s = ui::Specifier::preferenceSpecifierNamed(title, self, ui::CellType::Button);
    s->setButtonAction(action);
    return s;
  };
  list.push_back(link("Sileo 越狱源", "openSileoRepo:"));
  list.push_back(link("TG分享频道", "openTelegramChannel:"));
  list.push_back(link("QQ交流群组", "openQQGroup:"));

  // The vector is const from here on, but the rows it points to are not: refreshStatus still
  // changes their properties.
  specifiers_ = std::make_shared<const std::vector<ui::SpecifierPtr>>(std::move(list));
  return specifiers_;
}

// Makes one target's row and stores on it what other methods need later: the process name for
// editProcess and refreshStatus, the subtitle for the row height and for spotting changes, and the
// stopped state for the cell's look. bundleIcon and bundleIconLoaded belong to the caller and are
// shared by all rows of one build.
ui::SpecifierPtr VantrellPrefsListController::makeTargetSpecifier(const std::string &name, const AppConfig &config,
                                                                  const plist::Dictionary &statusFile,
                                                                  ui::ImagePtr &bundleIcon, bool &bundleIconLoaded) {
  auto row = ui::Specifier::preferenceSpecifierNamed(vantrell::rows::targetTitle(name, config), selfAs<ui::Object>(),
                                                     ui::CellType::Link);
  row->setAction("editProcess:");
  row->setProperty(plist::Value(name), kProcessNameProperty);
  row->setProperty(plist::Value(true), ui::kEnabledProperty);
  row->setProperty(MCAppProcessCell::cellClass(), ui::kCellClassProperty);
  row->setProperty(plist::Value(daemonStopped), kLastKnownProperty);
  row->setProperty(plist::Value(vantrell::rows::targetSubtitle(config, vantrell::findStatusEntry(statusFile, name))),
                   kSubtitleProperty);
  // Without an icon the property is left unset, rather than set to null.
  if (auto icon = targetIcon(name, bundleIcon, bundleIconLoaded)) row->setProperty(icon, ui::kIconImageProperty);
  return row;
}

// Tries the application icon for the name first, then the pane's own icon, and scales whichever it
// finds to 29 by 29 points. Returns null when neither is available.
ui::ImagePtr VantrellPrefsListController::targetIcon(const std::string &name, ui::ImagePtr &bundleIcon, bool &bundleIconLoaded) {
  const double scale = ui::Screen::mainScreen().scale();
  ui::ImagePtr image;
  if (ui::Image::respondsToApplicationIconLookup()) image = ui::Image::applicationIconImageForBundleIdentifier(name, 0, scale);
  if (!image) {
    // The pane's own icon is the same file for every row: read it once per build.
    if (!bundleIconLoaded) {
      // Set before the attempt, so that a failed load is not repeated for each further row.
      bundleIconLoaded = true;
      const std::string bundlePath = jbrootPath(std::string(kPaneBundlePath)).value_or("");
      if (auto bundle = ui::Bundle::bundleWithPath(bundlePath)) bundleIcon = bundle->imageNamed("icon");
      if (!bundleIcon) bundleIcon = ui::Image::imageWithContentsOfFile(bundlePath + "/icon.png");
    }
    image = bundleIcon;
  }
  return image ? image->redrawnInSize(ui::Size{kIconPoints, kIconPoints}, false, scale) : nullptr;
}

void VantrellPrefsListController::reloadSpecifiers() {
  // Must come before the base class's reload: as long as specifiers_ is set, specifiers() returns
  // the old rows.
  specifiers_ = nullptr;
  ui::ListController::reloadSpecifiers();
}

// Looks in the file first, then at the row's declared default, and otherwise returns an empty
// value. The file is read on each call, so a change made elsewhere is picked up when the row is
// next drawn.
plist::Value VantrellPrefsListController::readPreferenceValue(const ui::SpecifierPtr &specifier) {
  const plist::Dictionary config = vantrell::readConfiguration(getSafePathForFile(vantrell::kConfigFileName));
  if (const plist::Value *stored = plist::find(config, specifier->preferenceKey())) return *stored;
  const plist::Value *fallback = specifier->valueForKey(ui::kDefaultProperty);
  return fallback ? *fallback : plist::Value();
}

void VantrellPrefsListController::setPreferenceValue(const plist::Value &value, const ui::SpecifierPtr &specifier) {
  const std::string key = specifier->preferenceKey();
  // A row without a preference key has nowhere to store its value, and writing it would add an
  // entry with an empty name.
  if (key.empty()) return;
  // No reload is asked for, since on success the control already shows the new value.
  const vantrell::pane::ConfigurationWrite write =
      performConfigurationWrite([&](plist::Dictionary &config) { config[key] = value; }, {.postNotification = true});
  if (write.written) return;
  // The control that called shows the value the file did not take: its row is drawn again from
  // the file, on the next turn, once the control's own handler has returned.
  dispatch::async(dispatch::main_queue(), [weak = weakSelfAs<VantrellPrefsListController>(), specifier] {
    if (auto self = weak.lock()) self->reloadSpecifier(specifier);
  });
}

// MARK: - Lifecycle

void VantrellPrefsListController::viewDidLoad() {
  ui::ListController::viewDidLoad();
  auto weak = weakSelfAs<VantrellPrefsListController>();
  navigationItem()->setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Search, [weak] {
    if (auto self = weak.lock()) self->showSearchBar();
  }));
  // With no separate results controller, this list shows the matches itself. That is also why the
  // background must not be obscured below: the rows under the search bar are the results and have
  // to stay usable.
  searchController = std::make_shared<ui::SearchController>(nullptr);
  searchController->setSearchResultsUpdater(weakSelfAs<ui::SearchResultsUpdating>());
  searchController->setDelegate(weakSelfAs<ui::SearchControllerDelegate>());
  searchController->setObscuresBackgroundDuringPresentation(false);
  searchController->setHidesNavigationBarDuringPresentation(true);
  searchController->searchBar()->setPlaceholder("搜索进程或备注");
  setDefinesPresentationContext(true);
}

void VantrellPrefsListController::viewWillAppear(bool animated) {
  ui::ListController::viewWillAppear(animated);
  // Comes before the status refresh, so that on a first run the refresh already finds the preset's
  // targets.
  checkAndGenerateDefaultConfig();
  refreshStatus();
  // The page can be about to appear again without having disappeared, as when a swipe back is
  // cancelled; the check keeps a second timer from starting beside the first.
  if (!statusTimer) {
    auto weak = weakSelfAs<VantrellPrefsListController>();
    statusTimer = ui::Timer::scheduledTimerWithTimeInterval(kStatusRefreshSeconds, true, [weak](ui::Timer &) {
      if (auto self = weak.lock()) self->refreshStatus();
    });
  }
}

void VantrellPrefsListController::viewDidDisappear(bool animated) {
  ui::ListController::viewDidDisappear(animated);
  if (statusTimer) statusTimer->invalidate();
  // Cleared as well as invalidated, because viewWillAppear starts a new timer only when there is
  // none.
  statusTimer = nullptr;
}

void VantrellPrefsListController::checkAndGenerateDefaultConfig() {
  const std::string path = getSafePathForFile(vantrell::kConfigFileName);
  // A dangling link counts as missing: following it finds no file.
  struct stat st;
  // Only a missing file leads to the preset. When stat fails for another reason, such as a denied
  // permission, a configuration may well exist, and it is left alone.
  if (path.empty() || stat(path.c_str(), &st) == 0 || errno != ENOENT) return;
  // The restore's write, save that its failure is not told: the user asked for nothing, and the
  // page would say it again each time it appears.
  performConfigurationWrite([](plist::Dictionary &config) { config = vantrell::defaultPreset(); },
                            {.postNotification = true, .reload = true, .startEmpty = true, .quiet = true});
}

void VantrellPrefsListController::performRestoreDefaultConfig() {
  // The assignment replaces the whole dictionary, not just AppConfigs, so the sort order and other
  // settings are reset along with the targets.
  performConfigurationWrite([](plist::Dictionary &config) { config = vantrell::defaultPreset(); },
                            {.postNotification = true, .reload = true, .startEmpty = true});
}

// MARK: - Status refresh, search and sort

bool VantrellPrefsListController::daemonFoundStopped() const {
  const std::string lockPath = jbrootPath(std::string(vantrell::pane::kDaemonLockPath)).value_or("");
  // Only a definite Stopped counts; any other state the check may return leaves the banner hidden.
  return vantrell::pane::daemonRunState(lockPath) == vantrell::pane::DaemonRunState::Stopped;
}

// Brings the visible rows up to date without rebuilding the list. It handles a change in the
// daemon's state first, then compares each target's settings and status entry with those last
// shown, and redraws only rows whose subtitle text differs. It runs on every timer tick, so the
// early exits in the loop keep it cheap.
void VantrellPrefsListController::refreshStatus() {
  if (const bool stopped = daemonFoundStopped(); stopped != daemonStopped) {
    daemonStopped = stopped;
    for (const auto &row : *specifiers())
      if (row->hasProperty(kLastKnownProperty)) row->setProperty(plist::Value(stopped), kLastKnownProperty);
    // The banner comes or goes above the list, and every target row changes its look.
    tableView()->reloadData();
  }
  plist::Dictionary statusFile = plist::readDictionaryFile(getSafePathForFile(vantrell::kStatusFileName));
  // current() has to come before the calls to reads() below, so that the number compared and
  // stored belongs to the dictionary used in this pass.
  const plist::Dictionary &config = statusConfiguration.current(getSafePathForFile(vantrell::kConfigFileName));
  const plist::Dictionary *targets = plist::findDictionary(config, vantrell::kAppConfigs);
  if (!targets) return;
  // Must be fetched before sameConfiguration is worked out: if the list has to be rebuilt here,
  // specifiers() resets configurationShown to 0. Holding the pointer also keeps the vector alive
  // should specifiers_ be dropped during the loop.
  ui::SpecifierList list = specifiers();
  // A row whose settings and status entry are those it shows already is left as it is: most
  // refreshes change one row, and making a subtitle costs a settings record.
  const bool sameConfiguration = configurationShown == statusConfiguration.reads();
  for (const auto &row : *list) {
    const plist::Value *name = row->valueForKey(kProcessNameProperty);
    // Fixed rows, buttons and links carry no process name and have no status to show.
    if (!name) continue;
    const plist::Dictionary *entry = vantrell::findStatusEntry(statusFile, name->text());
    if (sameConfiguration && sameStatusEntry(entry, vantrell::findStatusEntry(statusShown, name->text()))) continue;
    const plist::Dictionary *appConfig = plist::findDictionary(*targets, name->text());
    // A target no longer in the file keeps its last subtitle until the list is rebuilt.
    if (!appConfig) continue;
    std::string subtitle = vantrell::rows::targetSubtitle(*appConfig, entry);
    const plist::Value *current = row->valueForKey(kSubtitleProperty);
    // The entry may have changed in a way the subtitle does not show; equal text needs no redraw.
    if (current && current->text() == subtitle) continue;
    row->setProperty(plist::Value(std::move(subtitle)), kSubtitleProperty);
    // An existing cell is updated in place, which avoids a table reload for that row. Without a
    // cached cell of this class, the row is reloaded the usual way.
    auto cell = std::dynamic_pointer_cast<MCAppProcessCell>(cachedCellForSpecifier(row));
    if (cell) {
      cell->refreshCellContentsWithSpecifier(row);
    } else {
      reloadSpecifier(row);
    }
  }
  // Stored only after the loop, which still compares against the old statusShown and holds
  // pointers into statusFile.
  statusShown = std::move(statusFile);
  configurationShown = statusConfiguration.reads();
}

void VantrellPrefsListController::showSearchBar() {
  if (!searchController) return;
  navigationItem()->setSearchController(searchController);
  navigationItem()->setHidesSearchBarWhenScrolling(false);
  searchController->setActive(true);
  auto search = searchController;
  // The keyboard is requested on the next turn, after the search bar set up above has had a chance
  // to enter the view hierarchy. The block holds the search controller itself, not the page.
  dispatch::async(dispatch::main_queue(), [search] { search->searchBar()->becomeFirstResponder(); });
}

void VantrellPrefsListController::updateSearchResultsForSearchController(ui::SearchController &controller) {
  std::string text = vantrell::text::unicodeLower(controller.searchBar()->text());
  // The updater is also called when only the focus changes, and a rebuild reads both files again,
  // so unchanged text stops here. The comparison is made on lower-case text: going from "App" to
  // "app" rebuilds nothing.
  if (text == searchText) return;
  searchText = std::move(text);
  ui::View::transitionWithView(view(), 0.2, ui::kTransitionCrossDissolve, [this] { reloadSpecifiers(); });
}

void VantrellPrefsListController::willDismissSearchController(ui::SearchController &) {
  // Cleared before the reload so that the full list comes back. A later updater call with an empty
  // bar then finds the text unchanged and does not rebuild again.
  searchText.clear();
  ui::View::transitionWithView(view(), 0.25, ui::kTransitionCrossDissolve, [this] { reloadSpecifiers(); });
  auto weak = weakSelfAs<VantrellPrefsListController>();
  // The search controller is still being dismissed at this point, so it is taken off the
  // navigation item only on the next turn.
  dispatch::async(dispatch::main_queue(), [weak] {
    if (auto self = weak.lock()) self->navigationItem()->setSearchController(nullptr);
  });
}

void VantrellPrefsListController::sortProcessListFallback() {
  const int64_t current = vantrell::sortBy(vantrell::readConfiguration(getSafePathForFile(vantrell::kConfigFileName)));
  auto sheet = ui::AlertController::alertControllerWithTitle("进程排序", "进程列表排序方式", ui::AlertControllerStyle::ActionSheet);
  auto weak = weakSelfAs<VantrellPrefsListController>();
  // The current order's entry carries the mark; "默认排序" has no space before it.
  const char *marked[] = {"默认排序🥵", "进程优先级高到低 🥵", "内存优先级高到低 🥵"};
  // The value doubles as the index into `marked`, so the array and the loop's range must change
  // together. With current = 1 the titles are "默认排序", "进程优先级高到低 🥵" and "内存优先级高到低"; a stored value
  // outside 0 to 2 marks none of them.
  for (int64_t value = 0; value <= 2; ++value) {
    std::string title = value == current ? marked[value] : sortOrderName(value);
    sheet->addAction(std::make_shared<ui::AlertAction>(title, ui::AlertActionStyle::Default, [weak, value](ui::AlertAction &) {
      if (auto self = weak.lock()) self->saveSortPreference(value);
    }));
  }
  sheet->addAction(std::make_shared<ui::AlertAction>("取消", ui::AlertActionStyle::Cancel));
  // On an iPad UIKit shows an action sheet as a popover and raises an exception if it has no
  // anchor. The anchor is a point in the middle of the view, for example (400, 300) in a view of
  // 800 by 600, with no arrow since it points at nothing.
  if (ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad) {
    auto &popover = sheet->popoverPresentationController();
    const ui::Rect bounds = view()->bounds();
    popover.sourceView = view();
    popover.sourceRect = ui::Rect{bounds.width / 2, bounds.height / 2, 0, 0};
    popover.permittedArrowDirections = ui::kPopoverArrowDirectionNone;
  }
  presentViewController(sheet, true);
}

void VantrellPrefsListController::saveSortPreference(int64_t sortBy) {
  // The daemon does not read the order: no notification.
  performConfigurationWrite([sortBy](plist::Dictionary &config) { config[vantrell::kSortBy] = plist::Value(sortBy); },
                            {.reload = true});
}

// MARK: - Table

ui::TableViewCellPtr VantrellPrefsListController::cellForRowAtIndexPath(ui::TableView &tableView, ui::IndexPath indexPath) {
  ui::TableViewCellPtr cell = ui::ListController::cellForRowAtIndexPath(tableView, indexPath);
  ui::SpecifierPtr specifier = specifierAtIndexPath(indexPath);
  if (!specifier) return cell;
  if (isSortRow(specifier)) {
    // Read from the file at each display, so the label agrees with what was actually stored, even
    // after a failed write.
    const int64_t sortBy = vantrell::sortBy(vantrell::readConfiguration(getSafePathForFile(vantrell::kConfigFileName)));
    if (cell->detailTextLabel()) cell->detailTextLabel()->setText(sortOrderName(sortBy));
    cell->setAccessoryType(ui::CellAccessoryType::DisclosureIndicator);
    cell->setSelectionStyle(ui::CellSelectionStyle::Default);
  } else if (const plist::Value *restore = specifier->valueForKey(kRestoreButtonProperty); restore && restore->boolValue()) {
    cell->textLabel()->setTextColor(ui::Color::systemRedColor());
  }
  return cell;
}

void VantrellPrefsListController::didSelectRowAtIndexPath(ui::TableView &tableView, ui::IndexPath indexPath) {
  // Only the sort row is told by what it is, never by its text: a target whose remark or name
  // says 排序 still opens its editor.
  if (isSortRow(specifierAtIndexPath(indexPath))) {
    tableView.deselectRowAtIndexPath(indexPath, true);
    sortProcessListFallback();
    return;
  }
  ui::ListController::didSelectRowAtIndexPath(tableView, indexPath);
}

double VantrellPrefsListController::heightForRowAtIndexPath(ui::TableView &, ui::IndexPath indexPath) {
  ui::SpecifierPtr specifier = specifierAtIndexPath(indexPath);
  // Only target rows have a subtitle, so the property tells the tall rows from the rest, in a
  // search too.
  return specifier && specifier->hasProperty(kSubtitleProperty) ? vantrell::style::kSubtitleRowHeight
                                                                 : vantrell::style::kDefaultRowHeight;
}

// The banner of a stopped daemon stands over the list's first section; a search shows only its
// results, under their own title.
bool VantrellPrefsListController::showsDaemonStoppedBanner(int section) const {
  // The header's view and its height both ask this method, so they cannot disagree about whether
  // the banner is there. While it is shown, it takes the place of the first section's own title.
  return section == 0 && daemonStopped && searchText.empty();
}

ui::ViewPtr VantrellPrefsListController::viewForHeaderInSection(ui::TableView &tableView, int section) {
  if (showsDaemonStoppedBanner(section)) return vantrell::style::daemonStoppedBanner();
  return vantrell::style::headerView(titleForHeaderInSection(tableView, section));
}

double VantrellPrefsListController::heightForHeaderInSection(ui::TableView &tableView, int section) {
  // The height depends on the table's width, so it is worked out at each call instead of being a
  // constant.
  if (showsDaemonStoppedBanner(section)) return vantrell::style::daemonStoppedBannerHeight(tableView.bounds().width);
  return vantrell::style::headerHeight(titleForHeaderInSection(tableView, section), section);
}

ui::ViewPtr VantrellPrefsListController::viewForFooterInSection(ui::TableView &tableView, int section) {
  return vantrell::style::footerView(titleForFooterInSection(tableView, section));
}

double VantrellPrefsListController::heightForFooterInSection(ui::TableView &tableView, int section) {
  return vantrell::style::footerHeight(titleForFooterInSection(tableView, section), tableView.bounds().width);
}

void VantrellPrefsListController::willDisplayCell(ui::TableView &tableView, ui::TableViewCell &cell, ui::IndexPath indexPath) {
  // The row's index is passed with the section's row count, which together tell where in its
  // section's block the cell stands.
  vantrell::style::decorateCell(cell, indexPath.row, tableView.numberOfRowsInSection(indexPath.section));
}

// MARK: - About links

std::string VantrellPrefsListController::linkSetting(const char *key) const {
  // The links live in the bundle the host loaded, or in the installed one.
  auto bundle = this->bundle();
  if (!bundle) bundle = ui::Bundle::bundleWithPath(jbrootPath(std::string(kPaneBundlePath)).value_or(""));
  if (!bundle) return "";
  // Any step that fails, such as a missing dictionary, a value of another kind or an absent key,
  // ends in an empty string instead of an error.
  const plist::Value *links = bundle->objectForInfoDictionaryKey(kLinksInfoKey);
  const plist::Dictionary *table = links ? links->asDictionary() : nullptr;
  const plist::Value *link = table ? plist::find(*table, key) : nullptr;
  return link ? link->text() : "";
}

void VantrellPrefsListController::openURLString(const std::string &urlString) {
  auto url = ui::URL::URLWithString(urlString);
  auto &application = ui::Application::sharedApplication();
  // A text that does not parse as a URL, or one that no installed app can open, is dropped without
  // a message.
  if (url && application.canOpenURL(*url)) application.openURL(*url, {}, nullptr);
}

void VantrellPrefsListController::openSileoRepo() { openURLString(linkSetting("SileoRepo")); }
void VantrellPrefsListController::openTelegramChannel() { openURLString(linkSetting("TelegramChannel")); }
void VantrellPrefsListController::openQQGroup() { openURLString(linkSetting("QQGroup")); }
