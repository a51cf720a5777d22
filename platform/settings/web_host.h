// The HTTP side of the host, on 127.0.0.1 only: the embedded page, the screen as Server-Sent
// Events, the page's events and uploads (handed to the main queue, never run here), the images
// and downloads of the latest frame. Every request is checked by the access guard first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "access_guard.h"
#include "ui.h"

namespace httplib {
class Server;
}

namespace settings {

class WebHost {
 public:
  // Request bodies above this are refused before they reach a handler (an upload of the
  // picker's largest file plus a little).
  static constexpr size_t kMaxBodyBytes = 1024 * 1024 + 64 * 1024;
  // Each open page holds one thread for its event stream.
  static constexpr size_t kThreads = 16;

  struct Handlers {
    // A page event as JSON text; runs on the main queue.
    std::function<void(std::string eventJson)> event;
    // A picked file for the picker with this id; runs on the main queue.
    std::function<void(uint64_t pickerId, std::string fileName, std::string bytes)> upload;
  };

  explicit WebHost(Handlers handlers);
  ~WebHost();

  // Binds 127.0.0.1:`port` (0: any free port); the bound port, or -1.
  int bind(int port);
  // Serves on a thread of its own until stop().
  void start();
  // Ends every event stream and the server; joins the thread.
  void stop();

  const AccessGuard &guard() const { return *guard_; }

  // A new frame for the page (main thread).
  void publish(std::string json, std::map<std::string, ui::ImagePtr> images, std::map<std::string, std::string> downloads);

 private:
  void installRoutes();

  Handlers handlers_;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<AccessGuard> guard_;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t version_ = 0;
  std::string json_;
  std::map<std::string, ui::ImagePtr> images_;
  std::map<std::string, std::string> downloads_;
  bool stopping_ = false;
};

}  // namespace settings
