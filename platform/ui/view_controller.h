// View controllers, their navigation items and bar buttons, modal presentation, and the
// navigation stack. Transitions are instant; appearance callbacks come in the toolkit's order.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view.h"

namespace ui {

class NavigationController;
class SearchController;
class ViewController;
using ViewControllerPtr = std::shared_ptr<ViewController>;

enum class BarButtonSystemItem { Done = 0, Cancel = 1, Edit = 2, Save = 3, Add = 4, Action = 9, Search = 12, Refresh = 13 };
enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

class BarButtonItem : public Object {
 public:
  using Action = std::function<void()>;

  BarButtonItem(std::string title, BarButtonItemStyle style, Action action);
  BarButtonItem(BarButtonSystemItem systemItem, Action action);

  const std::string &title() const { return title_; }
  std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
  BarButtonItemStyle style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // The user tapped it: runs the action, when enabled.
  void userDidTap();

 private:
  std::string title_;
  std::optional<BarButtonSystemItem> systemItem_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  bool enabled_ = true;
  Action action_;
};
using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

class NavigationItem : public Object {
 public:
  const std::string &title() const { return title_; }
  void setTitle(std::string title);
  const BarButtonItemPtr &leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(BarButtonItemPtr item);
  const BarButtonItemPtr &rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(BarButtonItemPtr item);
  // The search bar shown under the title while set.
  const std::shared_ptr<SearchController> &searchController() const { return searchController_; }
  void setSearchController(std::shared_ptr<SearchController> controller);
  bool hidesSearchBarWhenScrolling() const { return hidesSearchBarWhenScrolling_; }
  void setHidesSearchBarWhenScrolling(bool hides);

 private:
  std::string title_;
  BarButtonItemPtr left_, right_;
  std::shared_ptr<SearchController> searchController_;
  bool hidesSearchBarWhenScrolling_ = true;
};

enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, Popover = 7, Automatic = -2 };
enum class UserInterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1 };
enum PopoverArrowDirection : unsigned { kPopoverArrowDirectionNone = 0, kPopoverArrowDirectionAny = 15 };

// Where a popover points; kept for the pad idiom, which this host never has.
struct PopoverPresentationController {
  std::weak_ptr<View> sourceView;
  Rect sourceRect;
  std::weak_ptr<BarButtonItem> barButtonItem;
  unsigned permittedArrowDirections = kPopoverArrowDirectionAny;
};

class ViewController : public Object {
 public:
  ViewController();
  ~ViewController() override;

  // The view, loaded on first use (loadView, then viewDidLoad).
  const ViewPtr &view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void loadViewIfNeeded() { view(); }
  // Replaces the view (what loadView does).
  void setView(ViewPtr view);

  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  // Whether the controller is on screen (between did-appear and will-disappear).
  bool isVisible() const { return visible_; }

  // The title shown in the navigation bar (the navigation item's title when set, else this).
  const std::string &title() const { return title_; }
  void setTitle(std::string title);
  const std::shared_ptr<NavigationItem> &navigationItem() const { return navigationItem_; }
  // The stack this controller is on, or null.
  std::shared_ptr<NavigationController> navigationController() const;

  ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle style);
  bool definesPresentationContext() const { return definesPresentationContext_; }
  void setDefinesPresentationContext(bool defines);
  PopoverPresentationController &popoverPresentationController() { return popover_; }

  // Shows `controller` over this one (or over the stack this one is on). A controller that is
  // already presenting something presents nothing more, as on the device.
  void presentViewController(const ViewControllerPtr &controller, bool animated,
                             const std::function<void()> &completion = {});
  // Dismisses what this controller presents; without one, dismisses the presented controller
  // this one belongs to (itself or its navigation stack).
  void dismissViewControllerAnimated(bool animated, const std::function<void()> &completion = {});
  const ViewControllerPtr &presentedViewController() const { return presented_; }
  ViewControllerPtr presentingViewController() const;

  // Appearance plumbing for containers and the window: runs will/did appear or disappear on this
  // controller and what it shows inside (the top of a navigation stack).
  virtual void beginAppearance(bool appearing, bool animated);
  virtual void endAppearance(bool appearing, bool animated);

 protected:
  // Set by a navigation stack on its members.
  friend class NavigationController;
  std::weak_ptr<NavigationController> navigationController_;

 private:
  ViewPtr view_;
  std::string title_;
  std::shared_ptr<NavigationItem> navigationItem_;
  ModalPresentationStyle modalStyle_ = ModalPresentationStyle::Automatic;
  bool definesPresentationContext_ = false;
  PopoverPresentationController popover_;
  ViewControllerPtr presented_;
  std::weak_ptr<ViewController> presenting_;
  bool visible_ = false;
};

class NavigationController : public ViewController {
 public:
  explicit NavigationController(ViewControllerPtr root);
  // Makes a stack with `root` and gives it back (the stack must be shared before it can
  // register itself on its members).
  static std::shared_ptr<NavigationController> withRoot(ViewControllerPtr root);

  const std::vector<ViewControllerPtr> &viewControllers() const { return stack_; }
  ViewControllerPtr topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
  void pushViewController(const ViewControllerPtr &controller, bool animated);
  // Null when only the root is left.
  ViewControllerPtr popViewControllerAnimated(bool animated);
  bool isNavigationBarHidden() const { return navigationBarHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);

  void beginAppearance(bool appearing, bool animated) override;
  void endAppearance(bool appearing, bool animated) override;

 private:
  void adopt(const ViewControllerPtr &controller);
  std::vector<ViewControllerPtr> stack_;
  bool navigationBarHidden_ = false;
};
using NavigationControllerPtr = std::shared_ptr<NavigationController>;

}  // namespace ui
