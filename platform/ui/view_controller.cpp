/*
 * Runs the life of controllers: loading the view on first use, presenting and dismissing, pushing
 * and popping. Transitions are built from beginAppearance (the "will" callbacks) and endAppearance
 * (the "did" callbacks), with visible_ recording whether a controller is on screen. A navigation
 * stack overrides both to pass them on to its top controller. Owning pointers run from presenter
 * to presented and from stack to member, while the ways back are weak, so these links form no
 * ownership cycle.
 */
#include "view_controller.h"

#include "search_controller.h"

namespace ui {

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, Action action)
    : title_(std::move(title)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(BarButtonSystemItem systemItem, Action action)
    : systemItem_(systemItem), action_(std::move(action)) {}

void BarButtonItem::setEnabled(bool enabled) { enabled_ = enabled; setNeedsDisplay(); }

void BarButtonItem::userDidTap() {
  if (!enabled_ || !action_) return;
  Action action = action_;  // the action may replace this item
  action();
}

void NavigationItem::setTitle(std::string title) { title_ = std::move(title); setNeedsDisplay(); }
void NavigationItem::setLeftBarButtonItem(BarButtonItemPtr item) { left_ = std::move(item); setNeedsDisplay(); }
void NavigationItem::setRightBarButtonItem(BarButtonItemPtr item) { right_ = std::move(item); setNeedsDisplay(); }
void NavigationItem::setSearchController(std::shared_ptr<SearchController> controller) {
  searchController_ = std::move(controller);
  setNeedsDisplay();
}
void NavigationItem::setHidesSearchBarWhenScrolling(bool hides) { hidesSearchBarWhenScrolling_ = hides; setNeedsDisplay(); }

ViewController::ViewController() : navigationItem_(std::make_shared<NavigationItem>()) {}
ViewController::~ViewController() = default;

// view_ is set before viewDidLoad runs, so calling view() from there returns it instead of loading
// again. An override of loadView must use setView and not view(), which would find no view yet and
// recurse. If it sets none, an empty view takes the place.
const ViewPtr &ViewController::view() {
  if (!view_) {
    loadView();
    if (!view_) view_ = std::make_shared<View>(Rect{});
    viewDidLoad();
  }
  return view_;
}

// After a null view, the next view() loads afresh and calls viewDidLoad again.
void ViewController::setView(ViewPtr view) {
  view_ = std::move(view);
  setNeedsDisplay();
}

void ViewController::loadView() {
  view_ = std::make_shared<View>(Rect{0, 0, 390, 844});
  view_->setBackgroundColor(Color::systemGroupedBackgroundColor());
}

// Also overwrites a title that was set directly on the navigation item.
void ViewController::setTitle(std::string title) {
  title_ = title;
  navigationItem_->setTitle(std::move(title));
}

std::shared_ptr<NavigationController> ViewController::navigationController() const { return navigationController_.lock(); }

void ViewController::setModalPresentationStyle(ModalPresentationStyle style) { modalStyle_ = style; }
void ViewController::setDefinesPresentationContext(bool defines) { definesPresentationContext_ = defines; }

// Loading comes first, so viewDidLoad runs before viewWillAppear. isVisible() is already false
// inside viewWillDisappear, and endAppearance makes it true just before viewDidAppear.
void ViewController::beginAppearance(bool appearing, bool animated) {
  if (appearing) {
    loadViewIfNeeded();
    viewWillAppear(animated);
  } else {
    visible_ = false;
    viewWillDisappear(animated);
  }
}

void ViewController::endAppearance(bool appearing, bool animated) {
  if (appearing) {
    visible_ = true;
    viewDidAppear(animated);
  } else {
    viewDidDisappear(animated);
  }
  setNeedsDisplay();
}

// When a full-screen controller covers a visible presenter, the order is: presenter will
// disappear, new one will appear, new one did appear, presenter did disappear. If the presenter
// already presents something or the controller is already presented, this returns without running
// the completion.
void ViewController::presentViewController(const ViewControllerPtr &controller, bool animated,
                                           const std::function<void()> &completion) {
  if (!controller) return;
  // Presentation happens from the outermost container this controller is in.
  ViewControllerPtr presenter = navigationController();
  if (!presenter) presenter = selfAs<ViewController>();
  if (presenter->presented_ || controller->presenting_.lock()) return;
  // Only a full-screen controller hides the one below it; sheets leave it on screen.
  const bool hidesPresenter = controller->modalStyle_ == ModalPresentationStyle::FullScreen && presenter->visible_;
  // Both links are set before the callbacks, so the callbacks can already follow them.
  presenter->presented_ = controller;
  controller->presenting_ = presenter;
  // This clears the presenter's visible_, which is why hidesPresenter is worked out beforehand and
  // reused for the matching endAppearance.
  if (hidesPresenter) presenter->beginAppearance(false, animated);
  controller->beginAppearance(true, animated);
  controller->endAppearance(true, animated);
  if (hidesPresenter) presenter->endAppearance(false, animated);
  setNeedsDisplay();
  if (completion) completion();
}

ViewControllerPtr ViewController::presentingViewController() const {
  if (auto p = presenting_.lock()) return p;
  if (auto nav = navigationController()) return nav->presentingViewController();
  return nullptr;
}

// With A presenting B and B presenting C, dismissing from A first calls B's own dismissal, which
// removes C because B has a presented_, and then B goes.
void ViewController::dismissViewControllerAnimated(bool animated, const std::function<void()> &completion) {
  ViewControllerPtr presenter;
  if (presented_) {
    presenter = selfAs<ViewController>();
  } else {
    ViewControllerPtr presentedRoot = navigationController();
    // For a page P on a stack N that A presented, P has no presenting_ of its own, so N is used
    // and the whole stack goes away.
    if (!presentedRoot || !presentedRoot->presenting_.lock()) presentedRoot = selfAs<ViewController>();
    presenter = presentedRoot->presenting_.lock();
  }
  // With nothing to dismiss the completion still runs, unlike a refused presentation.
  if (!presenter || !presenter->presented_) {
    if (completion) completion();
    return;
  }
  // This local pointer keeps the controller alive for its last callback, after presented_ is
  // reset.
  ViewControllerPtr dismissed = presenter->presented_;
  // Whatever the dismissed controller presents goes with it.
  if (dismissed->presented_) dismissed->dismissViewControllerAnimated(animated);
  const bool coveredPresenter = dismissed->modalStyle_ == ModalPresentationStyle::FullScreen;
  dismissed->beginAppearance(false, animated);
  if (coveredPresenter) presenter->beginAppearance(true, animated);
  // The links are cut between the two halves: viewWillDisappear can still reach the presenter,
  // viewDidDisappear no longer can.
  presenter->presented_.reset();
  dismissed->presenting_.reset();
  dismissed->endAppearance(false, animated);
  if (coveredPresenter) presenter->endAppearance(true, animated);
  setNeedsDisplay();
  if (completion) completion();
}

// The root cannot be adopted here, as no shared pointer to this stack exists yet; withRoot or
// beginAppearance does it.
NavigationController::NavigationController(ViewControllerPtr root) {
  if (root) stack_.push_back(std::move(root));
}

std::shared_ptr<NavigationController> NavigationController::withRoot(ViewControllerPtr root) {
  auto nav = std::make_shared<NavigationController>(std::move(root));
  for (auto &c : nav->stack_) nav->adopt(c);
  return nav;
}

void NavigationController::adopt(const ViewControllerPtr &controller) {
  controller->navigationController_ = selfAs<NavigationController>();
}

void NavigationController::pushViewController(const ViewControllerPtr &controller, bool animated) {
  if (!controller) return;
  adopt(controller);
  ViewControllerPtr previous = topViewController();
  const bool onScreen = isVisible();
  // Off screen only the stack changes; the new top gets its callbacks when the stack itself
  // appears.
  if (onScreen && previous) previous->beginAppearance(false, animated);
  if (onScreen) controller->beginAppearance(true, animated);
  stack_.push_back(controller);
  if (onScreen && previous) previous->endAppearance(false, animated);
  if (onScreen) controller->endAppearance(true, animated);
  setNeedsDisplay();
}

ViewControllerPtr NavigationController::popViewControllerAnimated(bool animated) {
  // With [A, B] the call returns B and leaves [A]; the root itself is not popped.
  if (stack_.size() < 2) return nullptr;
  ViewControllerPtr popped = stack_.back();
  ViewControllerPtr next = stack_[stack_.size() - 2];
  const bool onScreen = isVisible();
  if (onScreen) {
    popped->beginAppearance(false, animated);
    next->beginAppearance(true, animated);
  }
  stack_.pop_back();
  if (onScreen) {
    popped->endAppearance(false, animated);
    next->endAppearance(true, animated);
  }
  // Unlinked last, so the popped controller can still find its stack in viewDidDisappear.
  popped->navigationController_.reset();
  setNeedsDisplay();
  return popped;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) { navigationBarHidden_ = hidden; setNeedsDisplay(); }

void NavigationController::beginAppearance(bool appearing, bool animated) {
  // A stack built straight from the constructor has not registered itself yet, and the callbacks
  // below may ask for navigationController().
  for (auto &c : stack_) adopt(c);
  ViewController::beginAppearance(appearing, animated);
  if (auto top = topViewController()) top->beginAppearance(appearing, animated);
}

void NavigationController::endAppearance(bool appearing, bool animated) {
  // The stack becomes visible before its top gets viewDidAppear, so a push made from there runs
  // the appearance callbacks.
  ViewController::endAppearance(appearing, animated);
  if (auto top = topViewController()) top->endAppearance(appearing, animated);
}

}  // namespace ui
