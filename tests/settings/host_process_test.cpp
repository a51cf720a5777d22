// The installed vantrell-settings, run from a copy of the staged tree: the address on its first
// line, and what it refuses (no token, a foreign Host, oversized or cross-site bodies, anything
// but its own files).
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
extern char **environ;

namespace {

class HostProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string base = (fs::temp_directory_path() / "settings-host-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(base.data()));
    root_ = base;
    fs::copy(VANTRELL_TEST_TREE, root_ + "/jb", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(root_ + "/jb/var/mobile/Library/Preferences");

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = root_ + "/jb/usr/bin/vantrell-settings";
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>("--port"), const_cast<char *>("0"), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    FILE *stream = fdopen(out[0], "r");
    char line[512] = {};
    ASSERT_TRUE(fgets(line, sizeof line, stream)) << "no first line";
    fclose(stream);
    firstLine_ = line;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(firstLine_, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})\n)"))) << firstLine_;
    port_ = std::stoi(m[1]);
    token_ = m[2];
  }

  static void TearDownTestSuite() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(root_);
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_follow_location(false);
    return c;
  }
  httplib::Headers withCookie() const { return {{"Cookie", "vantrell_token=" + token_}}; }
  std::string hostHeader() const { return "127.0.0.1:" + std::to_string(port_); }

  static inline std::string root_, firstLine_, token_;
  static inline int port_ = 0;
  static inline pid_t pid_ = -1;
};

TEST_F(HostProcess, TheTokenOpensThePageOnceAndThenLivesInACookie) {
  auto c = client();
  auto first = c.Get("/?token=" + token_);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 303);
  EXPECT_EQ(first->get_header_value("Location"), "/");
  const std::string cookie = first->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("vantrell_token=" + token_), std::string::npos);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  auto page = c.Get("/", withCookie());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("/app.js"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
}

TEST_F(HostProcess, RequestsWithoutTheTokenOrFromAnotherHostNameAreForbidden) {
  auto c = client();
  struct Case {
    const char *what;
    std::string path;
    httplib::Headers headers;
  } cases[] = {
      {"no token", "/", {}},
      {"no token for the events", "/events", {}},
      {"a wrong token", "/?token=" + std::string(64, '0'), {}},
      {"a wrong cookie", "/", {{"Cookie", "vantrell_token=" + std::string(64, '1')}}},
      {"a foreign Host with the token", "/?token=" + token_, {{"Host", "evil.example:" + std::to_string(port_)}}},
      {"a foreign Host with the cookie", "/", {{"Host", "evil.example"}, {"Cookie", "vantrell_token=" + token_}}},
  };
  for (const auto &k : cases) {
    auto res = c.Get(k.path, k.headers);
    ASSERT_TRUE(res) << k.what;
    EXPECT_EQ(res->status, 403) << k.what;
  }
  auto post = c.Post("/event", R"({"type":"viewport","width":400})", "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 403);
}

TEST_F(HostProcess, OnlyItsOwnFilesAndBoundedBodies) {
  auto c = client();
  for (const char *path : {"/etc/passwd", "/../../etc/passwd", "/app.js/../../x", "/image/0000000000000000-1", "/download/1-0"}) {
    auto res = c.Get(path, withCookie());
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
  }
  auto tooLarge = c.Post("/event", withCookie(), std::string(2 * 1024 * 1024, ' '), "application/json");
  ASSERT_TRUE(tooLarge);
  EXPECT_EQ(tooLarge->status, 413);
  auto notJson = c.Post("/event", withCookie(), "{", "application/json");
  ASSERT_TRUE(notJson);
  EXPECT_EQ(notJson->status, 400);
  // A form post from another site could not set this type without the browser asking first.
  auto plainText = c.Post("/event", withCookie(), R"({"type":"viewport","width":400})", "text/plain");
  ASSERT_TRUE(plainText);
  EXPECT_EQ(plainText->status, 415);
  auto fine = c.Post("/event", withCookie(), R"({"type":"viewport","width":400})", "application/json");
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->status, 204);
}

TEST_F(HostProcess, StopsCleanlyOnTerm) {
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
