/*
 * Walks the window's controllers and views, building one JSON tree that is then written twice: as
 * the pane's texts stand, and through the English catalogue. render() empties the records of the
 * last frame, and the drawing methods refill them while they return their pieces of the tree:
 * which object a handle names, which images and files can be fetched. Texts travel through the
 * tree as marked objects, so the drawing methods need not know the language. find() and findCell()
 * look handles up in the records of the latest render(), which hold weak pointers and so do not
 * keep a drawn object alive.
 */
#include "screen_renderer.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "message_catalogue.h"

namespace settings {

namespace {

using json = nlohmann::json;

// Opened links the page may still have to act on; older ones are dropped.
constexpr size_t kOpenedLinksKept = 8;

// Channels run from 0 to 1 and are rounded, not cut: 0.5 * 255 = 127.5 gives 128. Alpha stays a
// fraction with three significant digits.
std::string css(const ui::Color &c) {
  char out[64];
  std::snprintf(out, sizeof out, "rgba(%d,%d,%d,%.3g)", static_cast<int>(std::lround(c.red * 255)),
                static_cast<int>(std::lround(c.green * 255)), static_cast<int>(std::lround(c.blue * 255)), c.alpha);
  return out;
}

// Null means that no colour is set, which differs from a transparent colour, written with an alpha
// of 0.
json optionalColor(const std::optional<ui::Color> &c) { return c ? json(css(*c)) : json(nullptr); }

// The limits lie between the named weights of UIKit's scale, so small errors in a double do not
// change the result: 0.23 gives 500, 0.3 gives 600 and 0.4 gives 700.
json font(const ui::Font &f) {
  int weight = f.weight < -0.1 ? 300 : f.weight < 0.1 ? 400 : f.weight < 0.27 ? 500 : f.weight < 0.35 ? 600 : 700;
  return json{{"size", f.pointSize}, {"weight", weight}, {"mono", f.monospaced}};
}

// A height for the page: the table's own default stays "auto" (null).
json height(double h) { return h < 0 ? json(nullptr) : json(h); }

// A key is present just when the view has that constraint, so a constant of 0 is sent and a
// missing constraint is not mistaken for it.
json insets(const ui::View &v) {
  json out = json::object();
  auto put = [&](ui::LayoutAttribute a, const char *name) {
    if (auto c = v.constraintConstant(a)) out[name] = *c;
  };
  put(ui::LayoutAttribute::Leading, "leading");
  put(ui::LayoutAttribute::Trailing, "trailing");
  put(ui::LayoutAttribute::Top, "top");
  put(ui::LayoutAttribute::Bottom, "bottom");
  put(ui::LayoutAttribute::Width, "width");
  put(ui::LayoutAttribute::Height, "height");
  return out;
}

// Texts are marked in the tree as it is built and written out once per language.
constexpr const char *kTextMark = "\x01" "text";
// The literal is split because a hex escape takes in all the hex digits that follow it, and the
// "da" of "data" would be read as part of the number.
constexpr const char *kDataTextMark = "\x01" "data";
// A name with its own English: [own, English], never looked up.
constexpr const char *kNameMark = "\x01" "name";

// Works in place and replaces each marked object by a plain string. A null catalogue keeps the
// pane's own text, and for a name picks the first of its two strings. Marks are gone afterwards,
// so a tree can be resolved for one language only.
void resolveTexts(json &node, const MessageCatalogue *catalogue) {
  if (node.is_array()) {
    for (auto &item : node) resolveTexts(item, catalogue);
    return;
  }
  if (!node.is_object()) return;
  // A mark is the sole key of its object; an object with one ordinary key falls through to the
  // loop below.
  if (node.size() == 1) {
    const auto it = node.begin();
    if (it.key() == kTextMark || it.key() == kDataTextMark) {
      // The text is copied out first because `it` points into `node`: the assignment below
      // destroys the marked object, after which neither `it` nor its key may be used.
      std::string s = it.value().get<std::string>();
      if (catalogue) s = it.key() == kTextMark ? catalogue->translate(s) : catalogue->translateExactly(s);
      node = std::move(s);
      return;
    }
    if (it.key() == kNameMark) {
      node = std::string(it.value().at(catalogue ? 1 : 0).get<std::string>());
      return;
    }
  }
  for (auto &[key, value] : node.items()) resolveTexts(value, catalogue);
}

// Without an indent the frame has no line breaks, since those inside texts are escaped; WebHost
// relies on this when it sends a frame as a single "data:" line. Bytes that are not valid UTF-8
// become the replacement character, where the default handler would throw.
std::string written(const json &frame) { return frame.dump(-1, ' ', false, json::error_handler_t::replace); }

// 64 random bits as 16 hex digits: nothing on another page can guess what to name.
std::string randomHandle() {
  unsigned char bytes[8];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from `got`. Any other error ends the process rather than yielding a handle that could be
    // guessed.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno != EINTR) std::abort();
    if (n > 0) got += static_cast<size_t>(n);
  }
  static const char *hex = "0123456789abcdef";
  std::string out;
  // The high half of each byte comes first, so 0x3f is written "3f" and a leading zero is kept.
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace

// A string put into the tree without a mark reads the same in both frames.
json ScreenRenderer::text(const std::string &s) { return json{{kTextMark, s}}; }
json ScreenRenderer::dataText(const std::string &s) { return json{{kDataTextMark, s}}; }

// This frame's map is asked first, so an object drawn twice in a frame has one handle, then the
// previous frame's, so it keeps the handle it had. Keys not asked for during a frame are not
// carried over: an object that leaves the screen and returns gets a new handle.
std::string ScreenRenderer::handleFor(HandleKey key) {
  auto kept = nextHandles_.find(key);
  if (kept != nextHandles_.end()) return kept->second;
  auto earlier = handles_.find(key);
  return nextHandles_[key] = earlier != handles_.end() ? earlier->second : randomHandle();
}

// Records the object with no table, so findCell() refuses a handle made here. A null object gives
// null and leaves no record.
json ScreenRenderer::remember(const std::shared_ptr<ui::Object> &object) {
  if (!object) return nullptr;
  const std::string handle = handleFor({object->objectId(), 0});
  drawn_[handle] = Drawn{object, {}, 0};
  return handle;
}

// Null covers both a handle that the latest frame does not have and an object freed since it was
// drawn.
std::shared_ptr<ui::Object> ScreenRenderer::find(const std::string &handle) const {
  auto it = drawn_.find(handle);
  return it == drawn_.end() ? nullptr : it->second.object.lock();
}

// The result holds the cell and its table strongly, so both live as long as the caller keeps it.
// The placement is the one recorded at drawing time, not the cell's present one.
std::optional<ScreenRenderer::DrawnCell> ScreenRenderer::findCell(const std::string &handle) const {
  auto it = drawn_.find(handle);
  if (it == drawn_.end()) return std::nullopt;
  auto cell = std::dynamic_pointer_cast<ui::TableViewCell>(it->second.object.lock());
  auto table = it->second.table.lock();
  if (!cell || !table) return std::nullopt;
  return DrawnCell{cell, table, it->second.placement};
}

json ScreenRenderer::barItem(const ui::BarButtonItemPtr &item) {
  if (!item) return nullptr;
  json out{{"id", remember(item)}, {"title", text(item->title())}, {"style", static_cast<int>(item->style())},
           {"enabled", item->isEnabled()}};
  out["system"] = item->systemItem() ? json(static_cast<int>(*item->systemItem())) : json(nullptr);
  return out;
}

// handles_ is not cleared with the rest: it still holds the previous frame's handles, which
// handleFor() needs during the walk.
ScreenRenderer::Frame ScreenRenderer::render(ui::Window &window, double tableWidth) {
  drawn_.clear();
  nextHandles_.clear();
  frame_ = Frame{};
  tableWidth_ = tableWidth;

  // Links stay in later frames too, and the rising number tells a new link from one already seen,
  // even if the address is the same. After ten links, numbers 3 to 10 remain.
  for (auto &url : ui::Application::sharedApplication().takeOpenedURLs()) {
    opened_.push_back(json{{"seq", ++openedSequence_}, {"url", url}});
    if (opened_.size() > kOpenedLinksKept) opened_.erase(opened_.begin());
  }

  json screen = json::object();
  ui::ViewControllerPtr root = window.rootViewController();
  if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root)) {
    screen["nav"] = navigationBar(nav);
    screen["content"] = content(nav->topViewController());
  } else {
    screen["nav"] = nullptr;
    screen["content"] = content(root);
  }
  json modals = json::array();
  // Follows the chain of presentations outward from the root, so the array runs from the lowest
  // sheet to the topmost.
  for (ui::ViewControllerPtr c = root ? root->presentedViewController() : nullptr; c; c = c->presentedViewController())
    modals.push_back(presented(c));

