/*
 * Derives two keyed hashes from the token through hmacSha256Hex(): the proof a host gives its
 * page, and the key that opens a single run.
 */
#include "host_proof.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace settings {

std::string hmacSha256Hex(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(message.data()),
       message.size(), digest, &length);
  static const char *hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::string hostProof(std::string_view token, int port, std::string_view run, std::string_view nonce) {
  // The word "host" here and "session" below keep the two messages apart, so that a proof never
  // doubles as a session key.
  return hmacSha256Hex(token, "vantrell-settings host " + std::to_string(port) + " " + std::string(run) + " " + std::string(nonce));
}

std::string sessionKey(std::string_view token, std::string_view run) {
  return hmacSha256Hex(token, "vantrell-settings session " + std::string(run));
}

}  // namespace settings
