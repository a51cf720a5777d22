/*
 * Implements a row as a title, a weakly held target and a dictionary of variant values. A tap
 * locks the target and performs an action by name with the row as sender. The typed getters share
 * one lookup and yield null both for a missing key and for a value of another kind.
 */
#include "specifier.h"

namespace ui {

Specifier::Specifier(std::string name, std::weak_ptr<Object> target, CellType cellType)
    : name_(std::move(name)), cellType_(cellType), target_(std::move(target)) {}

SpecifierPtr Specifier::preferenceSpecifierNamed(std::string name, std::weak_ptr<Object> target, CellType cellType) {
  return std::make_shared<Specifier>(std::move(name), std::move(target), cellType);
}

SpecifierPtr Specifier::groupSpecifierWithName(std::optional<std::string> name) {
  // No name and an empty name end up the same. With no target, a tap on a group returns false.
  return std::make_shared<Specifier>(name.value_or(""), std::weak_ptr<Object>{}, CellType::Group);
}

bool Specifier::performTapAction() {
  auto target = target_.lock();
  if (!target) return false;
  auto self = shared_from_this();
  // A button whose own action is unset or unanswered falls through to the general action, so at
  // most one of them succeeds.
  if (cellType_ == CellType::Button && !buttonAction_.empty() && target->performSelector(buttonAction_, self)) return true;
  return !action_.empty() && target->performSelector(action_, self);
}

void Specifier::setProperty(PropertyValue value, const std::string &key) {
  properties_[key] = std::move(value);
  setNeedsDisplay();
}

const PropertyValue *Specifier::propertyForKey(const std::string &key) const {
  auto it = properties_.find(key);
  // Points into the dictionary, so setting the same key again changes or invalidates what the
  // caller holds.
  return it == properties_.end() ? nullptr : &it->second;
}

const plist::Value *Specifier::valueForKey(const std::string &key) const {
  const PropertyValue *p = propertyForKey(key);
  return p ? std::get_if<plist::Value>(p) : nullptr;
}

ImagePtr Specifier::imageForKey(const std::string &key) const {
  const PropertyValue *p = propertyForKey(key);
  const ImagePtr *image = p ? std::get_if<ImagePtr>(p) : nullptr;
  return image ? *image : nullptr;
}

const CellClass *Specifier::cellClassForKey(const std::string &key) const {
  const PropertyValue *p = propertyForKey(key);
  return p ? std::get_if<CellClass>(p) : nullptr;
}

std::string Specifier::preferenceKey() const {
  const plist::Value *v = valueForKey(kKeyProperty);
  return v ? v->text() : "";
}

bool Specifier::isEnabled() const {
  const plist::Value *v = valueForKey(kEnabledProperty);
  // An image or cell class stored under this key reads as absent, hence enabled.
  return !v || v->boolValue();
}

}  // namespace ui