  // Must come after the whole tree is drawn: this frame's handles become the ones the next frame
  // starts from. The older set is left in nextHandles_ until the next render() clears it.
  handles_.swap(nextHandles_);
  json out{{"screen", screen}, {"modals", modals}, {"opened", opened_}};
  // Copied while the marks are still in place, because resolving one language uses them up.
  json english = out;
  resolveTexts(english, &englishCatalogue());
  frame_.englishJson = written(english);
  resolveTexts(out, nullptr);
  frame_.json = written(out);
  return frame_;
}

json ScreenRenderer::navigationBar(const ui::NavigationControllerPtr &nav) {
  json out{{"id", remember(nav)}};
  ui::ViewControllerPtr top = nav->topViewController();
  const auto &stack = nav->viewControllers();
  out["back"] = nullptr;
  // The size check also protects the index below, which would wrap around for a stack of fewer
  // than two. A previous screen without a title gets a general word for the button.
  if (stack.size() > 1) {
    const auto &previous = stack[stack.size() - 2];
    std::string title = previous->navigationItem()->title();
    out["back"] = text(title.empty() ? std::string("返回") : title);
  }
  bool hidden = nav->isNavigationBarHidden();
  out["title"] = text(top ? top->navigationItem()->title() : "");
  out["left"] = top ? barItem(top->navigationItem()->leftBarButtonItem()) : json(nullptr);
  out["right"] = top ? barItem(top->navigationItem()->rightBarButtonItem()) : json(nullptr);
  out["search"] = nullptr;
  if (top && top->navigationItem()->searchController()) {
    auto search = top->navigationItem()->searchController();
    remember(search->searchBar());
    out["search"] = json{{"id", remember(search)},
                         {"text", search->searchBar()->text()},
                         {"placeholder", text(search->searchBar()->placeholder())},
                         {"active", search->isActive()},
                         {"focus", search->searchBar()->isFirstResponder()}};
    // An active search can hide the bar even though the controller has not. The search is still
    // sent beside the flag, so it does not vanish with the bar.
    if (search->isActive() && search->hidesNavigationBarDuringPresentation()) hidden = true;
  }
  out["hidden"] = hidden;
  return out;
}

