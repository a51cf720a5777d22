#include "PaneAlerts.h"

#include "dispatch.h"

namespace vantrell::pane {

void showAlert(ui::ViewController &presenter, const std::string &title, const std::string &message,
               std::function<void()> afterClose) {
  auto alert = ui::AlertController::alertControllerWithTitle(title, message, ui::AlertControllerStyle::Alert);
  ui::AlertAction::Handler handler;
  if (afterClose) handler = [afterClose = std::move(afterClose)](ui::AlertAction &) { afterClose(); };
  alert->addAction(std::make_shared<ui::AlertAction>("确定", ui::AlertActionStyle::Default, std::move(handler)));
  presenter.presentViewController(alert, true);
}

std::string keptConfigurationMessage(const std::string &keptPath) {
  return "配置文件无法读取，原文件已另存为 " + keptPath.substr(keptPath.find_last_of('/') + 1);
}

void showKeptConfigurationNoticeSoon(std::weak_ptr<ui::ViewController> presenter, const std::string &keptPath) {
  dispatch::async(dispatch::main_queue(), [presenter = std::move(presenter), message = keptConfigurationMessage(keptPath)] {
    if (auto shown = presenter.lock()) showAlert(*shown, "提示", message);
  });
}

}  // namespace vantrell::pane
