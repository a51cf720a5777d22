/*
 * Stores the state of buttons, switches and text fields and reports user input to the registered
 * actions. Setters store a value and ask for a redraw; the userDid methods check what the control
 * allows, change the state and then send the event. Actions therefore read the new value from the
 * sender.
 */
#include "controls.h"

namespace ui {

Control::Control(Rect frame) : View(frame) {}

void Control::setEnabled(bool enabled) {
  enabled_ = enabled;
  // Runs with enabled_ already false, so a field cannot keep the focus once disabled.
  if (!enabled) resignFirstResponder();
  setNeedsDisplay();
}

void Control::addTarget(Action action, unsigned events) { actions_.emplace_back(events, std::move(action)); }

// Actions run in the order they were added, and one whose mask covers several of the events still
// runs once. Empty functions are skipped, since calling one would throw.
void Control::sendActionsForControlEvents(unsigned events) {
  auto actions = actions_;  // an action may add more
  for (auto &[mask, action] : actions)
    if ((mask & events) && action) action(*this);
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) { return std::make_shared<Button>(type); }

Button::Button(ButtonType type) : type_(type) {}
void Button::setTitle(std::string title) { title_ = std::move(title); setNeedsDisplay(); }
void Button::setTitleColor(Color color) { titleColor_ = color; setNeedsDisplay(); }
void Button::setFont(Font font) { font_ = font; setNeedsDisplay(); }

void Button::userDidTap() {
  if (isEnabled()) sendActionsForControlEvents(kControlEventTouchUpInside);
}

Switch::Switch(Rect frame) : Control(frame) {}

void Switch::setOn(bool on, bool) { on_ = on; setNeedsDisplay(); }
void Switch::setOnTintColor(Color color) { onTint_ = color; setNeedsDisplay(); }

void Switch::userDidSetOn(bool on) {
  if (!isEnabled()) return;
  // The state changes before the event goes out, and the event is sent even if the switch already
  // had this value.
  setOn(on);
  sendActionsForControlEvents(kControlEventValueChanged);
}

TextField::TextField(Rect frame) : Control(frame) {}

void TextField::setText(std::string text) { text_ = std::move(text); setNeedsDisplay(); }
void TextField::setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); setNeedsDisplay(); }
void TextField::setFont(Font font) { font_ = font; setNeedsDisplay(); }
void TextField::setTextColor(Color color) { textColor_ = color; setNeedsDisplay(); }
void TextField::setTextAlignment(TextAlignment alignment) { alignment_ = alignment; setNeedsDisplay(); }
void TextField::setBorderStyle(TextBorderStyle style) { borderStyle_ = style; setNeedsDisplay(); }
void TextField::setKeyboardType(KeyboardType type) { keyboardType_ = type; setNeedsDisplay(); }
void TextField::setClearButtonMode(TextFieldViewMode mode) { clearButtonMode_ = mode; setNeedsDisplay(); }
void TextField::setRightView(ViewPtr view) { rightView_ = std::move(view); setNeedsDisplay(); }
void TextField::setRightViewMode(TextFieldViewMode mode) { rightViewMode_ = mode; setNeedsDisplay(); }
void TextField::setSecureTextEntry(bool secure) { secure_ = secure; setNeedsDisplay(); }

void TextField::userDidChangeText(std::string text) {
  if (!isEnabled()) return;
  // Focus comes first, so editing-did-begin precedes editing-changed. Its actions may alter the
  // text, which is why the comparison follows; equal text sends no change event.
  if (!isEditing()) becomeFirstResponder();
  if (text == text_) return;
  setText(std::move(text));
  sendActionsForControlEvents(kControlEventEditingChanged);
}

void TextField::userDidBeginEditing() {
  if (isEnabled()) becomeFirstResponder();
}

void TextField::userDidEndEditing() { resignFirstResponder(); }

// Both editing events come from these focus hooks; the userDid methods only request the focus
// change.
void TextField::didBecomeFirstResponder() { sendActionsForControlEvents(kControlEventEditingDidBegin); }
void TextField::didResignFirstResponder() { sendActionsForControlEvents(kControlEventEditingDidEnd); }

}  // namespace ui