// Gives null for a window without a root controller or a navigation controller without a top one.
json ScreenRenderer::content(const ui::ViewControllerPtr &controller) {
  if (!controller) return nullptr;
  remember(controller);
  const ui::ViewPtr &root = controller->view();
  if (auto tableView = std::dynamic_pointer_cast<ui::TableView>(root)) return table(tableView);
  return view(root);
}

// The last branch accepts any controller, so a new kind needs its own branch before it.
json ScreenRenderer::presented(const ui::ViewControllerPtr &controller) {
  json out{{"id", remember(controller)}, {"style", static_cast<int>(controller->modalPresentationStyle())}};
  if (auto alert = std::dynamic_pointer_cast<ui::AlertController>(controller)) {
    out["kind"] = "alert";
    out["sheet"] = alert->preferredStyle() == ui::AlertControllerStyle::ActionSheet;
    out["title"] = alert->alertTitle() ? text(*alert->alertTitle()) : json(nullptr);
    out["message"] = alert->message() ? text(*alert->message()) : json(nullptr);
    json actions = json::array();
    for (const auto &a : alert->actions())
      actions.push_back(json{{"title", text(a->title())}, {"style", static_cast<int>(a->style())}, {"enabled", a->isEnabled()}});
    out["actions"] = actions;
    json fields = json::array();
    // Drawn as ordinary views, so each field has its own handle.
    for (const auto &f : alert->textFields()) fields.push_back(view(f));
    out["fields"] = fields;
  } else if (auto picker = std::dynamic_pointer_cast<ui::DocumentPickerViewController>(controller)) {
    out["kind"] = "picker";
    out["types"] = picker->documentTypes();
    out["maxBytes"] = ui::DocumentPickerViewController::kMaxFileBytes;
  } else if (auto share = std::dynamic_pointer_cast<ui::ActivityViewController>(controller)) {
    out["kind"] = "share";
    json items = json::array();
    size_t index = 0;
    for (const auto &url : share->activityItems()) {
      // An item that is not a file is sent with its full address as its name and gets no download
      // entry.
      if (!url.isFileURL()) {
        items.push_back(json{{"name", url.absoluteString()}, {"href", nullptr}});
        continue;
      }
      // The number counts files alone: a file, a web link and a file get the endings -0 and -1.
      // The key starts with the sheet's handle, so it stays the same from frame to frame while the
      // sheet is up.
      std::string key = out["id"].get<std::string>() + "-" + std::to_string(index++);
      frame_.downloads[key] = url.path();
      // The page gets the key and the file's last name, not its path. The prefix must match
      // kDownloadPrefix in web_host.cpp, which strips it and looks up the rest in the frame's
      // downloads.
      items.push_back(json{{"name", url.lastPathComponent()}, {"href", "/download/" + key}});
    }
    out["items"] = items;
  } else if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(controller)) {
    out["kind"] = "nav";
    out["nav"] = navigationBar(nav);
    out["content"] = content(nav->topViewController());
  } else {
    out["kind"] = "page";
    out["title"] = text(controller->navigationItem()->title());
    out["content"] = content(controller);
  }
  return out;
}

