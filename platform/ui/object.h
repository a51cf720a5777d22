// The base of every ui object: an identity the renderer can address, and actions looked up by
// name, which is how rows loaded from a property list reach their controller's methods.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace ui {

class Object : public std::enable_shared_from_this<Object> {
 public:
  // An action: called with the object that sent it (a specifier for rows), possibly null.
  using Selector = std::function<void(const std::shared_ptr<Object> &sender)>;

  Object();
  virtual ~Object();
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  // Unique in this process, never reused.
  uint64_t objectId() const { return objectId_; }

  // Actions by name ("addNewProcess", "editProcess:"): registered by the class, performed by
  // rows and buttons that only know the name.
  void registerSelector(const std::string &name, Selector action);
  // False when there is no such action.
  bool performSelector(const std::string &name, const std::shared_ptr<Object> &sender = nullptr);

  template <class T>
  std::shared_ptr<T> selfAs() {
    return std::dynamic_pointer_cast<T>(shared_from_this());
  }
  template <class T>
  std::weak_ptr<T> weakSelfAs() {
    return selfAs<T>();
  }

 private:
  uint64_t objectId_;
  std::map<std::string, Selector> selectors_;
};

// Screen-change tracking. Every setter of something visible calls setNeedsDisplay(); the host
// sets an observer that schedules one render on the main queue, and calls displayDidRender()
// when it renders. Main thread only.
void setNeedsDisplay();
// Called once at the first change after each displayDidRender().
void setDisplayObserver(std::function<void()> observer);
// Around a render: changes made while drawing (cells made on first layout) are part of that
// render and call no observer.
void displayWillRender();
void displayDidRender();

}  // namespace ui
