// How the host shows its page that it holds the token before the page sends anything that
// opens the host, so that whatever listens on the port while the host is away learns nothing.
//
// Each run of the host has a random run number. The page sends a random nonce; the host answers
// with its run number and HMAC-SHA256(token, "vantrell-settings host <port> <run> <nonce>"),
// which only a holder of the token can make, for that port only (a program on the page's port
// cannot pass on the answer of a host that moved to another). The page then authenticates with
// HMAC-SHA256(token, "vantrell-settings session <run>"): a key that opens only this run of the
// host, so that one sent to a program that took the port after the host stopped opens nothing.
// Keys are the token's 64 characters; results are 64 lower-case hex digits.
#pragma once

#include <string>
#include <string_view>

namespace settings {

std::string hmacSha256Hex(std::string_view key, std::string_view message);

std::string hostProof(std::string_view token, int port, std::string_view run, std::string_view nonce);

std::string sessionKey(std::string_view token, std::string_view run);

}  // namespace settings