json ScreenRenderer::table(const ui::TableViewPtr &tableView) {
  ui::Rect frame = tableView->frame();
  // The width has to be set before layoutIfNeeded(), whose result is what gets drawn. A table
  // nested inside another view is given this same width.
  if (frame.width != tableWidth_) tableView->setFrame(ui::Rect{frame.x, frame.y, tableWidth_, frame.height});
  const auto &sections = tableView->layoutIfNeeded();
  json out{{"type", "table"},
           {"id", remember(tableView)},
           {"style", static_cast<int>(tableView->style())},
           {"bg", optionalColor(tableView->backgroundColor())}};
  json jsonSections = json::array();
  for (const auto &s : sections) {
    json section;
    // A missing title is null, while an empty one is still sent as a text.
    section["header"] = json{{"height", height(s.headerHeight)},
                             {"title", s.headerTitle ? text(*s.headerTitle) : json(nullptr)},
                             {"view", s.headerView ? view(s.headerView) : json(nullptr)}};
    section["footer"] = json{{"height", height(s.footerHeight)},
                             {"title", s.footerTitle ? text(*s.footerTitle) : json(nullptr)},
                             {"view", s.footerView ? view(s.footerView) : json(nullptr)}};
    json rows = json::array();
    // Cells and row heights are parallel lists, so there must be a height for each cell.
    for (size_t r = 0; r < s.cells.size(); ++r) rows.push_back(cell(s.cells[r], tableView, s.rowHeights[r]));
    section["rows"] = rows;
    jsonSections.push_back(section);
  }
  out["sections"] = jsonSections;
  return out;
}

