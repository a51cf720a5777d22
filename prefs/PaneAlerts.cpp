/*
 * Shows simple alerts and reports how a configuration write went. showWriteOutcomeSoon decides
 * what there is to tell and queues it on the main queue, and showAlert chains the second alert to
 * the first one's button, so the two are not presented at once.
 */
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
  // For "/a/b/c.plist" the slash is at 4 and the name starts at 5; with no slash, npos + 1 wraps
  // to 0 and the whole text is kept.
  return "配置文件无法读取，原文件已另存为 " + keptPath.substr(keptPath.find_last_of('/') + 1);
}

void showWriteOutcomeSoon(std::weak_ptr<ui::ViewController> presenter, const ConfigurationWrite &write) {
  if (write.written && !write.keptAs) return;
  dispatch::async(dispatch::main_queue(), [presenter = std::move(presenter), failed = !write.written, kept = write.keptAs] {
    auto shown = presenter.lock();
    if (!shown) return;
    std::function<void()> keptNotice;
    if (kept) {
      keptNotice = [presenter, message = keptConfigurationMessage(*kept)] {
        if (auto again = presenter.lock()) showAlert(*again, "提示", message);
      };
    }
    // A write that succeeded gets here only with a kept file, because of the early return above,
    // so keptNotice holds a function.
    if (!failed) return keptNotice();
    showAlert(*shown, "失败", kWriteFailedMessage, std::move(keptNotice));
  });
}

}  // namespace vantrell::pane
