/*
 * Gives objects unique ids and actions callable by name, and merges redraw requests: the observer
 * is called once, then not again until displayDidRender.
 */
#include "object.h"

#include <atomic>

namespace ui {

namespace {
std::atomic<uint64_t> nextObjectId{1};

// Screen-change state; main thread only.
bool observerNotified = false;
std::function<void()> &displayObserver() {
  static std::function<void()> observer;
  return observer;
}
}  // namespace

Object::Object() : objectId_(nextObjectId.fetch_add(1, std::memory_order_relaxed)) {}
Object::~Object() = default;

void Object::registerSelector(const std::string &name, Selector action) { selectors_[name] = std::move(action); }

// Returns false when the name is unknown or its action is empty.
bool Object::performSelector(const std::string &name, const std::shared_ptr<Object> &sender) {
  auto it = selectors_.find(name);
  if (it == selectors_.end() || !it->second) return false;
  // A copy: the action may register or replace selectors of this object.
  Selector action = it->second;
  action(sender);
  return true;
}

void setNeedsDisplay() {
  if (!observerNotified && displayObserver()) {
    // Set before the call, so a request made inside the observer does not recurse.
    observerNotified = true;
    displayObserver()();
  }
}

void setDisplayObserver(std::function<void()> observer) {
  displayObserver() = std::move(observer);
  observerNotified = false;
}

// Requests made while rendering are ignored until displayDidRender clears the flag.
void displayWillRender() { observerNotified = true; }

void displayDidRender() { observerNotified = false; }

}  // namespace ui