// Does its own recording in place of remember(), because the key needs the placement and
// findCell() needs the table. If a cell drawn at placement 5 is drawn next at placement 6, its
// handle changes, and an event that still carries the old one finds nothing.
json ScreenRenderer::cell(const ui::TableViewCellPtr &c, const ui::TableViewPtr &tableView, double rowHeight) {
  const std::string handle = handleFor({c->objectId(), c->placement()});
  drawn_[handle] = Drawn{c, tableView, c->placement()};
  const ui::Layer &layer = c->layer();
  json out{{"id", handle},
           {"h", rowHeight},
           {"style", static_cast<int>(c->style())},
           {"text", label(c->textLabel())},
           {"detail", c->detailTextLabel() ? label(c->detailTextLabel()) : json(nullptr)},
           {"image", image(c->imageView()->image())},
           {"imageRadius", c->imageView()->layer().cornerRadius()},
           {"accessory", static_cast<int>(c->accessoryType())},
           {"accessoryView", c->accessoryView() ? view(c->accessoryView()) : json(nullptr)},
           {"selection", static_cast<int>(c->selectionStyle())},
           {"selected", c->isSelected()},
           {"bg", optionalColor(c->backgroundColor())},
           {"layer",
            {{"radius", layer.cornerRadius()},
             {"mask", layer.maskedCorners()},
             {"continuous", layer.cornerCurve() == ui::CornerCurve::Continuous},
             {"clips", layer.masksToBounds()},
             {"border", layer.borderWidth()},
             {"borderColor", css(layer.borderColor())}}}};
  json contentViews = json::array();
  // The content view itself is not sent, just its subviews, so a colour or a tap set on it does
  // not reach the page.
  for (const auto &v : c->contentView()->subviews()) contentViews.push_back(view(v));
  out["content"] = contentViews;
  return out;
}

json ScreenRenderer::label(const std::shared_ptr<ui::Label> &l) {
  if (!l) return nullptr;
  // A label that brings its own English carries both strings in the mark and skips the catalogue;
  // one without goes through the lookup.
  json shown = l->englishText().empty() ? text(l->text())
                                        : json{{kNameMark, json::array({l->text(), l->englishText()})}};
  return json{{"text", std::move(shown)},
              {"font", font(l->font())},
              {"color", css(l->textColor())},
              {"align", static_cast<int>(l->textAlignment())},
              {"lines", l->numberOfLines()},
              {"hidden", l->isHidden()}};
}

json ScreenRenderer::image(const ui::ImagePtr &img) {
  if (!img) return nullptr;
  // The entry and the address below belong together: WebHost answers 404 for an id that the
  // frame's images lack. The same content drawn twice shares one entry.
  frame_.images[img->contentId()] = img;
  return json{{"src", "/image/" + img->contentId()}, {"w", img->size().width}, {"h", img->size().height}};
}

// Splits the text into pieces of one look each. With a length of 10, run A over 0 to 6 and run B
// over 4 to 7, the cuts are 0, 4, 6, 7 and 10: A alone, B over A, B alone, then plain text.
json ScreenRenderer::textView(const std::shared_ptr<ui::TextView> &tv) {
  const ui::AttributedString &text = tv->attributedText();
  const std::string &s = text.string();
  const size_t length = text.length();
  // Cut the text where any run starts or ends; each piece takes the runs that cover it, later
  // runs over earlier ones.
  std::set<size_t> cuts{0, length};
  for (const auto &run : text.runs()) {
    cuts.insert(run.range.location);
    cuts.insert(run.range.location + run.range.length);
  }
  std::vector<size_t> points(cuts.begin(), cuts.end());
  json segments = json::array();
  size_t byteStart = 0, unitsAtStart = 0;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const size_t from = points[i], to = points[i + 1];
    if (from >= to) continue;
    std::optional<ui::Font> f;
    std::optional<ui::Color> c;
    for (const auto &run : text.runs()) {
      // Each run's edges are cuts, so a piece lies wholly inside a run or wholly outside it, and
      // this test cannot meet a partial overlap.
      if (run.range.location <= from && run.range.location + run.range.length >= to) {
        // Font and colour are taken separately: a later run that sets just a colour leaves an
        // earlier run's font in force.
        if (run.font) f = run.font;
        if (run.color) c = run.color;
      }
    }
    // Ranges count UTF-16 units while the string is UTF-8, so byteStart and unitsAtStart mark the
    // same spot in both and must move together. In "设置a" the cut at unit 2 is byte 6. Going on
    // from the last spot avoids scanning the text from its start for each piece.
    size_t byteFrom = byteStart + ui::utf8OffsetOfUtf16(std::string_view(s).substr(byteStart), from - unitsAtStart);
    size_t byteTo = byteFrom + ui::utf8OffsetOfUtf16(std::string_view(s).substr(byteFrom), to - from);
    byteStart = byteTo;
    unitsAtStart = to;
    // Each piece is looked up by itself, so a line that a run divides reaches the catalogue in
    // parts.
    json segment{{"t", dataText(s.substr(byteFrom, byteTo - byteFrom))}};
    if (f) segment["f"] = font(*f);
    if (c) segment["c"] = css(*c);
    segments.push_back(segment);
  }
  // The target is a range in UTF-16 units: a location of 50 in a text of 200 gives a fraction of
  // 0.25. An empty text gives false and 0, which also avoids dividing by zero.
  const ui::Range target = tv->scrollTarget();
  return json{{"segments", segments},
              {"font", font(tv->font())},
              {"color", css(tv->textColor())},
              {"editable", tv->isEditable()},
              {"scrollRequests", tv->scrollRequests()},
              {"scrollToEnd", length > 0 && target.location + target.length >= length},
              {"scrollFraction", length > 0 ? static_cast<double>(target.location) / static_cast<double>(length) : 0.0}};
}

