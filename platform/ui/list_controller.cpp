/*
 * Presents a flat list of specifiers as a sectioned table and routes taps and edits back to them.
 * sections() splits the list at group specifiers, and the table callbacks answer from that split.
 * Cells and the page of choices both read and write values through readPreferenceValue and
 * setPreferenceValue, so a subclass overriding those two redirects them all. Both hold the
 * controller weakly and must cope with it being gone.
 */
#include "list_controller.h"

#include "plist_file.h"
#include "view_controller.h"

namespace ui {

namespace {

// An unknown name, or the empty one passed for an entry without "cell", becomes static text, a row
// that ignores taps.
CellType cellTypeNamed(const std::string &name) {
  static const std::map<std::string, CellType> types = {
      {"PSGroupCell", CellType::Group},         {"PSLinkCell", CellType::Link},
      {"PSLinkListCell", CellType::LinkList},   {"PSListItemCell", CellType::ListItem},
      {"PSTitleValueCell", CellType::TitleValue}, {"PSSliderCell", CellType::Slider},
      {"PSSwitchCell", CellType::Switch},       {"PSStaticTextCell", CellType::StaticText},
      {"PSEditTextCell", CellType::EditText},   {"PSSegmentCell", CellType::Segment},
      {"PSButtonCell", CellType::Button},
  };
  auto it = types.find(name);
  return it == types.end() ? CellType::StaticText : it->second;
}

// Link-list rows need a style with a detail label, because refreshCellContentsWithSpecifier writes
// the chosen title there.
CellStyle styleForType(CellType type) {
  switch (type) {
    case CellType::Link:
    case CellType::LinkList:
    case CellType::TitleValue:
      return CellStyle::Value1;
    default:
      return CellStyle::Default;
  }
}

// The title a link-list row shows for `value`.
std::string titleForValue(const Specifier &specifier, const plist::Value &value) {
  const plist::Value *values = specifier.valueForKey(kValidValuesProperty);
  const plist::Value *titles = specifier.valueForKey(kValidTitlesProperty);
  if (!values || !titles || !values->asArray() || !titles->asArray()) return value.text();
  const auto &v = *values->asArray();
  const auto &t = *titles->asArray();
  // Values and titles are paired by index, up to the end of the shorter array. With values 0, 1
  // and titles "Off", "On", the value 1 shows "On", while 5 matches nothing and shows its own
  // text. The second test also accepts values that differ as stored but agree as integers.
  for (size_t i = 0; i < v.size() && i < t.size(); ++i)
    if (v[i] == value || (v[i].integerValue() && v[i].integerValue() == value.integerValue())) return t[i].text();
  return value.text();
}

// The page of choices a link-list row opens: one checkmarked row per value.
class ListItemsController : public TableViewController {
 public:
  // The weak owner keeps this page from prolonging the life of the list that opened it; the
  // specifier is shared, so its choices stay available regardless.
  ListItemsController(std::weak_ptr<ListController> owner, SpecifierPtr specifier)
      : TableViewController(TableViewStyle::InsetGrouped), owner_(std::move(owner)), specifier_(std::move(specifier)) {
    setTitle(specifier_->name());
  }

  int numberOfRowsInSection(TableView &, int) override { return static_cast<int>(values().size()); }

  TableViewCellPtr cellForRowAtIndexPath(TableView &, IndexPath path) override {
    auto cell = std::make_shared<TableViewCell>(CellStyle::Default, "");
    const plist::Value &value = values()[path.row];
    cell->textLabel()->setText(titleForValue(*specifier_, value));
    auto owner = owner_.lock();
    if (owner && owner->readPreferenceValue(specifier_) == value) cell->setAccessoryType(CellAccessoryType::Checkmark);
    return cell;
  }

  void didSelectRowAtIndexPath(TableView &tableView, IndexPath path) override {
    tableView.deselectRowAtIndexPath(path, true);
    // The value is stored before the row is reloaded, because the new cell reads it back through
    // readPreferenceValue. If the list is gone, nothing is stored and the page just closes.
    if (auto owner = owner_.lock()) {
      owner->setPreferenceValue(values()[path.row], specifier_);
      owner->reloadSpecifier(specifier_);
    }
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
  }

