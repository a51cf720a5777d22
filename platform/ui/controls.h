// Controls the user works: buttons, switches and text fields. Each sends its events to the
// actions added for them; a change made from code sends none (as on the device).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "view.h"

namespace ui {

enum ControlEvents : unsigned {
  kControlEventTouchUpInside = 1u << 6,
  kControlEventValueChanged = 1u << 12,
  kControlEventEditingDidBegin = 1u << 16,
  kControlEventEditingChanged = 1u << 17,
  kControlEventEditingDidEnd = 1u << 18,
  kControlEventEditingDidEndOnExit = 1u << 19,
};

class Control : public View {
 public:
  using Action = std::function<void(Control &sender)>;

  explicit Control(Rect frame = {});
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  void addTarget(Action action, unsigned events);
  // Runs the actions added for any of `events`.
  void sendActionsForControlEvents(unsigned events);

 private:
  bool enabled_ = true;
  std::vector<std::pair<unsigned, Action>> actions_;
};

enum class ButtonType { Custom = 0, System = 1 };

class Button : public Control {
 public:
  static std::shared_ptr<Button> buttonWithType(ButtonType type);
  explicit Button(ButtonType type = ButtonType::System);

  ButtonType buttonType() const { return type_; }
  // Only the normal state's title is kept.
  const std::string &title() const { return title_; }
  void setTitle(std::string title);
  Color titleColor() const { return titleColor_; }
  void setTitleColor(Color color);
  Font font() const { return font_; }
  void setFont(Font font);
  // The user tapped it: touch-up-inside, when enabled.
  void userDidTap();

 private:
  ButtonType type_;
  std::string title_;
  Color titleColor_ = Color::systemBlueColor();
  Font font_ = Font::systemFontOfSize(17);
};

class Switch : public Control {
 public:
  explicit Switch(Rect frame = {});
  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  Color onTintColor() const { return onTint_; }
  void setOnTintColor(Color color);
  // The user flipped it: sets the state and sends value-changed, when enabled.
  void userDidSetOn(bool on);

 private:
  bool on_ = false;
  Color onTint_ = Color::systemGreenColor();
};

enum class KeyboardType { Default = 0, ASCIICapable = 1, NumbersAndPunctuation = 2, URL = 3, NumberPad = 4, PhonePad = 5, DecimalPad = 8 };
enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

class TextField : public Control {
 public:
  explicit TextField(Rect frame = {});

  const std::string &text() const { return text_; }
  void setText(std::string text);
  const std::string &placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder);
  Font font() const { return font_; }
  void setFont(Font font);
  Color textColor() const { return textColor_; }
  void setTextColor(Color color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle style);
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType type);
  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode mode);
  const ViewPtr &rightView() const { return rightView_; }
  void setRightView(ViewPtr view);
  TextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(TextFieldViewMode mode);
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool secure);

  bool isEditing() const { return isFirstResponder(); }
  bool canBecomeFirstResponder() const override { return isEnabled(); }

  // What the user does (called by the host): typing sends editing-changed; focus and blur send
  // editing-did-begin / editing-did-end.
  void userDidChangeText(std::string text);
  void userDidBeginEditing();
  void userDidEndEditing();

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  std::string text_;
  std::string placeholder_;
  Font font_ = Font::systemFontOfSize(17);
  Color textColor_ = Color::labelColor();
  TextAlignment alignment_ = TextAlignment::Natural;
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  KeyboardType keyboardType_ = KeyboardType::Default;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
  ViewPtr rightView_;
  TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
  bool secure_ = false;
};

}  // namespace ui