json ScreenRenderer::view(const ui::ViewPtr &v) {
  if (!v) return nullptr;
  // Comes before the general part because a table has a form of its own, with sections in place of
  // children.
  if (auto tableView = std::dynamic_pointer_cast<ui::TableView>(v)) return table(tableView);
  json out{{"id", remember(v)},
           {"hidden", v->isHidden()},
           {"alpha", v->alpha()},
           {"bg", optionalColor(v->backgroundColor())},
           {"insets", insets(*v)},
           {"frame", {{"w", v->frame().width}, {"h", v->frame().height}}},
           {"radius", v->layer().cornerRadius()},
           {"tap", !v->gestureRecognizers().empty()}};
  if (auto l = std::dynamic_pointer_cast<ui::Label>(v)) {
    out["type"] = "label";
    out["label"] = label(l);
  } else if (auto field = std::dynamic_pointer_cast<ui::TextField>(v)) {
    out["type"] = "textField";
    // What the user typed is sent without a mark, so it is not translated; the placeholder is the
    // pane's own text and is.
    out["text"] = field->text();
    out["placeholder"] = text(field->placeholder());
    out["font"] = font(field->font());
    out["color"] = css(field->textColor());
    out["align"] = static_cast<int>(field->textAlignment());
    out["keyboard"] = static_cast<int>(field->keyboardType());
    out["secure"] = field->isSecureTextEntry();
    out["clearMode"] = static_cast<int>(field->clearButtonMode());
    out["enabled"] = field->isEnabled();
    out["right"] = field->rightView() ? view(field->rightView()) : json(nullptr);
    out["rightMode"] = static_cast<int>(field->rightViewMode());
    out["focus"] = field->isFirstResponder();
  } else if (auto sw = std::dynamic_pointer_cast<ui::Switch>(v)) {
    out["type"] = "switch";
    out["on"] = sw->isOn();
    out["enabled"] = sw->isEnabled();
    out["tint"] = css(sw->onTintColor());
  } else if (auto button = std::dynamic_pointer_cast<ui::Button>(v)) {
    out["type"] = "button";
    out["title"] = text(button->title());
    out["color"] = css(button->titleColor());
    out["font"] = font(button->font());
    out["enabled"] = button->isEnabled();
  } else if (auto tv = std::dynamic_pointer_cast<ui::TextView>(v)) {
    out["type"] = "textView";
    out["textView"] = textView(tv);
  } else if (auto iv = std::dynamic_pointer_cast<ui::ImageView>(v)) {
    out["type"] = "image";
    out["image"] = image(iv->image());
  } else {
    out["type"] = "view";
  }
  json children = json::array();
  // Subviews are drawn for all the types above, not just for plain views, and each goes through
  // the same choice of type.
  for (const auto &child : v->subviews()) children.push_back(view(child));
  out["children"] = children;
  return out;
}

}  // namespace settings
