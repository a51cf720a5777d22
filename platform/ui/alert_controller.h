// Alerts and action sheets: a title, a message and actions; choosing one dismisses the sheet,
// then runs the action's handler.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls.h"
#include "view_controller.h"

namespace ui {

enum class AlertControllerStyle { ActionSheet = 0, Alert = 1 };
enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };

class AlertAction : public Object {
 public:
  using Handler = std::function<void(AlertAction &action)>;

  AlertAction(std::string title, AlertActionStyle style, Handler handler = {});
  const std::string &title() const { return title_; }
  AlertActionStyle style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  const Handler &handler() const { return handler_; }

 private:
  std::string title_;
  AlertActionStyle style_;
  bool enabled_ = true;
  Handler handler_;
};
using AlertActionPtr = std::shared_ptr<AlertAction>;

class AlertController : public ViewController {
 public:
  AlertController(std::optional<std::string> title, std::optional<std::string> message, AlertControllerStyle style);
  static std::shared_ptr<AlertController> alertControllerWithTitle(std::optional<std::string> title,
                                                                   std::optional<std::string> message,
                                                                   AlertControllerStyle style);

  const std::optional<std::string> &alertTitle() const { return title_; }
  const std::optional<std::string> &message() const { return message_; }
  AlertControllerStyle preferredStyle() const { return style_; }
  void addAction(AlertActionPtr action);
  const std::vector<AlertActionPtr> &actions() const { return actions_; }
  // Alerts only: a text field, configured by `configure` before it is shown.
  void addTextFieldWithConfigurationHandler(const std::function<void(TextField &)> &configure);
  const std::vector<std::shared_ptr<TextField>> &textFields() const { return textFields_; }

  // The user chose the action at `index`: the sheet is dismissed, then the handler runs. Only
  // the first choice counts, however often the user chooses: false for any later one, and when
  // there is no such enabled action.
  bool userDidChooseAction(size_t index);

 private:
  std::optional<std::string> title_, message_;
  AlertControllerStyle style_;
  std::vector<AlertActionPtr> actions_;
  std::vector<std::shared_ptr<TextField>> textFields_;
  bool chosen_ = false;
};
using AlertControllerPtr = std::shared_ptr<AlertController>;

}  // namespace ui
