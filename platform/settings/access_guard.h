// Who may talk to the host: only a browser on this machine whose page holds the random token
// printed at start. Requests must name the host as 127.0.0.1:PORT or localhost:PORT (a page on
// another site that rebinds a name to 127.0.0.1 sends its own name). Everything but the page's
// own files needs the token, or this run's session key (host_proof.h), in an "Authorization:
// Bearer" header: never in a cookie, since a browser sends a cookie of 127.0.0.1 to every port
// of it. The page's script sends only the session key, once the host has proved itself. A
// request that changes state must also come from the page's own origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace settings {

// 32 random bytes from the kernel as 64 hex digits; nullopt when the kernel gives none.
std::optional<std::string> makeAccessToken();
// Whether `text` has the form makeAccessToken() gives.
bool isAccessToken(std::string_view text);

class AccessGuard {
 public:
  // `run`: this run of the host's random number; without one no session key opens it.
  AccessGuard(std::string token, int port, std::string run = {});

  bool hostAllowed(std::string_view hostHeader) const;
  // The request's Authorization header names the token or this run's session key.
  bool tokenPresented(std::string_view authorizationHeader) const;
  // The host's answer to a page's nonce (host_proof.h).
  std::string proof(std::string_view nonce) const;
  const std::string &run() const { return run_; }
  // A request from the page's own origin: its Origin is this host as the request named it, and
  // Sec-Fetch-Site, where the browser sends one, says "same-origin". `hostHeader` has passed
  // hostAllowed(); "" stands for an absent header.
  static bool fromOwnOrigin(std::string_view hostHeader, std::string_view origin, std::string_view fetchSite);

  const std::string &token() const { return token_; }

 private:
  std::string token_;
  int port_;
  std::string run_;
  std::string sessionKey_;
};

}  // namespace settings
