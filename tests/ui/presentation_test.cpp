// Navigation and presentation: appearance callbacks, sheets over a stack, dismissal from inside a
// presented stack, alerts dismissed before their handler runs, and the search controller's order
// of calls.
#include <gtest/gtest.h>

#include "ui.h"

namespace {

// Drives controllers, alerts and a search controller by hand and checks the resulting state and
// callback order straight after each call, without serving a run loop. Recorder and SearchLog
// append one string per callback, so comparing one vector pins both the order and the number of
// calls. Recorders in a test share a log through a raw pointer they do not own, so that vector is
// declared before them and outlives them. User input is simulated by calling the userDid methods
// directly.
class Recorder : public ui::ViewController {
 public:
  explicit Recorder(std::string name, std::vector<std::string> *log) : name_(std::move(name)), log_(log) {}
  void viewDidLoad() override { log_->push_back(name_ + " load"); }
  void viewWillAppear(bool) override { log_->push_back(name_ + " willAppear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + " didDisappear"); }

 private:
  std::string name_;
  std::vector<std::string> *log_;
};

TEST(Presentation, StackAndSheetsCallAppearanceInOrder) {
  std::vector<std::string> log;
  auto root = std::make_shared<Recorder>("root", &log);
  auto nav = ui::NavigationController::withRoot(root);
  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(nav);
  auto pushed = std::make_shared<Recorder>("pushed", &log);
  nav->pushViewController(pushed, true);
  EXPECT_EQ(pushed->navigationController(), nav);
  nav->popViewControllerAnimated(true);
  // Popping with only the root left returns null and must add nothing to the log compared at the
  // end.
  EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr) << "the root stays";

  // A form sheet leaves the stack on screen; a full-screen controller covers it.
  auto sheet = std::make_shared<Recorder>("sheet", &log);
  sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
  root->presentViewController(sheet, true);
  EXPECT_EQ(nav->presentedViewController(), sheet) << "presented from the stack the controller is on";
  auto second = std::make_shared<Recorder>("second", &log);
  // The refused controller must not even load: no entry from "second" appears in the expected log.
  root->presentViewController(second, true);
  EXPECT_EQ(nav->presentedViewController(), sheet) << "one presentation at a time";
  // The sheet has to go first, since cover would be refused while another presentation is up.
  sheet->dismissViewControllerAnimated(true);
  auto cover = std::make_shared<Recorder>("cover", &log);
  cover->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
  root->presentViewController(cover, true);
  cover->dismissViewControllerAnimated(true);
  // The incoming controller's willAppear comes before the outgoing one's didDisappear, for push,
  // pop and full-screen cover alike. The form sheet adds no root entries, while the cover makes
  // root disappear and appear again. Root therefore logs willAppear three times (at start, after
  // the pop, after the cover) but load only once, because a view is not loaded again when it
  // returns.
  EXPECT_EQ(log, (std::vector<std::string>{"root load", "root willAppear", "pushed load", "pushed willAppear", "root didDisappear",
                                           "root willAppear", "pushed didDisappear", "sheet load", "sheet willAppear",
                                           "sheet didDisappear", "cover load", "cover willAppear", "root didDisappear",
                                           "root willAppear", "cover didDisappear"}));
}

TEST(Presentation, AControllerInsideAPresentedStackDismissesTheStack) {
  auto root = std::make_shared<ui::ViewController>();
  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(root);
  auto form = std::make_shared<ui::ViewController>();
  // A constructor cannot obtain a shared_ptr to the object it is building, so the link from form
  // back to its stack has to be set up later; the checks after presenting prove that it was.
  auto formNav = std::make_shared<ui::NavigationController>(form);  // made without withRoot
  root->presentViewController(formNav, true);
  EXPECT_EQ(form->navigationController(), formNav);
  // Only formNav was presented, so form has to find its presenter through the stack that holds it.
  EXPECT_EQ(form->presentingViewController(), root);
  auto picker = std::make_shared<ui::ViewController>();
  formNav->pushViewController(picker, true);
  bool completed = false;
  // With picker on top, form is no longer the visible controller, yet its dismissal must take down
  // the whole stack rather than pop one level. The completion has to run before the call returns,
  // as completed is checked at once.
  form->dismissViewControllerAnimated(true, [&] { completed = true; });
  EXPECT_TRUE(completed);
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_EQ(window->topPresentedViewController(), root);
}

TEST(Presentation, AlertIsGoneBeforeItsHandlerRuns) {
  auto root = std::make_shared<ui::ViewController>();
  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(root);
  auto alert = ui::AlertController::alertControllerWithTitle("T", "M", ui::AlertControllerStyle::Alert);
  // Starts true so that the final check also fails if the handler never runs.
  bool presentedDuringHandler = true;
  alert->addAction(std::make_shared<ui::AlertAction>("OK", ui::AlertActionStyle::Default,
                                                     [&](ui::AlertAction &) { presentedDuringHandler = root->presentedViewController() != nullptr; }));
  auto disabled = std::make_shared<ui::AlertAction>("No", ui::AlertActionStyle::Destructive);
  disabled->setEnabled(false);
  alert->addAction(disabled);
  root->presentViewController(alert, true);
  // Index 1 is the disabled action and 7 is past the end of two actions. Both return false and
  // leave the alert presented, so choosing 0 afterwards still works.
  EXPECT_FALSE(alert->userDidChooseAction(1));
  EXPECT_FALSE(alert->userDidChooseAction(7));
  EXPECT_EQ(root->presentedViewController(), alert);
  EXPECT_TRUE(alert->userDidChooseAction(0));
  EXPECT_FALSE(presentedDuringHandler);
}

TEST(Presentation, OnlyTheFirstChoiceOfAnAlertRunsAnAction) {
  auto root = std::make_shared<ui::ViewController>();
  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(root);
  auto alert = ui::AlertController::alertControllerWithTitle("T", "M", ui::AlertControllerStyle::Alert);
  int cancelled = 0, confirmed = 0;
  alert->addAction(std::make_shared<ui::AlertAction>("取消", ui::AlertActionStyle::Cancel, [&](ui::AlertAction &) { ++cancelled; }));
  alert->addAction(std::make_shared<ui::AlertAction>("恢复", ui::AlertActionStyle::Destructive, [&](ui::AlertAction &) { ++confirmed; }));
  root->presentViewController(alert, true);
  // The first accepted choice uses up the alert: repeating index 1 or switching to 0 returns
  // false, leaving the counts at 1 and 0. The local shared_ptr keeps the alert alive for these
  // late calls.
  EXPECT_TRUE(alert->userDidChooseAction(1));
  EXPECT_FALSE(alert->userDidChooseAction(1));
  EXPECT_FALSE(alert->userDidChooseAction(0));
  EXPECT_EQ(confirmed, 1);
  EXPECT_EQ(cancelled, 0);
}

class SearchLog : public ui::SearchResultsUpdating, public ui::SearchControllerDelegate {
 public:
  std::vector<std::string> calls;
  void updateSearchResultsForSearchController(ui::SearchController &c) override { calls.push_back("update:" + c.searchBar()->text()); }
  void willPresentSearchController(ui::SearchController &) override { calls.push_back("willPresent"); }
  void willDismissSearchController(ui::SearchController &c) override { calls.push_back("willDismiss:" + c.searchBar()->text()); }
  void didDismissSearchController(ui::SearchController &) override { calls.push_back("didDismiss"); }
};

TEST(SearchController, TypingUpdatesOnceAndCancellingClearsTheText) {
  auto search = std::make_shared<ui::SearchController>();
  auto log = std::make_shared<SearchLog>();
  // One object serves as both updater and delegate, so the log shows how the calls of the two
  // interfaces interleave.
  search->setSearchResultsUpdater(log);
  search->setDelegate(log);
  // The first text also activates the search, giving willPresent and an update with empty text
  // before "update:Bo". The second, identical "Bo" adds no entry.
  search->userDidChangeText("Bo");
  search->userDidChangeText("Bo");
  search->userDidChangeText("Board");
  // Cancelling reports willDismiss while the text is still "Board", then clears it, which causes
  // one more update, and ends with didDismiss.
  search->userDidCancel();
  EXPECT_FALSE(search->isActive());
  EXPECT_EQ(log->calls, (std::vector<std::string>{"willPresent", "update:", "update:Bo", "update:Board", "willDismiss:Board",
                                                  "update:", "didDismiss"}));
}

}  // namespace
