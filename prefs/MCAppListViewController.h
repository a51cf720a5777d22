// The installed-app picker: every app with an identifier and a name, sorted by name, searchable;
// a tap hands the app's bundle identifier back and closes the picker.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_picker_list.h"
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
  SelectCallback selectCallback_;
  std::vector<AppEntry> appData_;
  std::vector<AppEntry> filteredAppData_;
  ui::SearchControllerPtr searchController_;
};
