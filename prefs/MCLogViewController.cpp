/*
 * Shows a log file and keeps it current with a repeating timer that runs while the page is on
 * screen. Each tick sends a read to a background queue; a changed text comes back to the main
 * queue, where it is coloured, put into the view and scrolled to its end. The path has to be set
 * before a refresh can do anything, since that is what creates the reader. The button's sheet is
 * separate from this cycle and writes the chosen size limit to the configuration file.
 */
#include "MCLogViewController.h"

#include <chrono>

#include "PaneAlerts.h"
#include "configuration.h"
#include "configuration_write.h"
#include "dispatch.h"
#include "jbroot_path.h"
#include "log_window.h"
#include "plist_file.h"
#include "utf8_text.h"

using vantrell::logview::LineColour;

namespace {

constexpr double kRefreshSeconds = 1.0;
constexpr auto kScrollDelay = std::chrono::milliseconds(100);
const ui::Font kLogFont = ui::Font::monospacedSystemFontOfSize(14, ui::kFontWeightRegular);

// The log is read on one background queue shared by every log page of the process.
const dispatch::QueuePtr &readingQueue() {
  static const dispatch::QueuePtr queue = dispatch::queue_create("com.qel.vantrell.logreader");
  return queue;
}

ui::Color colourOf(LineColour colour) {
  switch (colour) {
    case LineColour::Pink:
      return ui::Color::systemPinkColor();
    case LineColour::Blue:
      return ui::Color::rgba(0.2, 0.7, 1.0, 1.0);
    case LineColour::Base:
      break;
  }
  return ui::Color::whiteColor();
}

// An empty string stands for no path; the sheet then starts from an empty configuration.
std::string configurationPath() {
  return preferencesPath(vantrell::kConfigFileName).value_or("");
}

}  // namespace

const std::vector<MCLogViewController::LogSizeOption> &MCLogViewController::logSizeOptions() {
  // Values are in bytes, so 2 MB is 2 * 1048576 = 2097152. The last choice, never, is stored as 0.
  static const std::vector<LogSizeOption> options = {
      {"1 MB", 1048576}, {"2 MB(默认)", 2097152}, {"5 MB", 5242880}, {"10 MB", 10485760}, {"从不", 0},
  };
  return options;
}

MCLogViewController::MCLogViewController() = default;
MCLogViewController::~MCLogViewController() = default;

void MCLogViewController::setLogPath(std::string path) {
  logPath_ = std::move(path);
  // A new path gets a new reader, so nothing remembered about the previous file can hide the new
  // one's text. A read still running keeps the old reader alive through its own pointer. The
  // reader is built from the member because the argument has already been moved from.
  reader_ = std::make_shared<vantrell::logview::LogWindowReader>(logPath_);
}

void MCLogViewController::viewDidLoad() {
  setTitle("运行日志");
  view()->setBackgroundColor(ui::Color::blackColor());

  auto weak = weakSelfAs<MCLogViewController>();
  navigationItem()->setRightBarButtonItem(
      std::make_shared<ui::BarButtonItem>("🥵", ui::BarButtonItemStyle::Plain, [weak] {
        if (auto self = weak.lock()) self->showAutoClearOptions();
      }));

  textView_ = std::make_shared<ui::TextView>(view()->bounds());
  textView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
  textView_->setEditable(false);
  textView_->setFont(kLogFont);
  textView_->setTextColor(ui::Color::whiteColor());
  textView_->setBackgroundColor(ui::Color::blackColor());
  // The whole text is laid out in order, which the jump to its last character relies on.
  textView_->setAllowsNonContiguousLayout(false);
  view()->addSubview(textView_);
}

void MCLogViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // The first read happens at once instead of one second later, at the first tick.
  refreshLog();
  // The check keeps a repeated appearance from starting a second timer beside the first.
  if (!refreshTimer_) {
    auto weak = weakSelfAs<MCLogViewController>();
    refreshTimer_ = ui::Timer::scheduledTimerWithTimeInterval(kRefreshSeconds, true, [weak](ui::Timer &) {
      if (auto self = weak.lock()) self->refreshLog();
    });
  }
}

