/*
 * Turns one JSON event from the page into one call on a view model object. The event's type
 * decides which class its handle must name; a failed lookup or an unusable field returns false
 * before anything is called. For most types true means only that the event was delivered, while a
 * row tap, an alert action and an upload return the object's own answer.
 */
#include "page_events.h"

#include <algorithm>

namespace settings {

namespace {

using json = nlohmann::json;

// Widths the page may report; anything else is not a phone-sized layout.
constexpr double kMinTableWidth = 200;
constexpr double kMaxTableWidth = 2000;

// The type is tested before get(), which throws on a mismatch; a missing or non-string id becomes
// "" and goes to the lookup like any other handle.
std::string idOf(const json &event) {
  auto it = event.find("id");
  return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Success is returned apart from the text, because "" is a valid value: the user has cleared the
// field.
bool textOf(const json &event, std::string &out) {
  auto it = event.find("text");
  if (it == event.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// -1 stands for a missing or unusable number, so it works only for values that cannot be negative.
// 2.0 is a float to the JSON library and gives -1 too.
int intOf(const json &event, const char *key) {
  auto it = event.find(key);
  return it != event.end() && it->is_number_integer() ? it->get<int>() : -1;
}

}  // namespace

bool applyPageEvent(const json &event, const ScreenRenderer &screen, double &tableWidth) {
  // main() parses without exceptions, so unreadable JSON arrives as a discarded value and is
  // turned away here.
  if (!event.is_object()) return false;
  auto typeIt = event.find("type");
  if (typeIt == event.end() || !typeIt->is_string()) return false;
  const std::string type = typeIt->get<std::string>();
  std::string text;

  if (type == "viewport") {
    auto w = event.find("width");
    if (w == event.end() || !w->is_number()) return false;
    // A width out of range is clamped, not refused: 120 becomes 200 and 5000 becomes 2000. It is
    // stored before the redraw is requested, since the caller renders with this variable.
    tableWidth = std::clamp(w->get<double>(), kMinTableWidth, kMaxTableWidth);
    ui::setNeedsDisplay();
    return true;
  }
  if (type == "tapRow") {
    auto drawn = screen.findCell(idOf(event));
    // The table gets the cell together with the placement found for it, and may turn the tap down;
    // that answer is passed on.
    return drawn && drawn->table->userDidSelectCell(drawn->cell, drawn->placement);
  }
  if (type == "toggle") {
    auto sw = screen.findAs<ui::Switch>(idOf(event));
    auto on = event.find("on");
    if (!sw || on == event.end() || !on->is_boolean()) return false;
    // The event carries the state wanted, not a flip, so a repeated one asks for the same value
    // again.
    sw->userDidSetOn(on->get<bool>());
    return true;
  }
  if (type == "barButton") {
    auto item = screen.findAs<ui::BarButtonItem>(idOf(event));
    if (!item) return false;
    item->userDidTap();
    return true;
  }
  if (type == "button") {
    auto button = screen.findAs<ui::Button>(idOf(event));
    if (!button) return false;
    button->userDidTap();
    return true;
  }
  if (type == "back") {
    auto nav = screen.findAs<ui::NavigationController>(idOf(event));
    if (!nav) return false;
    nav->popViewControllerAnimated(true);
    return true;
  }
  if (type == "text" || type == "focus" || type == "blur") {
    auto field = screen.findAs<ui::TextField>(idOf(event));
    if (!field) return false;
    if (type == "focus") {
      field->userDidBeginEditing();
    } else if (type == "blur") {
      field->userDidEndEditing();
    } else {
      if (!textOf(event, text)) return false;
      field->userDidChangeText(std::move(text));
    }
    return true;
  }
  if (type == "searchText" || type == "searchCancel" || type == "searchFocus") {
    auto search = screen.findAs<ui::SearchController>(idOf(event));
    if (!search) return false;
    if (type == "searchCancel") {
      search->userDidCancel();
    } else if (type == "searchFocus") {
      search->searchBar()->becomeFirstResponder();
    } else {
      if (!textOf(event, text)) return false;
      search->userDidChangeText(std::move(text));
    }
    return true;
  }
  if (type == "alertAction") {
    auto alert = screen.findAs<ui::AlertController>(idOf(event));
    const int index = intOf(event, "index");
    // A negative index must stop here: the cast below would turn -1 into a huge size_t.
    if (!alert || index < 0) return false;
    return alert->userDidChooseAction(static_cast<size_t>(index));
  }
  if (type == "pickerCancel") {
    auto picker = screen.findAs<ui::DocumentPickerViewController>(idOf(event));
    if (!picker) return false;
    picker->userDidCancel();
    return true;
  }
  if (type == "shareDone") {
    auto share = screen.findAs<ui::ActivityViewController>(idOf(event));
    if (!share) return false;
    share->userDidFinish();
    return true;
  }
  if (type == "tapView") {
    auto view = screen.findAs<ui::View>(idOf(event));
    if (!view) return false;
    view->userDidTap();
    return true;
  }
  return false;
}

bool applyUpload(const std::string &pickerHandle, const std::string &fileName, const std::string &bytes,
                 const ScreenRenderer &screen) {
  auto picker = screen.findAs<ui::DocumentPickerViewController>(pickerHandle);
  // The lookup happens when the upload runs on the main queue, not when it arrived, so a picker
  // gone by then takes no file.
  return picker && picker->userDidPickFile(fileName, bytes);
}

}  // namespace settings
