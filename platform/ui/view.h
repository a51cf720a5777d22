// Views: a tree of rectangles with a background, a layer, subviews and layout constraints, plus
// the plain content views (labels, image views). Setters mark the screen as changed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry.h"
#include "image.h"
#include "object.h"

namespace ui {

class View;
using ViewPtr = std::shared_ptr<View>;

// The drawing attributes of a view's layer.
class Layer {
 public:
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width);
  Color borderColor() const { return borderColor_; }
  void setBorderColor(Color color);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  // CornerMask bits; all four by default.
  unsigned maskedCorners() const { return maskedCorners_; }
  void setMaskedCorners(unsigned mask);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks);
  CornerCurve cornerCurve() const { return cornerCurve_; }
  void setCornerCurve(CornerCurve curve);

 private:
  double borderWidth_ = 0;
  Color borderColor_ = Color::blackColor();
  double cornerRadius_ = 0;
  unsigned maskedCorners_ = kAllCorners;
  bool masksToBounds_ = false;
  CornerCurve cornerCurve_ = CornerCurve::Circular;
};

enum class LayoutAttribute { Leading, Trailing, Top, Bottom, Width, Height };

// One edge or dimension of a view, to build constraints from, as layout anchors do.
struct LayoutConstraint;
struct LayoutAnchor {
  std::weak_ptr<View> view;
  LayoutAttribute attribute;
  LayoutConstraint constraintEqualToAnchor(const LayoutAnchor &other, double constant = 0) const;
  LayoutConstraint constraintEqualToConstant(double constant) const;
};

// item.attribute = toItem.toAttribute + constant (toItem empty: = constant).
struct LayoutConstraint {
  std::weak_ptr<View> item;
  LayoutAttribute attribute = LayoutAttribute::Leading;
  std::weak_ptr<View> toItem;
  LayoutAttribute toAttribute = LayoutAttribute::Leading;
  double constant = 0;
};

enum AutoresizingMask : unsigned {
  kAutoresizingNone = 0,
  kAutoresizingFlexibleWidth = 2,
  kAutoresizingFlexibleHeight = 16,
};

// A tap anywhere on a view (stand-in for a tap gesture recogniser).
struct TapGestureRecognizer {
  std::function<void()> action;
  bool cancelsTouchesInView = true;
};

class View : public Object {
 public:
  explicit View(Rect frame = {});
  ~View() override;

  Rect frame() const { return frame_; }
  void setFrame(Rect frame);
  Rect bounds() const { return Rect{0, 0, frame_.width, frame_.height}; }

  std::optional<Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> color);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  Layer &layer() { return layer_; }
  const Layer &layer() const { return layer_; }
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask);
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizing_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool translates);

  void addSubview(const ViewPtr &view);
  void removeFromSuperview();
  const std::vector<ViewPtr> &subviews() const { return subviews_; }
  // The view holding this one, or null.
  View *superview() const { return superview_; }

  LayoutAnchor leadingAnchor() { return {weakSelfAs<View>(), LayoutAttribute::Leading}; }
  LayoutAnchor trailingAnchor() { return {weakSelfAs<View>(), LayoutAttribute::Trailing}; }
  LayoutAnchor topAnchor() { return {weakSelfAs<View>(), LayoutAttribute::Top}; }
  LayoutAnchor bottomAnchor() { return {weakSelfAs<View>(), LayoutAttribute::Bottom}; }
  LayoutAnchor widthAnchor() { return {weakSelfAs<View>(), LayoutAttribute::Width}; }
  LayoutAnchor heightAnchor() { return {weakSelfAs<View>(), LayoutAttribute::Height}; }
  // Each constraint is kept by the view it constrains (its `item`).
  static void activateConstraints(const std::vector<LayoutConstraint> &constraints);
  const std::vector<LayoutConstraint> &constraints() const { return constraints_; }
  // The constant of this view's constraint on `attribute`, if it has one.
  std::optional<double> constraintConstant(LayoutAttribute attribute) const;

  // Asks for a new layout; counted so that callers can see it was asked.
  void setNeedsLayout();
  unsigned layoutRequests() const { return layoutRequests_; }

  void addGestureRecognizer(TapGestureRecognizer recognizer);
  const std::vector<TapGestureRecognizer> &gestureRecognizers() const { return gestures_; }
  // The user tapped the view's background: runs its recognisers.
  void userDidTap();

  // Focus (keyboard). Only text inputs take it.
  virtual bool canBecomeFirstResponder() const { return false; }
  bool isFirstResponder() const;
  bool becomeFirstResponder();
  bool resignFirstResponder();
  // Resigns the first responder if it is this view or inside it.
  bool endEditing(bool force);

  // Runs `animations` at once (transitions are instant), then `completion`.
  static void transitionWithView(const ViewPtr &view, double duration, unsigned options,
                                 const std::function<void()> &animations,
                                 const std::function<void(bool finished)> &completion = {});

 protected:
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}

 private:
  Rect frame_;
  std::optional<Color> backgroundColor_;
  bool hidden_ = false;
  double alpha_ = 1;
  Layer layer_;
  unsigned autoresizingMask_ = kAutoresizingNone;
  bool translatesAutoresizing_ = true;
  std::vector<ViewPtr> subviews_;
  View *superview_ = nullptr;
  std::vector<LayoutConstraint> constraints_;
  unsigned layoutRequests_ = 0;
  std::vector<TapGestureRecognizer> gestures_;
};

// Transition options of transitionWithView.
enum ViewAnimationOptions : unsigned { kTransitionCrossDissolve = 5u << 20 };

class Label : public View {
 public:
  explicit Label(Rect frame = {});

  const std::string &text() const { return text_; }
  // Clears the English text: a new text is translated through the catalogue unless it brings its own.
  void setText(std::string text);
  // A name that comes with its own English (an app's desktop entry names it in each language):
  // an English page shows it as it is instead of looking the text up. "" when none.
  const std::string &englishText() const { return englishText_; }
  void setEnglishText(std::string text);
  Font font() const { return font_; }
  void setFont(Font font);
  Color textColor() const { return textColor_; }
  void setTextColor(Color color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  // 0: as many lines as the text needs.
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int lines);
  // Sizes the frame to the text on one line.
  void sizeToFit();

 private:
  std::string text_;
  std::string englishText_;
  Font font_ = Font::systemFontOfSize(17);
  Color textColor_ = Color::labelColor();
  TextAlignment alignment_ = TextAlignment::Natural;
  int numberOfLines_ = 1;
};

class ImageView : public View {
 public:
  explicit ImageView(ImagePtr image = nullptr);
  const ImagePtr &image() const { return image_; }
  void setImage(ImagePtr image);

 private:
  ImagePtr image_;
};

}  // namespace ui
