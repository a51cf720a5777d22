// The daemon's log as a black, monospaced page that follows the end of the file while it is on
// screen, with a sheet for the log's auto-clear size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui.h"

namespace vantrell::logview {
class LogWindowReader;
}

class MCLogViewController : public ui::ViewController {
 public:
  struct LogSizeOption {
    std::string title;
    int64_t val;
  };
  // The sheet's choices, in the order shown.
  static const std::vector<LogSizeOption> &logSizeOptions();

  MCLogViewController();
  ~MCLogViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // The "🥵" button: choose the size at which the daemon empties its log.
  void showAutoClearOptions();
  // The whole text in the log font and white, each daemon line in its tag's colour.
  ui::AttributedString attributedStringForLog(const std::string &text) const;
  // Reads the log off the main thread and shows it, when its text changed.
  void refreshLog();

  const std::shared_ptr<ui::TextView> &textView() const { return textView_; }
  const ui::TimerPtr &refreshTimer() const { return refreshTimer_; }
  const std::string &logPath() const { return logPath_; }
  void setLogPath(std::string path);
  // Length in UTF-16 units of the text last put into the view.
  uint64_t lastLogLength() const { return lastLogLength_; }

 private:
  // Main queue: puts a freshly read text into the view unless it is the text already shown.
  void showLogText(std::string text);

  std::shared_ptr<ui::TextView> textView_;
  ui::TimerPtr refreshTimer_;
  std::string logPath_;
  uint64_t lastLogLength_ = 0;
  std::string lastLogText_;
  // Used only on the reading queue; shared with read jobs still in flight.
  std::shared_ptr<vantrell::logview::LogWindowReader> reader_;
};
