/*
 * Holds the state of a view tree and asks for a redraw through setNeedsDisplay after visible
 * changes; nothing is drawn or laid out here. A parent owns its children by shared pointer while
 * the way back up is a raw pointer, so addSubview, removeFromSuperview and the destructor keep
 * both directions in step. Keyboard focus is a single pointer for all views, which the responder
 * methods pass on. Anchors only build constraint values, which count once activateConstraints has
 * stored them on the view they constrain.
 */
#include "view.h"

#include <algorithm>

namespace ui {

namespace {
// The one view holding the keyboard focus; main thread only.
View *firstResponder = nullptr;
}  // namespace

void Layer::setBorderWidth(double width) { borderWidth_ = width; setNeedsDisplay(); }
void Layer::setBorderColor(Color color) { borderColor_ = color; setNeedsDisplay(); }
void Layer::setCornerRadius(double radius) { cornerRadius_ = radius; setNeedsDisplay(); }
// Bits outside kAllCorners are dropped, so the stored mask holds corner bits only.
void Layer::setMaskedCorners(unsigned mask) { maskedCorners_ = mask & kAllCorners; setNeedsDisplay(); }
void Layer::setMasksToBounds(bool masks) { masksToBounds_ = masks; setNeedsDisplay(); }
void Layer::setCornerCurve(CornerCurve curve) { cornerCurve_ = curve; setNeedsDisplay(); }

// This anchor becomes the constrained side: a trailing anchor tied to another trailing anchor with
// -16 ends 16 before it.
LayoutConstraint LayoutAnchor::constraintEqualToAnchor(const LayoutAnchor &other, double constant) const {
  return LayoutConstraint{view, attribute, other.view, other.attribute, constant};
}

LayoutConstraint LayoutAnchor::constraintEqualToConstant(double constant) const {
  return LayoutConstraint{view, attribute, {}, attribute, constant};
}

View::View(Rect frame) : frame_(frame) {}

// Children may outlive this view through other owners, so their raw superview_ must not go on
// pointing here. Focus is dropped without a didResignFirstResponder call.
View::~View() {
  if (firstResponder == this) firstResponder = nullptr;
  for (auto &child : subviews_) child->superview_ = nullptr;
}

void View::setFrame(Rect frame) { frame_ = frame; setNeedsDisplay(); }
void View::setBackgroundColor(std::optional<Color> color) { backgroundColor_ = color; setNeedsDisplay(); }
void View::setHidden(bool hidden) { hidden_ = hidden; setNeedsDisplay(); }
void View::setAlpha(double alpha) { alpha_ = alpha; setNeedsDisplay(); }
void View::setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates) { translatesAutoresizing_ = translates; }

// A view has one parent at a time, so it leaves the old one first. Adding a child again moves it
// to the end: [a, b] with a added again becomes [b, a].
void View::addSubview(const ViewPtr &view) {
  if (!view || view.get() == this) return;
  ViewPtr keep = view;  // removeFromSuperview may drop the last other owner
  keep->removeFromSuperview();
  keep->superview_ = this;
  subviews_.push_back(keep);
  setNeedsDisplay();
}

void View::removeFromSuperview() {
  View *parent = superview_;
  if (!parent) return;
  // Cleared before the erase, which may drop the last owner and destroy this view; no member may
  // be touched after that.
  superview_ = nullptr;
  auto &siblings = parent->subviews_;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const ViewPtr &v) { return v.get() == this; }),
                 siblings.end());
  setNeedsDisplay();
}

void View::activateConstraints(const std::vector<LayoutConstraint> &constraints) {
  for (const auto &c : constraints) {
    // A constraint whose item is already gone is skipped. Later entries win within one call too:
    // Leading 16 followed by Leading 20 leaves only 20.
    if (auto item = c.item.lock()) {
      auto &own = item->constraints_;
      // A new constraint on the same attribute replaces the old one.
      own.erase(std::remove_if(own.begin(), own.end(), [&](const LayoutConstraint &o) { return o.attribute == c.attribute; }),
                own.end());
      own.push_back(c);
    }
  }
  setNeedsDisplay();
}

std::optional<double> View::constraintConstant(LayoutAttribute attribute) const {
  for (const auto &c : constraints_)
    if (c.attribute == attribute) return c.constant;
  return std::nullopt;
}

void View::setNeedsLayout() {
  ++layoutRequests_;
  setNeedsDisplay();
}

void View::addGestureRecognizer(TapGestureRecognizer recognizer) { gestures_.push_back(std::move(recognizer)); }

void View::userDidTap() {
  // Runs over a copy, since an action may add recognisers and so reallocate gestures_; one added
  // now first runs on the next tap.
  auto gestures = gestures_;
  for (auto &g : gestures)
    if (g.action) g.action();
}

bool View::isFirstResponder() const { return firstResponder == this; }

bool View::becomeFirstResponder() {
  if (!canBecomeFirstResponder()) return false;
  if (firstResponder == this) return true;
  // The old holder loses focus and gets its didResignFirstResponder before this view takes over.
  if (firstResponder && !firstResponder->resignFirstResponder()) return false;
  firstResponder = this;
  didBecomeFirstResponder();
  setNeedsDisplay();
  return true;
}

bool View::resignFirstResponder() {
  if (firstResponder != this) return true;
  // Cleared before the hook, so isFirstResponder() is already false inside
  // didResignFirstResponder.
  firstResponder = nullptr;
  didResignFirstResponder();
  setNeedsDisplay();
  return true;
}

bool View::endEditing(bool /*force*/) {
  // Climbs from the focused view towards the root; meeting this view on the way means the focus is
  // on it or below it.
  for (View *v = firstResponder; v; v = v->superview_) {
    if (v == this) return firstResponder->resignFirstResponder();
  }
  return false;
}

void View::transitionWithView(const ViewPtr &, double, unsigned, const std::function<void()> &animations,
                              const std::function<void(bool)> &completion) {
  if (animations) animations();
  if (completion) completion(true);
}

Label::Label(Rect frame) : View(frame) {}
// Call setEnglishText after this, not before, or the English text is lost.
void Label::setText(std::string text) {
  text_ = std::move(text);
  englishText_.clear();
  setNeedsDisplay();
}
void Label::setEnglishText(std::string text) { englishText_ = std::move(text); setNeedsDisplay(); }
void Label::setFont(Font font) { font_ = font; setNeedsDisplay(); }
void Label::setTextColor(Color color) { textColor_ = color; setNeedsDisplay(); }
void Label::setTextAlignment(TextAlignment alignment) { alignment_ = alignment; setNeedsDisplay(); }
void Label::setNumberOfLines(int lines) { numberOfLines_ = lines; setNeedsDisplay(); }

// Keeps the origin and measures the current text and font, so set both first; changing them later
// does not resize the frame.
void Label::sizeToFit() {
  Rect r = boundingRectWithSize(text_, Size{0, 0}, 0, font_);
  Rect f = frame();
  setFrame(Rect{f.x, f.y, r.width, r.height});
}

ImageView::ImageView(ImagePtr image) : image_(std::move(image)) {}
void ImageView::setImage(ImagePtr image) { image_ = std::move(image); setNeedsDisplay(); }

}  // namespace ui
