// Which requests the host lets in: the loopback names with its own port, the token or this
// run's session key in the Authorization header only, and writes only from the page's own
// origin; and the proof by which the host shows its page that it holds the token.
#include <gtest/gtest.h>

#include "access_guard.h"
#include "host_proof.h"

namespace {

using settings::AccessGuard;

TEST(AccessGuard, OnlyLoopbackNamesWithTheOwnPort) {
  const AccessGuard guard("abc123", 8080);
  struct Case {
    const char *host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8080", true}, {"localhost:8080", true},  {"127.0.0.1", false},        {"localhost:8081", false},
      {"evil.example:8080", false}, {"127.0.0.1:8080.evil.example", false}, {"", false}, {"[::1]:8080", false},
  };
  for (const auto &c : cases) EXPECT_EQ(guard.hostAllowed(c.host), c.allowed) << c.host;
}

// The refused headers are near misses: a token one character short or one too long, a scheme in
// lower case, two spaces instead of one. The match has to be exact over the whole value.
TEST(AccessGuard, TheTokenOnlyAsABearerHeader) {
  const AccessGuard guard("abc123", 8080);
  struct Case {
    const char *authorization;
    bool presented;
  } cases[] = {
      {"Bearer abc123", true},  {"Bearer abc12", false}, {"Bearer abc1234", false}, {"bearer abc123", false},
      {"Basic abc123", false},  {"abc123", false},       {"Bearer  abc123", false}, {"", false},
  };
  for (const auto &c : cases) EXPECT_EQ(guard.tokenPresented(c.authorization), c.presented) << c.authorization;
  // What follows `Bearer ` here is empty and would equal an empty token, so a guard without a
  // token has to refuse it explicitly.
  EXPECT_FALSE(AccessGuard("", 8080).tokenPresented("Bearer ")) << "no empty token";
}

TEST(AccessGuard, TheProofAndTheSessionKeyHoldOnlyForTheirPortAndRun) {
  // RFC 4231, test case 2.
  EXPECT_EQ(settings::hmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  const std::string token(64, 'a'), run(64, '1'), otherRun(64, '2'), nonce(64, 'c');
  const AccessGuard guard(token, 8080, run);
  EXPECT_EQ(guard.proof(nonce), settings::hmacSha256Hex(token, "vantrell-settings host 8080 " + run + " " + nonce));
  // Each of the four differs from the guard's proof in one input only: port, run, nonce, then
  // token. An input left out of the hash would make its pair equal and fail here.
  for (const std::string &other : {settings::hostProof(token, 8081, run, nonce), settings::hostProof(token, 8080, otherRun, nonce),
                                   settings::hostProof(token, 8080, run, std::string(64, 'd')),
                                   settings::hostProof(std::string(64, 'b'), 8080, run, nonce)})
    EXPECT_NE(guard.proof(nonce), other);

  // The proof is made from the same token and run as the key, but the host hands it out in answer
  // to a greeting, so it must not work as a credential.
  struct Case {
    const char *what;
    std::string key;
    bool opens;
  } cases[] = {
      {"this run's key", settings::sessionKey(token, run), true},
      {"the token itself", token, true},
      {"another run's key", settings::sessionKey(token, otherRun), false},
      {"this run's proof", guard.proof(nonce), false},
  };
  for (const auto &c : cases) EXPECT_EQ(guard.tokenPresented("Bearer " + c.key), c.opens) << c.what;
  // Without a third argument the guard has no run. A key computed over the empty run must not
  // match by accident.
  EXPECT_FALSE(AccessGuard(token, 8080).tokenPresented("Bearer " + settings::sessionKey(token, ""))) << "no run, no key";
}

// An empty `fetchSite` stands for a request without that header and passes if the origin matches.
// A missing origin does not pass, and a matching origin does not outweigh `cross-site`.
TEST(AccessGuard, WritesOnlyFromThePagesOwnOrigin) {
  struct Case {
    const char *host, *origin, *fetchSite;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "same-origin", true},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "", true},
      {"localhost:8080", "http://localhost:8080", "same-origin", true},
      {"127.0.0.1:8080", "http://127.0.0.1:9090", "same-site", false},  // another loopback port
      {"127.0.0.1:8080", "http://localhost:8080", "same-site", false},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "cross-site", false},
      {"127.0.0.1:8080", "null", "cross-site", false},
      {"127.0.0.1:8080", "", "", false},  // no Origin at all
      {"127.0.0.1:8080", "https://127.0.0.1:8080", "", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(AccessGuard::fromOwnOrigin(c.host, c.origin, c.fetchSite), c.allowed) << c.origin << " " << c.fetchSite;
}

TEST(AccessGuard, TokensAreLongAndFresh) {
  auto a = settings::makeAccessToken(), b = settings::makeAccessToken();
  // An ASSERT, because the lines below dereference both results.
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(settings::isAccessToken(*a));
  EXPECT_NE(*a, *b);
  EXPECT_FALSE(settings::isAccessToken("abc"));
  // The length is right here, so only the character check can refuse it: `G` is no hex digit.
  EXPECT_FALSE(settings::isAccessToken(std::string(64, 'G')));
}

}  // namespace
