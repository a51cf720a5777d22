// The application: URLs it can open (web links open in a new tab of the page), the window that
// holds the root controller, the screen, the device, the temporary folder and the registry of
// controller classes that a loaded bundle names (stand-in for looking a class up by name).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry.h"
#include "view_controller.h"

namespace ui {

class URL {
 public:
  // Null for text that is not an absolute URL with a scheme.
  static std::optional<URL> URLWithString(const std::string &text);
  static URL fileURLWithPath(const std::string &path);

  const std::string &absoluteString() const { return text_; }
  // Lower-case scheme ("https", "file").
  const std::string &scheme() const { return scheme_; }
  bool isFileURL() const { return scheme_ == "file"; }
  // The file path of a file URL (percent escapes decoded); "" otherwise.
  std::string path() const;
  std::string lastPathComponent() const;
  // Files handed over by the page need no scoped access; answers false, as for a copy.
  bool startAccessingSecurityScopedResource() const { return false; }
  void stopAccessingSecurityScopedResource() const {}

  bool operator==(const URL &) const = default;

 private:
  URL(std::string text, std::string scheme) : text_(std::move(text)), scheme_(std::move(scheme)) {}
  std::string text_;
  std::string scheme_;
};

class Window;

class Application {
 public:
  static Application &sharedApplication();

  // Only web links (http, https) can be opened: they open in a new tab.
  bool canOpenURL(const URL &url) const;
  void openURL(const URL &url, const std::map<std::string, std::string> &options,
               const std::function<void(bool success)> &completion);
  // Links opened since the last call, oldest first (the host hands them to the page).
  std::vector<std::string> takeOpenedURLs();

  const std::shared_ptr<Window> &keyWindow() const { return window_; }
  void setKeyWindow(std::shared_ptr<Window> window);

 private:
  std::vector<std::string> opened_;
  std::shared_ptr<Window> window_;
};

class Window : public View {
 public:
  explicit Window(Rect frame = {});
  const ViewControllerPtr &rootViewController() const { return root_; }
  // Shows `controller`: it appears (will/did appear).
  void setRootViewController(ViewControllerPtr controller);
  // The controller on top: the last one presented over the root, or the root.
  ViewControllerPtr topPresentedViewController() const;

 private:
  ViewControllerPtr root_;
};

struct Screen {
  static Screen &mainScreen();
  double scale() const { return 2; }
  Rect bounds() const { return Rect{0, 0, 390, 844}; }
};

struct Device {
  static Device &currentDevice();
  // The page is laid out like a phone's.
  UserInterfaceIdiom userInterfaceIdiom() const { return UserInterfaceIdiom::Phone; }
};

// A private folder (mode 0700) for this process's temporary files, made on first use; ends in "/".
const std::string &temporaryDirectory();
// Removes that folder with everything in it, when it was made (at exit).
void removeTemporaryDirectory();

// Controller classes by name, registered by a bundle when it is loaded.
using ViewControllerFactory = std::function<ViewControllerPtr()>;
bool registerViewControllerClass(const std::string &name, ViewControllerFactory factory);
// Null when no class has that name.
ViewControllerPtr makeViewControllerOfClass(const std::string &name);

}  // namespace ui
