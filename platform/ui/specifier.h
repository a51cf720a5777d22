// Rows of a preference list: a cell type, a title, a target with actions by name, and a
// property dictionary (stand-in for the preference framework's specifiers).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "image.h"
#include "object.h"
#include "plist_value.h"
#include "table_view.h"

namespace ui {

// The framework's cell type values.
enum class CellType {
  Group = 0,
  Link = 1,
  LinkList = 2,
  ListItem = 3,
  TitleValue = 4,
  Slider = 5,
  Switch = 6,
  StaticText = 7,
  EditText = 8,
  Segment = 9,
  Button = 13,
};

class Specifier;
using SpecifierPtr = std::shared_ptr<Specifier>;
class PreferenceCell;

// A cell class a row asks for by its "cellClass" property.
struct CellClass {
  std::string name;
  std::function<std::shared_ptr<PreferenceCell>(CellStyle style, const std::string &reuseIdentifier, const SpecifierPtr &specifier)> make;
};

using PropertyValue = std::variant<plist::Value, ImagePtr, CellClass>;

// Property keys the framework itself reads.
inline constexpr const char *kKeyProperty = "key";
inline constexpr const char *kDefaultProperty = "default";
inline constexpr const char *kActionProperty = "action";
inline constexpr const char *kEnabledProperty = "enabled";
inline constexpr const char *kCellClassProperty = "cellClass";
inline constexpr const char *kIconImageProperty = "iconImage";
inline constexpr const char *kFooterTextProperty = "footerText";
inline constexpr const char *kLabelProperty = "label";
inline constexpr const char *kIdProperty = "id";
inline constexpr const char *kValidTitlesProperty = "validTitles";
inline constexpr const char *kValidValuesProperty = "validValues";

class Specifier : public Object {
 public:
  Specifier(std::string name, std::weak_ptr<Object> target, CellType cellType);
  static SpecifierPtr preferenceSpecifierNamed(std::string name, std::weak_ptr<Object> target, CellType cellType);
  static SpecifierPtr groupSpecifierWithName(std::optional<std::string> name);
  static SpecifierPtr emptyGroupSpecifier() { return groupSpecifierWithName(std::nullopt); }

  // The row's title ("label" in a property list); empty for an untitled group.
  const std::string &name() const { return name_; }
  CellType cellType() const { return cellType_; }
  const std::weak_ptr<Object> &target() const { return target_; }
  // Performed on the target with this specifier when a link row is tapped.
  const std::string &action() const { return action_; }
  void setAction(std::string selector) { action_ = std::move(selector); }
  // Performed on the target with this specifier when a button row is tapped (before `action`).
  void setButtonAction(std::string selector) { buttonAction_ = std::move(selector); }
  // Performs the button action (button rows) or the action on the target; false when the
  // target is gone or does not answer it.
  bool performTapAction();

  void setProperty(PropertyValue value, const std::string &key);
  bool hasProperty(const std::string &key) const { return properties_.count(key) != 0; }
  const PropertyValue *propertyForKey(const std::string &key) const;
  // The property as a property-list value, an image, a cell class; null when absent or of
  // another kind.
  const plist::Value *valueForKey(const std::string &key) const;
  ImagePtr imageForKey(const std::string &key) const;
  const CellClass *cellClassForKey(const std::string &key) const;
  // The "key" property's text ("" without one).
  std::string preferenceKey() const;
  // The "enabled" property; true when absent.
  bool isEnabled() const;

 private:
  std::string name_;
  CellType cellType_;
  std::weak_ptr<Object> target_;
  std::string action_;
  std::string buttonAction_;
  std::map<std::string, PropertyValue> properties_;
};

using SpecifierList = std::shared_ptr<const std::vector<SpecifierPtr>>;

}  // namespace ui