 private:
  // The static empty array gives the returned reference something to refer to when the property is
  // missing or is not an array.
  const plist::Array &values() const {
    static const plist::Array none;
    const plist::Value *v = specifier_->valueForKey(kValidValuesProperty);
    return v && v->asArray() ? *v->asArray() : none;
  }
  std::weak_ptr<ListController> owner_;
  SpecifierPtr specifier_;
};

}  // namespace

PreferenceCell::PreferenceCell(CellStyle style, std::string reuseIdentifier, SpecifierPtr specifier)
    : TableViewCell(style, std::move(reuseIdentifier)), specifier_(std::move(specifier)) {
  // The switch is created only here, from the type of the specifier passed in; a later refresh
  // with another specifier does not add one.
  if (specifier_ && specifier_->cellType() == CellType::Switch) {
    switch_ = std::make_shared<Switch>();
    // The controller is looked up when the switch changes, not captured now, since
    // setListController is called only after construction. The specifier is likewise the one from
    // the latest refresh.
    switch_->addTarget(
        [this](Control &control) {
          auto controller = listController();
          if (controller && specifier_) controller->setPreferenceValue(plist::Value(static_cast<Switch &>(control).isOn()), specifier_);
        },
        kControlEventValueChanged);
    setAccessoryView(switch_);
    setSelectionStyle(CellSelectionStyle::None);
  }
}

// Call setListController first: without a controller, the title, icon and enabled state are still
// updated, but link-list and switch values are left as they were. A null specifier changes
// nothing.
void PreferenceCell::refreshCellContentsWithSpecifier(const SpecifierPtr &specifier) {
  if (!specifier) return;
  specifier_ = specifier;
  textLabel()->setText(specifier->name());
  imageView()->setImage(specifier->imageForKey(kIconImageProperty));
  const bool enabled = specifier->isEnabled();
  auto controller = listController();
  switch (specifier->cellType()) {
    case CellType::Button:
      textLabel()->setTextColor(enabled ? Color::systemBlueColor() : Color::systemGrayColor());
      break;
    case CellType::Link:
      setAccessoryType(CellAccessoryType::DisclosureIndicator);
      textLabel()->setTextColor(enabled ? Color::labelColor() : Color::systemGrayColor());
      break;
    case CellType::LinkList:
      setAccessoryType(CellAccessoryType::DisclosureIndicator);
      if (controller && detailTextLabel()) detailTextLabel()->setText(titleForValue(*specifier, controller->readPreferenceValue(specifier)));
      break;
    case CellType::Switch:
      // Null when the cell was constructed for a row of another type.
      if (switch_) {
        switch_->setEnabled(enabled);
        if (controller) switch_->setOn(controller->readPreferenceValue(specifier).boolValue());
      }
      break;
    default:
      textLabel()->setTextColor(enabled ? Color::labelColor() : Color::systemGrayColor());
      break;
  }
}

ListController::ListController() : TableViewController(TableViewStyle::Grouped) {}

TableViewStyle ListController::initialTableViewStyle() const {
  // tableViewStyle() is virtual and not const: it is the subclass's answer that counts.
  return const_cast<ListController *>(this)->tableViewStyle();
}

// The base caches an empty list rather than returning null, because sections() dereferences the
// result. Overrides should likewise return a non-null list, and a new list object when the rows
// change, since sections() notices changes by pointer.
SpecifierList ListController::specifiers() {
  if (!specifiers_) specifiers_ = std::make_shared<const std::vector<SpecifierPtr>>();
  return specifiers_;
}

void ListController::reloadSpecifiers() {
  specifiers();
  if (isViewLoaded()) tableView()->reloadData();
}

// Rebuilds the split only when specifiers() returns a different list object. Rows A, group G, B,
// C, group H become three sections: A without a group, G with B and C, and H with no rows. The
// returned reference shows the new content after a rebuild, so don't keep row references across
// one.
const std::vector<ListController::Section> &ListController::sections() {
  SpecifierList list = specifiers();
  if (list != sectionsBuiltFrom_) {
    sections_.clear();
    for (const auto &s : *list) {
      if (s->cellType() == CellType::Group) {
        sections_.push_back(Section{s, {}});
      } else {
        // Rows ahead of the first group go into a section whose group is null, which the header
        // and footer methods must check for.
        if (sections_.empty()) sections_.push_back(Section{nullptr, {}});
        sections_.back().rows.push_back(s);
      }
    }
    // Holding the list keeps its address from being reused by a new list, which the pointer
    // comparison would mistake for the old one.
    sectionsBuiltFrom_ = list;
  }
  return sections_;
}

// Out-of-range paths give null, which makeCellForSpecifier turns into a blank cell.
SpecifierPtr ListController::specifierAtIndexPath(IndexPath indexPath) {
  const auto &all = sections();
  if (indexPath.section < 0 || indexPath.section >= static_cast<int>(all.size())) return nullptr;
  const auto &rows = all[indexPath.section].rows;
  if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size())) return nullptr;
  return rows[indexPath.row];
}

