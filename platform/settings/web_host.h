// The HTTP side of the host, on 127.0.0.1 only: the embedded page, the screen as an event
// stream, the page's events and uploads (handed to the main queue, never run here), the images
// and downloads of the latest frame. Every request passes the access guard as soon as its
// headers are in. The page's own files and the host's greeting (its proof to the page,
// host_proof.h) are open to any local browser; everything else needs the token or this run's
// session key, and whatever changes state also the page's own origin. Each page is shown in its
// own language (page_language.h): its texts and its frames.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "access_guard.h"
#include "http_server.h"
#include "page_language.h"
#include "ui.h"

namespace settings {

class WebHost {
 public:
  // Request bodies above this are refused before they are read (an upload of the picker's
  // largest file plus a little).
  static constexpr size_t kMaxBodyBytes = 1024 * 1024 + 64 * 1024;

  // Called on the main queue once an event has run and the frame it made has been published;
  // false when the event named nothing on screen or was refused.
  using Done = std::function<void(bool applied)>;
  struct Handlers {
    // A page event as JSON text; to be run on the main queue.
    std::function<void(std::string eventJson, Done done)> event;
    // A picked file for the picker the page knows as `picker`; to be run on the main queue.
    std::function<void(std::string picker, std::string fileName, std::string bytes, Done done)> upload;
  };

  WebHost(Handlers handlers, std::string token);
  ~WebHost();

  // Binds 127.0.0.1:`port` (0: any free port): the bound port, or -1 with errno set.
  int bind(int port);
  // Serves on a thread of its own until stop().
  void start();
  // Ends every connection and the server; joins its thread.
  void stop();

  const AccessGuard &guard() const { return *guard_; }

  // A new frame for the page, in Chinese and in English (main thread).
  void publish(std::string json, std::string englishJson, std::map<std::string, ui::ImagePtr> images,
               std::map<std::string, std::string> downloads);

 private:
  std::optional<HttpResponse> screen(const HttpRequest &request) const;
  void handle(HttpRequest request, HttpServer::Reply reply);
  HttpResponse eventStream(PageLanguage language);
  Done doneReplying(HttpServer::Reply reply);
  uint64_t frameVersion();

  Handlers handlers_;
  std::string token_;
  std::unique_ptr<AccessGuard> guard_;
  std::unique_ptr<HttpServer> server_;

  std::mutex mutex_;
  uint64_t version_ = 0;
  std::string json_, englishJson_;
  std::map<std::string, ui::ImagePtr> images_;
  std::map<std::string, std::string> downloads_;
};

}  // namespace settings
