// Turns what the window shows into the JSON the page draws: the navigation bar, the top
// controller's table or views, and whatever is presented over it. It remembers the objects it
// drew, so that the page's events can only reach what is on screen, and the images and
// downloads the page may fetch. The page knows each object by a random handle, kept while the
// object stays on screen; a cell gets a new handle each time its table places it at a row, so a
// tap names the row the user saw. Every text the page shows is drawn in the pane's own Chinese
// and, through the English catalogue, in English: the page's one place of translation. Main
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "ui.h"

namespace settings {

class ScreenRenderer {
 public:
  struct Frame {
    std::string json;         // in the pane's own Chinese
    std::string englishJson;  // the same frame with its texts in English
    // Image address ("<content id>") -> image.
    std::map<std::string, ui::ImagePtr> images;
    // Download key ("<sheet handle>-<item>") -> file path (the share sheet's items).
    std::map<std::string, std::string> downloads;
  };

  // `tableWidth` is the width the page lays tables out at.
  Frame render(ui::Window &window, double tableWidth);

  // The object drawn in the latest frame under `handle`, or null.
  std::shared_ptr<ui::Object> find(const std::string &handle) const;
  template <class T>
  std::shared_ptr<T> findAs(const std::string &handle) const {
    return std::dynamic_pointer_cast<T>(find(handle));
  }

  // A cell drawn in the latest frame, with its table and the placement it was drawn in.
  struct DrawnCell {
    ui::TableViewCellPtr cell;
    ui::TableViewPtr table;
    uint64_t placement = 0;
  };
  std::optional<DrawnCell> findCell(const std::string &handle) const;

 private:
  using json = nlohmann::json;
  struct Drawn {
    std::weak_ptr<ui::Object> object;
    std::weak_ptr<ui::TableView> table;
    uint64_t placement = 0;
  };
  // (object id, placement) -> handle.
  using HandleKey = std::pair<uint64_t, uint64_t>;

  std::string handleFor(HandleKey key);
  // A text for the page, translated when the frame is written out; `data` for one that is also
  // data (a log line), which only a text of the catalogue's own replaces.
  static json text(const std::string &s);
  static json dataText(const std::string &s);
  json remember(const std::shared_ptr<ui::Object> &object);
  json barItem(const ui::BarButtonItemPtr &item);
  json navigationBar(const ui::NavigationControllerPtr &nav);
  json content(const ui::ViewControllerPtr &controller);
  json presented(const ui::ViewControllerPtr &controller);
  json table(const ui::TableViewPtr &table);
  json cell(const ui::TableViewCellPtr &cell, const ui::TableViewPtr &table, double height);
  json view(const ui::ViewPtr &view);
  json label(const std::shared_ptr<ui::Label> &label);
  json image(const ui::ImagePtr &image);
  json textView(const std::shared_ptr<ui::TextView> &textView);

  std::unordered_map<std::string, Drawn> drawn_;
  std::map<HandleKey, std::string> handles_, nextHandles_;
  Frame frame_;
  double tableWidth_ = 390;
  uint64_t openedSequence_ = 0;
  json opened_ = json::array();
};

}  // namespace settings