// Compares pointers, so an equal copy of a specifier is not found. Neither is a group, as groups
// are not stored among the rows.
std::optional<IndexPath> ListController::indexPathForSpecifier(const SpecifierPtr &specifier) {
  const auto &all = sections();
  for (size_t s = 0; s < all.size(); ++s)
    for (size_t r = 0; r < all[s].rows.size(); ++r)
      if (all[s].rows[r] == specifier) return IndexPath{static_cast<int>(s), static_cast<int>(r)};
  return std::nullopt;
}

TableViewCellPtr ListController::cachedCellForSpecifier(const SpecifierPtr &specifier) {
  if (!isViewLoaded()) return nullptr;
  auto path = indexPathForSpecifier(specifier);
  return path ? tableView()->cellForRowAtIndexPath(*path) : nullptr;
}

// Does nothing before the view is loaded or when the specifier is not a row of the current list.
void ListController::reloadSpecifier(const SpecifierPtr &specifier, bool) {
  if (!isViewLoaded()) return;
  if (auto path = indexPathForSpecifier(specifier)) tableView()->reloadRowsAtIndexPaths({*path}, RowAnimation::None);
}

// Needs setBundle beforehand, otherwise there are no rows. The result is only returned, not
// cached: the caller puts it into its own list.
std::vector<SpecifierPtr> ListController::loadSpecifiersFromPlistName(const std::string &name, const std::shared_ptr<Object> &target) {
  std::vector<SpecifierPtr> out;
  if (!bundle_) return out;
  auto path = bundle_->pathForResource(name, "plist");
  if (!path) return out;
  // Kept in a local for the whole loop, because items and each entry point into it.
  plist::Dictionary root = plist::readDictionaryFile(*path);
  const plist::Value *items = plist::find(root, "items");
  if (!items || !items->asArray()) return out;
  for (const auto &item : *items->asArray()) {
    const plist::Dictionary *entry = item.asDictionary();
    // An entry that is not a dictionary is skipped without dropping the rest.
    if (!entry) continue;
    const plist::Value *cell = plist::find(*entry, "cell");
    const plist::Value *label = plist::find(*entry, kLabelProperty);
    auto specifier = Specifier::preferenceSpecifierNamed(label ? label->text() : "", target,
                                                         cellTypeNamed(cell ? cell->text() : ""));
    for (const auto &[key, value] : *entry) specifier->setProperty(value, key);
    if (const plist::Value *action = plist::find(*entry, kActionProperty)) specifier->setAction(action->text());
    out.push_back(std::move(specifier));
  }
  return out;
}

