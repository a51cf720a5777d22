/*
 * Collects installed applications and desktop entries into one sorted list when the view loads,
 * then shows the part of it that matches the search text. The table reads its rows from the
 * filtered list, while the full list stays as the source for the next search. Icons are looked up
 * when a row is drawn, not during loading. A tap reports the identifier through the callback and
 * then leaves the page.
 */
#include "MCAppListViewController.h"

#include <cmath>

#include "application_workspace.h"
#include "desktop_applications.h"
#include "desktop_icon.h"

namespace {

constexpr double kIconSide = 29;
constexpr double kIconCornerRadius = 6;

}  // namespace

MCAppListViewController::MCAppListViewController() : ui::TableViewController(ui::TableViewStyle::Plain) {}

void MCAppListViewController::viewDidLoad() {
  ui::TableViewController::viewDidLoad();
  setTitle("选择应用");
  // Loading starts from an empty list, so a second load would not double the entries.
  appData_.clear();

  searchController_ = std::make_shared<ui::SearchController>();
  // The page owns the search controller, so the updater is passed weakly to avoid a cycle.
  searchController_->setSearchResultsUpdater(weakSelfAs<ui::SearchResultsUpdating>());
  searchController_->setObscuresBackgroundDuringPresentation(false);
  searchController_->searchBar()->setPlaceholder("搜索名称或包名");
  navigationItem()->setSearchController(searchController_);
  navigationItem()->setHidesSearchBarWhenScrolling(false);
  setDefinesPresentationContext(true);

  for (const apps::LSApplicationProxy &record :
       apps::LSApplicationWorkspace::defaultWorkspace()->allInstalledApplications()) {
    if (record.applicationIdentifier() && record.localizedName()) {
      appData_.push_back({*record.applicationIdentifier(), *record.localizedName()});
    }
  }
  // The directories are kept in a member because iconOf searches them again later.
  dataDirs_ = apps::desktopDataDirs();
  desktopIcons_.clear();
  for (apps::DesktopApplication &app : apps::desktopApplications(dataDirs_)) {
    appData_.push_back({std::move(app.identifier), std::move(app.name), std::move(app.englishName), std::move(app.icon)});
  }
  // Sorting comes before the copy, so the first, unfiltered display is in name order too.
  vantrell::picker::sortByName(appData_);
  filteredAppData_ = appData_;
}

void MCAppListViewController::updateSearchResultsForSearchController(ui::SearchController &searchController) {
  filteredAppData_ = vantrell::picker::filterEntries(appData_, searchController.searchBar()->text());
  tableView()->reloadData();
}

int MCAppListViewController::numberOfRowsInSection(ui::TableView &, int) {
  return static_cast<int>(filteredAppData_.size());
}

ui::TableViewCellPtr MCAppListViewController::cellForRowAtIndexPath(ui::TableView &tableView, ui::IndexPath indexPath) {
  ui::TableViewCellPtr cell = tableView.dequeueReusableCellWithIdentifier("AppCell");
  if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::Subtitle, "AppCell");
  const AppEntry &entry = filteredAppData_.at(static_cast<size_t>(indexPath.row));
  cell->textLabel()->setText(entry.name);
  if (!entry.englishName.empty()) cell->textLabel()->setEnglishText(entry.englishName);
  cell->detailTextLabel()->setText(entry.id);
  cell->detailTextLabel()->setTextColor(ui::Color::systemGrayColor());
  // A reused cell must not keep the previous app's icon.
  cell->imageView()->setImage(nullptr);
  const double scale = ui::Screen::mainScreen().scale();
  if (ui::ImagePtr icon = iconOf(entry, scale)) {
    cell->imageView()->setImage(icon->redrawnInSize(ui::Size{kIconSide, kIconSide}, false, scale));
    cell->imageView()->layer().setCornerRadius(kIconCornerRadius);
    cell->imageView()->layer().setMasksToBounds(true);
  }
  return cell;
}

// An empty English name marks an installed application, whose icon is asked for by bundle
// identifier. Other entries go through the cache, keyed by their Icon value, so entries that share
// a value share one image.
ui::ImagePtr MCAppListViewController::iconOf(const AppEntry &entry, double scale) {
  if (entry.englishName.empty()) {
    if (!ui::Image::respondsToApplicationIconLookup()) return nullptr;
    return ui::Image::applicationIconImageForBundleIdentifier(entry.id, 0, scale);
  }
  // A stored null counts as found, so an icon that could not be loaded is not searched for again
  // at every redraw.
  auto known = desktopIcons_.find(entry.desktopIcon);
  if (known != desktopIcons_.end()) return known->second;
  // At a screen scale of 3 the 29-point side asks for 87 pixels.
  ui::ImagePtr icon;
  // Drawn at the pixels the row shows, so an SVG is never scaled up from a smaller drawing.
  if (auto png = apps::desktopIconPNG(entry.desktopIcon, dataDirs_, static_cast<int>(std::lround(kIconSide * scale))))
    icon = ui::Image::imageWithData(std::move(*png));
  return desktopIcons_[entry.desktopIcon] = icon;
}

void MCAppListViewController::didSelectRowAtIndexPath(ui::TableView &tableView, ui::IndexPath indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  // The identifier is copied, so it stays valid even if the callback changes the list.
  const std::string identifier = filteredAppData_.at(static_cast<size_t>(indexPath.row)).id;
  if (selectCallback_) selectCallback_(identifier);
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
