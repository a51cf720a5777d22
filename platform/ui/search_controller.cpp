/*
 * Runs a search as a switch between idle and active, with typing and cancelling turned into the
 * same transitions. The text stays in the bar, so the updater is handed the controller and reads
 * it from there. Updater and delegate are held weakly and locked when used, so a search goes on
 * without either.
 */
#include "search_controller.h"

namespace ui {

void SearchBar::setText(std::string text) { text_ = std::move(text); setNeedsDisplay(); }
void SearchBar::setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); setNeedsDisplay(); }

SearchController::SearchController(ViewControllerPtr) : searchBar_(std::make_shared<SearchBar>()) {}

void SearchController::setSearchResultsUpdater(std::weak_ptr<SearchResultsUpdating> updater) { updater_ = std::move(updater); }
void SearchController::setDelegate(std::weak_ptr<SearchControllerDelegate> delegate) { delegate_ = std::move(delegate); }
void SearchController::setObscuresBackgroundDuringPresentation(bool obscures) { obscuresBackground_ = obscures; }
void SearchController::setHidesNavigationBarDuringPresentation(bool hides) { hidesNavigationBar_ = hides; }

void SearchController::notifyUpdater() {
  if (auto updater = updater_.lock()) updater->updateSearchResultsForSearchController(*this);
}

void SearchController::setActive(bool active) {
  if (active == active_) return;
  // A callback may drop the last outside reference; this one keeps the members alive until the
  // end. The controller must therefore already be owned by a shared_ptr.
  auto keepAlive = selfAs<SearchController>();
  auto delegate = delegate_.lock();
  if (active) {
    if (delegate) delegate->willPresentSearchController(*this);
    active_ = true;
    setNeedsDisplay();
    if (delegate) delegate->didPresentSearchController(*this);
    notifyUpdater();
  } else {
    searchBar_->resignFirstResponder();
    if (delegate) delegate->willDismissSearchController(*this);
    // Cleared before the updater is told, so it sees empty text and an inactive search together.
    searchBar_->setText("");
    active_ = false;
    setNeedsDisplay();
    notifyUpdater();
    if (delegate) delegate->didDismissSearchController(*this);
  }
}

void SearchController::userDidChangeText(std::string text) {
  // Typing "a" into an idle, empty bar reaches the updater twice: with "" on activation, then with
  // "a".
  if (!active_) setActive(true);
  if (text == searchBar_->text()) return;
  searchBar_->setText(std::move(text));
  notifyUpdater();
}

void SearchController::userDidCancel() { setActive(false); }

}  // namespace ui
