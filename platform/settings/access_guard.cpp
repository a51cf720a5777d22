#include "access_guard.h"

#include <sys/random.h>

#include <cerrno>

namespace settings {

std::optional<std::string> makeAccessToken() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    got += static_cast<size_t>(n);
  }
  static const char *hex = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

bool AccessGuard::hostAllowed(std::string_view hostHeader) const {
  const std::string port = ":" + std::to_string(port_);
  return hostHeader == "127.0.0.1" + port || hostHeader == "localhost" + port;
}

bool AccessGuard::matches(std::string_view candidate) const {
  if (candidate.size() != token_.size() || token_.empty()) return false;
  // Compared in full whatever differs, so the time taken tells nothing about the token.
  unsigned char diff = 0;
  for (size_t i = 0; i < token_.size(); ++i) diff |= static_cast<unsigned char>(candidate[i] ^ token_[i]);
  return diff == 0;
}

bool AccessGuard::tokenPresented(std::optional<std::string_view> queryToken, std::string_view cookieHeader) const {
  if (queryToken && matches(*queryToken)) return true;
  const std::string_view name = kTokenCookie;
  size_t at = 0;
  while (at < cookieHeader.size()) {
    size_t end = cookieHeader.find(';', at);
    if (end == std::string_view::npos) end = cookieHeader.size();
    std::string_view pair = cookieHeader.substr(at, end - at);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=' &&
        matches(pair.substr(name.size() + 1)))
      return true;
    at = end + 1;
  }
  return false;
}

std::string AccessGuard::cookie() const {
  return std::string(kTokenCookie) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace settings
