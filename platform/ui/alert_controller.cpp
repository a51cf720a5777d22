/*
 * Keeps the content of one sheet and turns a user's pick into a single handler call. Actions are
 * appended during set-up, and a pick names one by its position, so the order of addAction calls
 * fixes what each index means. The chosen_ flag then shuts the controller for good.
 */
#include "alert_controller.h"

namespace ui {

AlertAction::AlertAction(std::string title, AlertActionStyle style, Handler handler)
    : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

void AlertAction::setEnabled(bool enabled) { enabled_ = enabled; setNeedsDisplay(); }

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message, AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {}

std::shared_ptr<AlertController> AlertController::alertControllerWithTitle(std::optional<std::string> title,
                                                                           std::optional<std::string> message,
                                                                           AlertControllerStyle style) {
  return std::make_shared<AlertController>(std::move(title), std::move(message), style);
}

void AlertController::addAction(AlertActionPtr action) {
  // Dropping null here lets userDidChooseAction dereference each entry without a check.
  if (action) actions_.push_back(std::move(action));
}

void AlertController::addTextFieldWithConfigurationHandler(const std::function<void(TextField &)> &configure) {
  if (style_ != AlertControllerStyle::Alert) return;
  auto field = std::make_shared<TextField>();
  if (configure) configure(*field);
  textFields_.push_back(std::move(field));
}

bool AlertController::userDidChooseAction(size_t index) {
  if (chosen_ || index >= actions_.size() || !actions_[index]->isEnabled()) return false;
  // Set before the dismissal and the handler, so a handler that calls back in gets false.
  chosen_ = true;
  // Own references to action and controller are taken first, as the dismissal may release other
  // owners.
  AlertActionPtr action = actions_[index];
  auto keepAlive = selfAs<AlertController>();
  dismissViewControllerAnimated(true);
  if (action->handler()) action->handler()(*action);
  return true;
}

}  // namespace ui
