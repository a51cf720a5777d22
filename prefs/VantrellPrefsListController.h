// The pane's root page: the master switch, the sort row, the add row with the configuration
// buttons, one live row per target, the log rows and the about links; search and sort of the
// target rows; and the configuration write every change of the pane goes through.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "configuration.h"
#include "configuration_reading.h"
#include "configuration_write.h"
#include "ui.h"

class VantrellPrefsListController : public ui::ListController,
                                    public ui::SearchResultsUpdating,
                                    public ui::SearchControllerDelegate,
                                    public ui::DocumentPickerDelegate {
 public:
  VantrellPrefsListController();
  ~VantrellPrefsListController() override;

  // The repeating status refresh; null while the page is not shown.
  ui::TimerPtr statusTimer;
  ui::SearchControllerPtr searchController;
  // Lower-cased search text; empty outside search mode.
  std::string searchText;
  // The daemon was found not running at the latest build or status refresh: a banner says so
  // over the list, and the target rows' status is shown as the last known.
  bool daemonStopped = false;
  // The configuration the status refresh looks at, read again only when the file changed.
  vantrell::pane::KeptConfiguration statusConfiguration;
  // What the target rows' subtitles were last made from by a refresh: the status file, and the
  // configuration by its read count (0: the rows were built since, from their own reads).
  plist::Dictionary statusShown;
  uint64_t configurationShown = 0;

  // "/var/mobile/Library/Preferences/<fileName>" through the jbroot path rule; "" when the rule
  // gives no path (every read of "" finds nothing and every write fails).
  std::string getSafePathForFile(const std::string &fileName) const;

  // The configuration write (configuration_write.h): reads the file afresh (or starts empty with
  // `startEmpty`), applies `change`, replaces the file atomically, then posts the apply
  // notification and rebuilds the list when asked, whether or not the write succeeded (a rebuilt
  // list shows what the file holds). An unreadable file is kept under another name first. A
  // write that could not replace the file, and the kept file, are told to the user (unless the
  // caller tells them in its own alert, or `quiet`, for a write the user did not ask for).
  struct WriteEffects {
    bool postNotification = false;
    bool reload = false;
    bool startEmpty = false;
    bool callerShowsOutcome = false;
    bool quiet = false;
  };
  vantrell::pane::ConfigurationWrite performConfigurationWrite(
      const std::function<void(plist::Dictionary &config)> &change, WriteEffects effects);
  // Posts "com.qel.vantrell/ApplyLimits".
  virtual void postApplyNotification();

  // The list.
  ui::SpecifierList specifiers() override;
  void reloadSpecifiers() override;
  plist::Value readPreferenceValue(const ui::SpecifierPtr &specifier) override;
  void setPreferenceValue(const plist::Value &value, const ui::SpecifierPtr &specifier) override;
  ui::TableViewStyle tableViewStyle() override { return ui::TableViewStyle::InsetGrouped; }

  // Lifecycle.
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // Status refresh, search and sort.
  void refreshStatus();
  void showSearchBar();
  void updateSearchResultsForSearchController(ui::SearchController &searchController) override;
  void willDismissSearchController(ui::SearchController &searchController) override;
  void sortProcessListFallback();
  void saveSortPreference(int64_t sortBy);

  // Table.
  ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView &tableView, ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(ui::TableView &tableView, ui::IndexPath indexPath) override;
  double heightForRowAtIndexPath(ui::TableView &tableView, ui::IndexPath indexPath) override;
  ui::ViewPtr viewForHeaderInSection(ui::TableView &tableView, int section) override;
  double heightForHeaderInSection(ui::TableView &tableView, int section) override;
  ui::ViewPtr viewForFooterInSection(ui::TableView &tableView, int section) override;
  double heightForFooterInSection(ui::TableView &tableView, int section) override;
  void willDisplayCell(ui::TableView &tableView, ui::TableViewCell &cell, ui::IndexPath indexPath) override;

  // About links (their addresses are settings in the bundle's Info.plist).
  void openURLString(const std::string &urlString);
  void openSileoRepo();
  void openTelegramChannel();
  void openQQGroup();

  // Missing configuration file: write the default preset.
  void checkAndGenerateDefaultConfig();
  void performRestoreDefaultConfig();

  // Editing flow, import, export, restore and the log rows (VantrellPrefsListController+Actions.cpp).
  void addNewProcess();
  void editProcess(const ui::SpecifierPtr &specifier);
  void showProcessModalForName(const std::optional<std::string> &name, const std::optional<vantrell::AppConfig> &config);
  void saveAppConfig(const vantrell::AppConfig &config, const std::string &process, const std::optional<std::string> &oldName);
  void deleteAppConfigForProcess(const std::string &process);
  void importConfig();
  void documentPickerDidPickDocumentsAtURLs(ui::DocumentPickerViewController &picker, const std::vector<ui::URL> &urls) override;
  void exportConfig();
  void restoreDefaultConfigAction();
  void showLog();
  void clearLog();

 private:
  ui::SpecifierPtr makeTargetSpecifier(const std::string &name, const vantrell::AppConfig &config,
                                       const plist::Dictionary &statusFile, ui::ImagePtr &bundleIcon, bool &bundleIconLoaded);
  ui::ImagePtr targetIcon(const std::string &name, ui::ImagePtr &bundleIcon, bool &bundleIconLoaded);
  std::string linkSetting(const char *key) const;
  // Whether the daemon is not running now (an unknown state counts as running: nothing is said
  // that cannot be told).
  bool daemonFoundStopped() const;
  bool showsDaemonStoppedBanner(int section) const;
  void registerActions();
};
