/*
 * Makes the access token and checks what a request presents: its Host, its token or session key,
 * and its origin. The guard derives the session key once, at construction, and compares each
 * bearer value with both secrets. The checks do not call one another, so the caller combines them,
 * with hostAllowed() before fromOwnOrigin().
 */
#include "access_guard.h"

#include <sys/random.h>

#include <cerrno>

#include "host_proof.h"

namespace settings {

namespace {
constexpr size_t kTokenBytes = 32;
constexpr std::string_view kBearer = "Bearer ";
}  // namespace

std::optional<std::string> makeAccessToken() {
  unsigned char bytes[kTokenBytes];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    // The call may be interrupted by a signal or return fewer bytes than asked, so the loop goes
    // on from `got` until all 32 are there.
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

bool isAccessToken(std::string_view text) {
  if (text.size() != 2 * kTokenBytes) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool AccessGuard::hostAllowed(std::string_view hostHeader) const {
  const std::string port = ":" + std::to_string(port_);
  return hostHeader == "127.0.0.1" + port || hostHeader == "localhost" + port;
}

AccessGuard::AccessGuard(std::string token, int port, std::string run)
    : token_(std::move(token)), port_(port), run_(std::move(run)) {
  // If either part is empty the session key stays empty, and sameSecret() refuses an empty secret,
  // so nothing matches it.
  if (!token_.empty() && !run_.empty()) sessionKey_ = sessionKey(token_, run_);
}

namespace {
// Compared in full whatever differs, so the time taken tells nothing about the secret.
bool sameSecret(std::string_view candidate, std::string_view secret) {
  if (candidate.size() != secret.size() || secret.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < secret.size(); ++i) diff |= static_cast<unsigned char>(candidate[i] ^ secret[i]);
  return diff == 0;
}
}  // namespace

bool AccessGuard::tokenPresented(std::string_view authorizationHeader) const {
  if (authorizationHeader.substr(0, kBearer.size()) != kBearer) return false;
  const std::string_view presented = authorizationHeader.substr(kBearer.size());
  // Joined with | rather than ||, so that both comparisons run even when the first one matches.
  return sameSecret(presented, token_) | sameSecret(presented, sessionKey_);
}

std::string AccessGuard::proof(std::string_view nonce) const { return hostProof(token_, port_, run_, nonce); }

bool AccessGuard::fromOwnOrigin(std::string_view hostHeader, std::string_view origin, std::string_view fetchSite) {
  if (hostHeader.empty() || origin != "http://" + std::string(hostHeader)) return false;
  return fetchSite.empty() || fetchSite == "same-origin";
}

}  // namespace settings
