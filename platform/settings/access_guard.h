// Who may talk to the host: only a browser on this machine that holds the random token printed
// at start. Requests must name the host as 127.0.0.1:PORT or localhost:PORT (a page on another
// site that rebinds a name to 127.0.0.1 sends its own name) and carry the token, in the query of
// the first load and then in an HttpOnly, SameSite=Strict cookie.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace settings {

inline constexpr const char *kTokenCookie = "vantrell_token";

// 32 random bytes from the kernel as 64 hex digits; nullopt when the kernel gives none.
std::optional<std::string> makeAccessToken();

class AccessGuard {
 public:
  AccessGuard(std::string token, int port) : token_(std::move(token)), port_(port) {}

  bool hostAllowed(std::string_view hostHeader) const;
  // The token from the query parameter "token" or from the cookie header.
  bool tokenPresented(std::optional<std::string_view> queryToken, std::string_view cookieHeader) const;
  // The Set-Cookie value that keeps the token for later requests.
  std::string cookie() const;
  const std::string &token() const { return token_; }

 private:
  bool matches(std::string_view candidate) const;
  std::string token_;
  int port_;
};

}  // namespace settings
