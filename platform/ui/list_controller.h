// A preference list: a table built from a list of specifiers, split into sections at group rows
// (stand-in for the preference framework's list controller and its cells).
//
// Subclasses build their rows in specifiers(), caching them in `specifiers_`; reloadSpecifiers()
// drops that cache and redraws. Rows bound to a configuration key ("key") read and write through
// readPreferenceValue / setPreferenceValue, which subclasses override.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls.h"
#include "image.h"
#include "specifier.h"
#include "table_view_controller.h"

namespace ui {

class ListController;

// The cell of a preference row: title, detail text, icon, accessory and, for switch rows, the
// switch bound to the row's value.
class PreferenceCell : public TableViewCell {
 public:
  PreferenceCell(CellStyle style, std::string reuseIdentifier, SpecifierPtr specifier);

  const SpecifierPtr &specifier() const { return specifier_; }
  // Shows the row again: title, icon, the enabled state and, for switch and link-list rows, the
  // current value read from `controller`.
  virtual void refreshCellContentsWithSpecifier(const SpecifierPtr &specifier);
  // The switch of a switch row, null otherwise.
  const std::shared_ptr<Switch> &control() const { return switch_; }

  // Set by the list that shows the cell, to read and write bound values.
  void setListController(std::weak_ptr<ListController> controller) { controller_ = std::move(controller); }

 protected:
  std::shared_ptr<ListController> listController() const { return controller_.lock(); }

 private:
  SpecifierPtr specifier_;
  std::shared_ptr<Switch> switch_;
  std::weak_ptr<ListController> controller_;
};

class ListController : public TableViewController {
 public:
  ListController();

  // The rows, built when there is no cached list. The base has none of its own.
  virtual SpecifierList specifiers();
  // Drops the cached list, builds it again and redraws the table.
  virtual void reloadSpecifiers();
  // Redraws one row.
  void reloadSpecifier(const SpecifierPtr &specifier, bool animated = false);
  SpecifierPtr specifierAtIndexPath(IndexPath indexPath);
  std::optional<IndexPath> indexPathForSpecifier(const SpecifierPtr &specifier);
  // The cell currently showing the row, or null.
  TableViewCellPtr cachedCellForSpecifier(const SpecifierPtr &specifier);

  // Rows from "<bundle>/<name>.plist": its "items" array of dictionaries with "cell"
  // ("PSGroupCell", "PSLinkCell", "PSLinkListCell", "PSSwitchCell", "PSButtonCell", ...), "label",
  // "key", "default", "action", "footerText", "validValues", "validTitles", "id". Every entry
  // becomes a property; "action" is also the row's action on `target`. Missing or unreadable
  // list: no rows.
  std::vector<SpecifierPtr> loadSpecifiersFromPlistName(const std::string &name, const std::shared_ptr<Object> &target);

  // The getter and setter of bound rows. The base keeps values in memory, under "key".
  virtual plist::Value readPreferenceValue(const SpecifierPtr &specifier);
  virtual void setPreferenceValue(const plist::Value &value, const SpecifierPtr &specifier);

  virtual TableViewStyle tableViewStyle() { return TableViewStyle::Grouped; }

  const std::shared_ptr<Bundle> &bundle() const { return bundle_; }
  void setBundle(std::shared_ptr<Bundle> bundle) { bundle_ = std::move(bundle); }

  // Table data from the specifiers.
  int numberOfSectionsInTableView(TableView &tableView) override;
  int numberOfRowsInSection(TableView &tableView, int section) override;
  TableViewCellPtr cellForRowAtIndexPath(TableView &tableView, IndexPath indexPath) override;
  std::optional<std::string> titleForHeaderInSection(TableView &tableView, int section) override;
  std::optional<std::string> titleForFooterInSection(TableView &tableView, int section) override;
  // Performs the row's action: link rows their action, button rows their button action,
  // link-list rows open the list of choices; disabled rows do nothing.
  void didSelectRowAtIndexPath(TableView &tableView, IndexPath indexPath) override;

 protected:
  TableViewStyle initialTableViewStyle() const override;
  // The cell a row gets when the subclass does not make its own: the row's "cellClass", else a
  // preference cell of the style its type calls for.
  TableViewCellPtr makeCellForSpecifier(const SpecifierPtr &specifier);

  // The cached list (the framework's _specifiers); null when there is none.
  SpecifierList specifiers_;

 private:
  struct Section {
    SpecifierPtr group;
    std::vector<SpecifierPtr> rows;
  };
  const std::vector<Section> &sections();
  SpecifierList sectionsBuiltFrom_;
  std::vector<Section> sections_;
  std::shared_ptr<Bundle> bundle_;
  plist::Dictionary storedValues_;
};

}  // namespace ui
