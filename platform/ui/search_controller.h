// The search bar and its controller: the updater hears every change of the text, the delegate
// hears the search begin and end.
#pragma once

#include <memory>
#include <string>

#include "view_controller.h"

namespace ui {

class SearchController;

class SearchBar : public View {
 public:
  const std::string &text() const { return text_; }
  void setText(std::string text);
  const std::string &placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder);
  bool canBecomeFirstResponder() const override { return true; }

 private:
  std::string text_;
  std::string placeholder_;
};

class SearchResultsUpdating {
 public:
  virtual ~SearchResultsUpdating() = default;
  virtual void updateSearchResultsForSearchController(SearchController &searchController) = 0;
};

class SearchControllerDelegate {
 public:
  virtual ~SearchControllerDelegate() = default;
  virtual void willPresentSearchController(SearchController &) {}
  virtual void didPresentSearchController(SearchController &) {}
  virtual void willDismissSearchController(SearchController &) {}
  virtual void didDismissSearchController(SearchController &) {}
};

class SearchController : public ViewController {
 public:
  // Results are shown by the controller that owns the search (no separate results controller).
  explicit SearchController(ViewControllerPtr searchResultsController = nullptr);

  const std::shared_ptr<SearchBar> &searchBar() const { return searchBar_; }
  void setSearchResultsUpdater(std::weak_ptr<SearchResultsUpdating> updater);
  void setDelegate(std::weak_ptr<SearchControllerDelegate> delegate);
  bool obscuresBackgroundDuringPresentation() const { return obscuresBackground_; }
  void setObscuresBackgroundDuringPresentation(bool obscures);
  bool hidesNavigationBarDuringPresentation() const { return hidesNavigationBar_; }
  void setHidesNavigationBarDuringPresentation(bool hides);

  bool isActive() const { return active_; }
  // Activating tells the delegate (will/did present) and the updater; deactivating clears the
  // text, tells the delegate (will dismiss), the updater, and the delegate again (did dismiss).
  void setActive(bool active);

  // What the user does in the bar (called by the host).
  void userDidChangeText(std::string text);
  void userDidCancel();

 private:
  void notifyUpdater();
  std::shared_ptr<SearchBar> searchBar_;
  std::weak_ptr<SearchResultsUpdating> updater_;
  std::weak_ptr<SearchControllerDelegate> delegate_;
  bool obscuresBackground_ = true;
  bool hidesNavigationBar_ = true;
  bool active_ = false;
};
using SearchControllerPtr = std::shared_ptr<SearchController>;

}  // namespace ui
