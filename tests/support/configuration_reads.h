// Counting the daemon's apply passes from outside: each pass reads the configuration, so the
// opens of that file count passes without touching it.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace test_support {

class ConfigurationReads {
 public:
  explicit ConfigurationReads(const std::string &path) : fd_(inotify_init1(IN_NONBLOCK)) {
    // Closes are watched too: inotify merges an event with an identical one still unread.
    inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
  }
  ~ConfigurationReads() { close(fd_); }
  ConfigurationReads(const ConfigurationReads &) = delete;
  ConfigurationReads &operator=(const ConfigurationReads &) = delete;

  // The opens since the last call.
  int take() {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        count += (event->mask & IN_OPEN) != 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  }

 private:
  int fd_;
};

}  // namespace test_support
