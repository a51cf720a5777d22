// Which requests the host lets in: the loopback names with its own port, and the token in the
// query or in its cookie.
#include <gtest/gtest.h>

#include "access_guard.h"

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

TEST(AccessGuard, TheTokenInTheQueryOrTheCookie) {
  const AccessGuard guard("abc123", 8080);
  struct Case {
    std::optional<std::string_view> query;
    const char *cookie;
    bool presented;
  } cases[] = {
      {"abc123", "", true},
      {std::nullopt, "vantrell_token=abc123", true},
      {std::nullopt, "theme=dark; vantrell_token=abc123; x=1", true},
      {std::nullopt, "vantrell_token=abc12", false},
      {std::nullopt, "vantrell_token=abc1234", false},
      {std::nullopt, "xvantrell_token=abc123", false},
      {"wrong", "vantrell_token=wrong", false},
      {std::nullopt, "", false},
  };
  for (const auto &c : cases) EXPECT_EQ(guard.tokenPresented(c.query, c.cookie), c.presented) << c.cookie;
  EXPECT_FALSE(AccessGuard("", 8080).tokenPresented(std::string_view(""), "vantrell_token=")) << "no empty token";
  EXPECT_EQ(guard.cookie(), "vantrell_token=abc123; Path=/; HttpOnly; SameSite=Strict");
}

TEST(AccessGuard, TokensAreLongAndFresh) {
  auto a = settings::makeAccessToken(), b = settings::makeAccessToken();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_NE(*a, *b);
}

}  // namespace
