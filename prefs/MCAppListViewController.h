// The installed-app picker: every .app with an identifier and a name and every app the machine's
// desktop entries list, sorted by name, searchable; a tap hands the app's identifier (bundle
// identifier, flatpak id, snap or desktop id) back and closes the picker.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_picker_list.h"
#include "desktop_data_dirs.h"
#include "ui.h"

class MCAppListViewController : public ui::TableViewController, public ui::SearchResultsUpdating {
 public:
  using SelectCallback = std::function<void(const std::string &bundleIdentifier)>;
  using AppEntry = vantrell::picker::AppEntry;

  MCAppListViewController();

  void viewDidLoad() override;
  void updateSearchResultsForSearchController(ui::SearchController &searchController) override;

  int numberOfRowsInSection(ui::TableView &tableView, int section) override;
  ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView &tableView, ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(ui::TableView &tableView, ui::IndexPath indexPath) override;

  const SelectCallback &selectCallback() const { return selectCallback_; }
  void setSelectCallback(SelectCallback callback) { selectCallback_ = std::move(callback); }
  const std::vector<AppEntry> &appData() const { return appData_; }
  const std::vector<AppEntry> &filteredAppData() const { return filteredAppData_; }
  const ui::SearchControllerPtr &searchController() const { return searchController_; }

 private:
  ui::ImagePtr iconOf(const AppEntry &entry, double scale);

  SelectCallback selectCallback_;
  std::vector<apps::DesktopDataDir> dataDirs_;
  // Desktop entries' icons by their Icon value, read once each (null: none).
  std::map<std::string, ui::ImagePtr> desktopIcons_;
  std::vector<AppEntry> appData_;
  std::vector<AppEntry> filteredAppData_;
  ui::SearchControllerPtr searchController_;
};
