// The pane's plain alerts (a title, a message, one "确定" button), and the notice that an
// unreadable configuration file was kept under another name before a write replaced it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui.h"

namespace vantrell::pane {

// `afterClose`, when given, runs once the alert has been closed with its button.
void showAlert(ui::ViewController &presenter, const std::string &title, const std::string &message,
               std::function<void()> afterClose = {});

// "配置文件无法读取，原文件已另存为 <file name of keptPath>".
std::string keptConfigurationMessage(const std::string &keptPath);

// Shows that notice on the next turn of the main queue, once the sheet or form whose action
// wrote the file has closed; nothing when the presenter is gone by then.
void showKeptConfigurationNoticeSoon(std::weak_ptr<ui::ViewController> presenter, const std::string &keptPath);

}  // namespace vantrell::pane
