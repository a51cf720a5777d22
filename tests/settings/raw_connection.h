// A plain TCP connection to 127.0.0.1 for tests that must send exactly the bytes they choose: a
// request cut short, headers sent a byte at a time, a body never sent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace test_support {

class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) close(fd_);
  }
  RawConnection(const RawConnection &) = delete;
  RawConnection &operator=(const RawConnection &) = delete;

  bool connected() const { return fd_ >= 0; }

  bool send(const std::string &bytes) {
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Everything the server sends until it closes the connection, or until `limit` passes.
  std::string readUntilClosed(std::chrono::milliseconds limit = std::chrono::seconds(30)) { return readUntil("", limit); }

  // What the server sends until `needle` has come ("" for never), it closes the connection, or
  // `limit` passes.
  std::string readUntil(const std::string &needle, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    closedByPeer_ = false;
    std::string out;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (fd_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closedByPeer_ = true;
        break;
      }
      out.append(buffer, static_cast<size_t>(n));
      if (!needle.empty() && out.find(needle) != std::string::npos) break;
    }
    return out;
  }
  // Whether the last readUntilClosed() ended because the server closed the connection.
  bool closedByPeer() const { return closedByPeer_; }

 private:
  int fd_ = -1;
  bool closedByPeer_ = false;
};

}  // namespace test_support