// Looks for a stored value first, then the row's default, then returns an empty value. Specifiers
// with the same key share one stored value.
plist::Value ListController::readPreferenceValue(const SpecifierPtr &specifier) {
  if (const plist::Value *stored = plist::find(storedValues_, specifier->preferenceKey())) return *stored;
  const plist::Value *fallback = specifier->valueForKey(kDefaultProperty);
  return fallback ? *fallback : plist::Value();
}

// Stores without redrawing; a caller that wants the row updated follows with reloadSpecifier, as
// the page of choices does.
void ListController::setPreferenceValue(const plist::Value &value, const SpecifierPtr &specifier) {
  storedValues_[specifier->preferenceKey()] = value;
}

int ListController::numberOfSectionsInTableView(TableView &) { return static_cast<int>(sections().size()); }

int ListController::numberOfRowsInSection(TableView &, int section) {
  const auto &all = sections();
  return section >= 0 && section < static_cast<int>(all.size()) ? static_cast<int>(all[section].rows.size()) : 0;
}

TableViewCellPtr ListController::cellForRowAtIndexPath(TableView &, IndexPath indexPath) {
  return makeCellForSpecifier(specifierAtIndexPath(indexPath));
}

TableViewCellPtr ListController::makeCellForSpecifier(const SpecifierPtr &specifier) {
  if (!specifier) return std::make_shared<TableViewCell>(CellStyle::Default, "");
  const CellClass *cellClass = specifier->cellClassForKey(kCellClassProperty);
  const CellStyle style = styleForType(specifier->cellType());
  std::string reuse = cellClass ? cellClass->name : "PSCell" + std::to_string(static_cast<int>(specifier->cellType()));
  std::shared_ptr<PreferenceCell> cell;
  // A custom class may return null, in which case the plain preference cell below takes over.
  if (cellClass && cellClass->make) cell = cellClass->make(style, reuse, specifier);
  if (!cell) cell = std::make_shared<PreferenceCell>(style, reuse, specifier);
  // Must precede the refresh, which reads the current value through the controller.
  cell->setListController(weakSelfAs<ListController>());
  cell->refreshCellContentsWithSpecifier(specifier);
  return cell;
}

// A section gets no header when it has no group, or when both the group's name and its "title"
// property are empty or missing.
std::optional<std::string> ListController::titleForHeaderInSection(TableView &, int section) {
  const auto &all = sections();
  if (section < 0 || section >= static_cast<int>(all.size()) || !all[section].group) return std::nullopt;
  // A group's title is its name; a group made without one may carry a "title" property.
  std::string name = all[section].group->name();
  if (name.empty()) {
    if (const plist::Value *title = all[section].group->valueForKey("title")) name = title->text();
  }
  if (name.empty()) return std::nullopt;
  return name;
}

// Unlike the header, a footer text that is present but empty is returned as it is.
std::optional<std::string> ListController::titleForFooterInSection(TableView &, int section) {
  const auto &all = sections();
  if (section < 0 || section >= static_cast<int>(all.size()) || !all[section].group) return std::nullopt;
  const plist::Value *footer = all[section].group->valueForKey(kFooterTextProperty);
  if (!footer) return std::nullopt;
  return footer->text();
}

void ListController::didSelectRowAtIndexPath(TableView &tableView, IndexPath indexPath) {
  // This shared pointer keeps the specifier alive even if its action replaces the list.
  SpecifierPtr specifier = specifierAtIndexPath(indexPath);
  // Done before the enabled check, so a disabled row does not stay highlighted.
  tableView.deselectRowAtIndexPath(indexPath, true);
  if (!specifier || !specifier->isEnabled()) return;
  switch (specifier->cellType()) {
    case CellType::LinkList:
      if (auto nav = navigationController())
        nav->pushViewController(std::make_shared<ListItemsController>(weakSelfAs<ListController>(), specifier), true);
      break;
    case CellType::Group:
    case CellType::Switch:
    case CellType::StaticText:
      break;
    // Link and button rows end up here, as do the remaining types, such as title-value rows.
    default:
      specifier->performTapAction();
      break;
  }
}

}  // namespace ui
