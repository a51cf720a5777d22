/*
 * Holds the process-wide services behind the screens: URLs, the queue of opened links, the
 * window's root controller, the temporary folder and the class registry. Links wait in the shared
 * Application until takeOpenedURLs drains them. File URLs are encoded when built from a path and
 * decoded when the path is read back, so the two helpers must stay inverse. The temporary folder
 * is made once per process and remembered apart from its public name, so that only a folder made
 * here is ever removed.
 */
#include "application.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace ui {

namespace {

// Works byte by byte, so in the C locale a space becomes %20 and a two-byte UTF-8 character
// becomes two escapes. The percent sign is escaped too, which lets percentDecode restore the exact
// path.
std::string percentEncodePath(const std::string &path) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string percentDecode(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the sign; "%4" at the end or "%zz" is copied unchanged.
    // The digit checks also keep std::stoi from throwing.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::map<std::string, ViewControllerFactory> &classRegistry() {
  // Built on first use, so a registration made during static initialization elsewhere still finds
  // a live map.
  static std::map<std::string, ViewControllerFactory> registry;
  return registry;
}

}  // namespace

std::optional<URL> URL::URLWithString(const std::string &text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The first character must be a letter: "1a:x" is refused, while "HTTPS:x" yields the scheme
    // "https" and keeps its text as written.
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.') || (i == 0 && !std::isalpha(c))) return std::nullopt;
    scheme += static_cast<char>(std::tolower(c));
  }
  // Bytes from 0x80 up pass, because the loop variable is unsigned.
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  return URL(text, scheme);
}

URL URL::fileURLWithPath(const std::string &path) { return URL("file://" + percentEncodePath(path), "file"); }

std::string URL::path() const {
  if (!isFileURL()) return "";
  std::string rest = text_.substr(5);
  if (rest.rfind("//", 0) == 0) {
    size_t slash = rest.find('/', 2);
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
  }
  // Decoding comes last, so an escaped slash in the host part cannot move the cut.
  return percentDecode(rest);
}

std::string URL::lastPathComponent() const {
  std::string p = isFileURL() ? path() : text_;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

Application &Application::sharedApplication() {
  static Application application;
  return application;
}

bool Application::canOpenURL(const URL &url) const { return url.scheme() == "http" || url.scheme() == "https"; }

void Application::openURL(const URL &url, const std::map<std::string, std::string> &,
                          const std::function<void(bool)> &completion) {
  // The completion runs before this returns, with false for a refused link, which is not queued.
  const bool opens = canOpenURL(url);
  if (opens) {
    opened_.push_back(url.absoluteString());
    setNeedsDisplay();
  }
  if (completion) completion(opens);
}

std::vector<std::string> Application::takeOpenedURLs() {
  std::vector<std::string> out;
  // The swap empties the queue, so each queued link is handed over once.
  out.swap(opened_);
  return out;
}

void Application::setKeyWindow(std::shared_ptr<Window> window) { window_ = std::move(window); }

Window::Window(Rect frame) : View(frame) {}

void Window::setRootViewController(ViewControllerPtr controller) {
  // The old root gets its whole disappearance while it is still root_; only then does the new one
  // appear. A null controller leaves the window empty.
  if (root_) {
    root_->beginAppearance(false, false);
    root_->endAppearance(false, false);
  }
  root_ = std::move(controller);
  if (root_) {
    root_->beginAppearance(true, false);
    root_->endAppearance(true, false);
  }
  setNeedsDisplay();
}

ViewControllerPtr Window::topPresentedViewController() const {
  ViewControllerPtr top = root_;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top;
}

Screen &Screen::mainScreen() {
  static Screen screen;
  return screen;
}

Device &Device::currentDevice() {
  static Device device;
  return device;
}

namespace {
// The folder temporaryDirectory() made, "" before it is asked for or when it could not be made.
std::string madeTemporaryDirectory;
pid_t madeBy = 0;
}  // namespace

const std::string &temporaryDirectory() {
  // The initializer runs once, and its result is kept even when it is the fallback or the folder
  // has since been removed.
  static const std::string dir = [] {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantrell-ui-XXXXXX";
    // mkdtemp fills in the X characters in place. On failure madeTemporaryDirectory stays empty,
    // so the removal below never touches /tmp itself.
    if (!mkdtemp(pattern.data())) return std::string("/tmp/");
    madeTemporaryDirectory = pattern;
    madeBy = getpid();
    // Nothing else cleans up after a program that never says it is done with the folder; a
    // forked child that exits leaves it to its parent.
    std::atexit([] {
      if (getpid() == madeBy) removeTemporaryDirectory();
    });
    return pattern + "/";
  }();
  return dir;
}

void removeTemporaryDirectory() {
  if (madeTemporaryDirectory.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(madeTemporaryDirectory, ignored);
  // Clearing the name makes a second call, such as the one at exit, do nothing.
  madeTemporaryDirectory.clear();
}

bool registerViewControllerClass(const std::string &name, ViewControllerFactory factory) {
  if (name.empty() || !factory) return false;
  // Registering a name again replaces its earlier factory.
  classRegistry()[name] = std::move(factory);
  return true;
}

ViewControllerPtr makeViewControllerOfClass(const std::string &name) {
  auto it = classRegistry().find(name);
  return it == classRegistry().end() ? nullptr : it->second();
}

}  // namespace ui
