// The pane's plain alerts (a title, a message, one "确定" button), and what a configuration write
// has to tell: that it could not replace the file, and that an unreadable file was kept under
// another name first.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "configuration_write.h"
#include "ui.h"

namespace vantrell::pane {

// `afterClose`, when given, runs once the alert has been closed with its button.
void showAlert(ui::ViewController &presenter, const std::string &title, const std::string &message,
               std::function<void()> afterClose = {});

// "配置文件无法读取，原文件已另存为 <file name of keptPath>".
std::string keptConfigurationMessage(const std::string &keptPath);

// "失败" / this, for a change the pane could not store (a full disk, a read-only folder): the
// file keeps what it held, and so does the page.
inline constexpr const char *kWriteFailedMessage = "配置文件写入失败，更改未生效";

// Shows what `write` has to tell, on the next turn of the main queue, once the sheet or form
// whose action wrote the file has closed: the failure first, then the kept file's notice;
// nothing when there is nothing to tell or the presenter is gone by then.
void showWriteOutcomeSoon(std::weak_ptr<ui::ViewController> presenter, const ConfigurationWrite &write);

}  // namespace vantrell::pane
