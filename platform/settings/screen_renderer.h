// Turns what the window shows into the JSON the page draws: the navigation bar, the top
// controller's table or views, and whatever is presented over it. It remembers the objects it
// drew, so that the page's events can only reach what is on screen, and the images and
// downloads the page may fetch. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "ui.h"

namespace settings {

class ScreenRenderer {
 public:
  struct Frame {
    std::string json;
    // Image address ("<content id>") -> image.
    std::map<std::string, ui::ImagePtr> images;
    // Download key -> file path (the share sheet's items).
    std::map<std::string, std::string> downloads;
  };

  // `tableWidth` is the width the page lays tables out at.
  Frame render(ui::Window &window, double tableWidth);

  // An object drawn in the latest frame, or null.
  std::shared_ptr<ui::Object> find(uint64_t objectId) const;
  template <class T>
  std::shared_ptr<T> findAs(uint64_t objectId) const {
    return std::dynamic_pointer_cast<T>(find(objectId));
  }

 private:
  using json = nlohmann::json;
  json remember(const std::shared_ptr<ui::Object> &object);
  json navigationBar(const ui::NavigationControllerPtr &nav);
  json content(const ui::ViewControllerPtr &controller);
  json presented(const ui::ViewControllerPtr &controller);
  json table(const ui::TableViewPtr &table);
  json cell(const ui::TableViewCellPtr &cell, double height);
  json view(const ui::ViewPtr &view);
  json label(const std::shared_ptr<ui::Label> &label);
  json image(const ui::ImagePtr &image);
  json textView(const std::shared_ptr<ui::TextView> &textView);

  std::unordered_map<uint64_t, std::weak_ptr<ui::Object>> objects_;
  Frame frame_;
  double tableWidth_ = 390;
  uint64_t openedSequence_ = 0;
  json opened_ = json::array();
};

}  // namespace settings