void MCLogViewController::viewDidDisappear(bool animated) {
  ui::ViewController::viewDidDisappear(animated);
  // A scheduled repeating timer is held by the run loop as well, so dropping the pointer would not
  // stop it. Clearing the pointer afterwards lets the next appearance start a new one.
  if (refreshTimer_) refreshTimer_->invalidate();
  refreshTimer_.reset();
}

void MCLogViewController::refreshLog() {
  if (!reader_) return;
  // The job holds the page weakly: the page is only ever released on the main thread.
  dispatch::async(readingQueue(), [reader = reader_, weak = weakSelfAs<MCLogViewController>()] {
    // This runs on the reading queue and uses the captured reader, not the member, which
    // setLogPath may replace meanwhile.
    std::optional<std::string> text = reader->readIfChanged();
    if (!text) return;  // same file, size and modification time: nothing to do
    dispatch::async(dispatch::main_queue(), [weak, text = std::move(*text)]() mutable {
      if (auto self = weak.lock()) self->showLogText(std::move(text));
    });
  });
}

void MCLogViewController::showLogText(std::string text) {
  // The reader hands over a text only when the file changed; a rewrite of the same length is
  // shown too, an unchanged text is not redrawn.
  if (text == lastLogText_) return;
  // The text is moved into the member last, because the styling and the length still need it.
  textView_->setAttributedText(attributedStringForLog(text));
  lastLogLength_ = vantrell::text::utf16Length(text);
  lastLogText_ = std::move(text);
  dispatch::after(kScrollDelay, dispatch::main_queue(), [weak = weakSelfAs<MCLogViewController>()] {
    auto self = weak.lock();
    if (!self) return;
    // The length is read again here, as another text may have arrived during the delay. With 500
    // units shown, the range is 499 with length 1. An empty text is skipped because 0 - 1 would
    // wrap round in an unsigned type.
    const size_t shown = self->textView_->attributedText().length();
    if (shown > 0) self->textView_->scrollRangeToVisible(ui::Range{shown - 1, 1});
  });
}

ui::AttributedString MCLogViewController::attributedStringForLog(const std::string &text) const {
  ui::AttributedString styled(text);
  const ui::Range whole{0, styled.length()};
  // Font and white go over the whole text first; the line colours come later and replace the white
  // where they apply.
  styled.addFont(kLogFont, whole);
  styled.addColor(ui::Color::whiteColor(), whole);
  for (const vantrell::logview::ColouredLine &line : vantrell::logview::colouredLines(text)) {
    styled.addColor(colourOf(line.colour), ui::Range{line.location, line.length});
  }
  return styled;
}

void MCLogViewController::showAutoClearOptions() {
  const std::string path = configurationPath();
  plist::Dictionary config = path.empty() ? plist::Dictionary{} : plist::readDictionaryFile(path);
  const int64_t current = vantrell::logSizeLimit(config);

  auto sheet = ui::AlertController::alertControllerWithTitle("自动清理日志", "选择当日志达到多大时自动清空？",
                                                             ui::AlertControllerStyle::ActionSheet);
  auto weak = weakSelfAs<ui::ViewController>();
  for (const LogSizeOption &option : logSizeOptions()) {
    // The tick goes to the choice equal to the current limit; a limit that is not in the list
    // leaves every choice unmarked.
    const std::string title = option.val == current ? option.title + " ✓" : option.title;
    // The choice writes the configuration as it was read when the sheet opened; the daemon reads
    // the new limit at its next pass, so no notification is posted.
    sheet->addAction(std::make_shared<ui::AlertAction>(
        title, ui::AlertActionStyle::Default, [weak, path, config, val = option.val](ui::AlertAction &) {
          const vantrell::pane::ConfigurationWrite write =
              vantrell::pane::writeConfiguration(path, true, [&](plist::Dictionary &file) {
                // The whole dictionary is assigned before the limit is set; in the other order the
                // assignment would overwrite the new choice.
                file = config;
                file[vantrell::kLogSizeLimit] = plist::Value(val);
              });
          vantrell::pane::showWriteOutcomeSoon(weak, write);
        }));
  }
  sheet->addAction(std::make_shared<ui::AlertAction>("取消", ui::AlertActionStyle::Cancel));
  presentViewController(sheet, true);
}
