// How long an authenticated page load takes from the settings host (the page, its script and
// style, and the first frame of the event stream, each over a new connection as a fresh browser
// tab would), with no other client and with 200 slow clients connected that send their headers a
// byte every half second (reconnecting whenever the host drops them).
//
//   settings_host_bench [LOADS]        (default 30 loads per case)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "access_guard.h"
#include "web_host.h"

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

bool sendAll(int fd, const std::string &bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// One request on a new connection; reads until the server closes or `until` has arrived.
bool fetch(int port, const std::string &path, const std::string &token, const std::string &until = "") {
  const int fd = connectTo(port);
  if (fd < 0) return false;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAuthorization: Bearer " + token + "\r\nConnection: close\r\n\r\n";
  std::string got;
  bool ok = sendAll(fd, request);
  while (ok) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
    if (!until.empty() && got.find(until) != std::string::npos) break;
  }
  close(fd);
  return got.rfind("HTTP/1.1 200", 0) == 0 && (until.empty() || got.find(until) != std::string::npos);
}

double pageLoadMs(int port, const std::string &token) {
  const auto start = Clock::now();
  bool ok = fetch(port, "/", token) && fetch(port, "/app.js", token) && fetch(port, "/app.css", token) &&
            fetch(port, "/events", token, "}\n\n");
  if (!ok) std::fprintf(stderr, "a page load failed\n");
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Clients that never finish their headers, each on its own connection.
class SlowClients {
 public:
  SlowClients(int port, size_t count) : port_(port), fds_(count, -1) {
    thread_ = std::thread([this] {
      while (!stop_) {
        for (int &fd : fds_) {
          if (fd >= 0 && !sendAll(fd, "a")) {
            close(fd);
            fd = -1;
          }
          if (fd < 0) {
            fd = connectTo(port_);
            if (fd >= 0 && !sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nX-Slow: ")) {
              close(fd);
              fd = -1;
            }
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    });
  }
  ~SlowClients() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  size_t connected() const {
    return static_cast<size_t>(std::count_if(fds_.begin(), fds_.end(), [](int fd) { return fd >= 0; }));
  }

 private:
  int port_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Figures {
  double median, p90;
};

Figures measure(int port, const std::string &token, int loads) {
  for (int i = 0; i < 3; ++i) pageLoadMs(port, token);
  std::vector<double> times;
  for (int i = 0; i < loads; ++i) times.push_back(pageLoadMs(port, token));
  std::sort(times.begin(), times.end());
  return Figures{times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 9 / 10)]};
}

}  // namespace

int main(int argc, char **argv) {
  const int loads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const std::string token = *settings::makeAccessToken();
  settings::WebHost host(settings::WebHost::Handlers{[](std::string, settings::WebHost::Done done) { done(false); },
                                                     [](std::string, std::string, std::string, settings::WebHost::Done done) { done(false); }},
                         token);
  const int port = host.bind(0);
  if (port < 0) {
    std::perror("bind");
    return 1;
  }
  host.start();
  // A frame of the size the root list with a few dozen targets makes.
  const std::string frame = "{\"screen\":{\"rows\":\"" + std::string(40000, 'x') + "\"},\"modals\":[]}";
  host.publish(frame, frame, {}, {});

  const Figures alone = measure(port, token, loads);
  std::printf("page load, no other client:        median %8.2f ms  p90 %8.2f ms  (%d loads)\n", alone.median, alone.p90, loads);
  Figures crowded{};
  {
    SlowClients slow(port, 200);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("slow clients connected: %zu\n", slow.connected());
    crowded = measure(port, token, loads);
  }
  std::printf("page load, 200 slow clients:       median %8.2f ms  p90 %8.2f ms  (%d loads)\n", crowded.median, crowded.p90, loads);
  std::printf("ratio (200 slow / none, medians):  %.2f\n", crowded.median / alone.median);
  host.stop();
  return 0;
}
