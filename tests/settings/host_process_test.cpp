// The installed vantrell-settings, run from a copy of the staged tree: the address on its first
// line, its proof to the page and the key that opens only its run, what it refuses (no token, a
// foreign Host, writes from another origin, bodies too large, anything but its own files), a
// crowd of slow clients or of clients that never send their bodies, its arguments, and what a
// stop leaves.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "host_proof.h"
#include "raw_connection.h"

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::RawConnection;
// POSIX leaves this declaration to the program. `startHost` passes it to `posix_spawn`, which is
// how the host gets the TMPDIR set in `SetUpTestSuite`.
extern char **environ;

namespace {

// A status of 0 means that no HTTP/1.1 status line was found, for example when the connection
// closed without an answer.
struct Answer {
  int status = 0;
  std::string head, body;
};

// Splits at the first blank line. Without one the whole text becomes the head and the body stays
// empty. `HTTP/1.1 ` is 9 characters long, so for `HTTP/1.1 403 Forbidden` the number is read from
// offset 9 and gives 403.
Answer parse(const std::string &raw) {
  Answer a;
  const size_t end = raw.find("\r\n\r\n");
  a.head = raw.substr(0, end);
  a.body = end == std::string::npos ? "" : raw.substr(end + 4);
  if (raw.rfind("HTTP/1.1 ", 0) == 0) a.status = std::atoi(raw.c_str() + 9);
  return a;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One host process serves the whole suite, and its address, token and pid are static. A test that
// stops the host must start it again, or the tests after it have nothing to connect to.
class HostProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string base = (fs::temp_directory_path() / "settings-host-XXXXXX").string();
    // `mkdtemp` replaces the XXXXXX in place, so it needs a writable buffer, and `root_` may be
    // taken from it only afterwards.
    ASSERT_TRUE(mkdtemp(base.data()));
    root_ = base;
    fs::copy(VANTRELL_TEST_TREE, root_ + "/jb", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(root_ + "/jb/var/mobile/Library/Preferences");
    fs::create_directories(root_ + "/jb/var/run");
    // The host's temporary folder goes here, where the test can see it come and go.
    fs::create_directories(root_ + "/tmp");
    // Has to come before `startHost`: the child receives a copy of the environment when it is
    // spawned, and later changes here do not reach it.
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    // Port 0 asks the system for a free port, so runs side by side do not collide. The port really
    // taken is read from the host's first line.
    startHost({"--port", "0"});
  }

  static void TearDownTestSuite() {
    // SIGKILL gives the host no chance to tidy up, which is fine here because the whole tree is
    // removed next. The orderly stop is tested with SIGTERM.
    stopHost(SIGKILL);
    unsetenv("TMPDIR");
    fs::remove_all(root_);
  }

  static std::string program() { return root_ + "/jb/usr/bin/vantrell-settings"; }

  // Starts the host with its standard output on a pipe and fills `firstLine_`, `port_` and
  // `token_` from the first line it prints. `args` is taken by value because `argv` needs writable
  // pointers into its strings, which must stay alive until the spawn. The tests connect right
  // after this returns, so they rely on the host listening by the time it prints that line.
  static void startHost(std::vector<std::string> args) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string path = program();
    std::vector<char *> argv{const_cast<char *>(path.c_str())};
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go. While it is open, a host that ends without
    // printing would cause no end of file, and `fgets` below would wait forever.
    close(out[1]);
    FILE *stream = fdopen(out[0], "r");
    char line[512] = {};
    ASSERT_TRUE(fgets(line, sizeof line, stream)) << "no first line";
    // The stream owns `out[0]`, so this closes the read end too.
    fclose(stream);
    firstLine_ = line;
    std::smatch m;
    // `regex_match` has to cover the whole line, newline included, so another address, a token
    // that is not 64 lower-case hex digits or any extra text fails here. The two groups are the
    // port and the token.
    ASSERT_TRUE(std::regex_match(firstLine_, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})\n)"))) << firstLine_;
    port_ = std::stoi(m[1]);
    token_ = m[2];
  }

  // The exit status, or -1.
  static int stopHost(int signal) {
    // Not only a shortcut: `kill` with a pid of -1 would signal every process this user may
    // signal, and -1 is what `pid_` holds while no host runs.
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    // This is the raw wait status, to be taken apart with `WIFEXITED` and `WEXITSTATUS`. It also
    // reaps the child, after which the pid may be reused, so `pid_` is reset at once.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  static std::string hostHeader() { return "127.0.0.1:" + std::to_string(port_); }
  static std::string origin() { return "http://" + hostHeader(); }
  static std::string bearer() { return "Authorization: Bearer " + token_ + "\r\n"; }

  // Sends one request on a connection of its own. `Connection: close` makes the host end the
  // connection after its answer, which is what `readUntilClosed` waits for. The right Host is
  // added only if `headers` has none, so a test can pass a foreign one. Each header passed in must
  // end with CRLF, because the blank line is appended directly after them.
  static Answer request(const std::string &method, const std::string &path, const std::string &headers, const std::string &body = "") {
    RawConnection c(port_);
    std::string text = method + " " + path + " HTTP/1.1\r\nConnection: close\r\n" + headers;
    if (headers.find("Host:") == std::string::npos) text += "Host: " + hostHeader() + "\r\n";
    if (method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    c.send(text + "\r\n" + body);
    return parse(c.readUntilClosed());
  }

  // Carries the token, the own origin and the JSON type, so the status that comes back depends on
  // the event itself.
  static Answer postEvent(const json &event) {
    return request("POST", "/event", bearer() + "Origin: " + origin() + "\r\nContent-Type: application/json\r\n", event.dump());
  }

  // The frame the page would get first on connecting now.
  static json latestFrame() {
    RawConnection c(port_);
    c.send("GET /events HTTP/1.1\r\nHost: " + hostHeader() + "\r\n" + bearer() + "\r\n");
    // An event on the stream is `data: `, the JSON and an empty line. Reading stops at the brace
    // before that empty line, since the stream itself stays open. The JSON begins 6 characters
    // after the start of `data: `. Without an event the result is null, and text that does not
    // parse gives a discarded value instead of an exception.
    const std::string raw = c.readUntil("}\n\n");
    const size_t data = raw.find("data: ");
    return data == std::string::npos ? json() : json::parse(raw.substr(data + 6, raw.find("\n\n", data) - data - 6), nullptr, false);
  }

  // This run's number, from the host's answer to a greeting whose proof is checked.
  static std::string greet() {
    // The nonce is 64 hex digits, the form the host asks for. The greeting goes without an
    // Authorization header, because the page wants the proof before it shows any key.
    const std::string nonce(64, '7');
    const Answer greeting = request("GET", "/hello?nonce=" + nonce, "");
    const json answer = json::parse(greeting.body, nullptr, false);
    // `value` throws on anything but an object, so another kind of answer is turned into an empty
    // run and shows up as failed expectations below.
    const std::string run = answer.is_object() ? answer.value("run", "") : "";
    EXPECT_EQ(greeting.status, 200);
    EXPECT_EQ(answer.is_object() ? answer.value("proof", "") : "", settings::hostProof(token_, port_, run, nonce));
    return run;
  }

  // The status line's code of the event stream asked for with `authorization`.
  static int streamStatus(const std::string &authorization) {
    // Reads only as far as the end of the headers: an accepted stream stays open, and waiting for
    // its close would hang.
    RawConnection c(port_);
    c.send("GET /events HTTP/1.1\r\nHost: " + hostHeader() + "\r\nAuthorization: " + authorization + "\r\n\r\n");
    return parse(c.readUntil("\r\n\r\n")).status;
  }

  static inline std::string root_, firstLine_, token_;
  static inline int port_ = 0;
  static inline pid_t pid_ = -1;
};

// The handle of the root list's row titled `title`.
std::string rowTitled(const json &frame, const std::string &title) {
  // Expects a frame whose content is a list, since `operator[]` on a constant json does not check
  // for a missing key. Handles come from the host's frames, so tests look them up by title. No
  // match gives an empty string, and of two equal titles the first wins.
  for (const auto &section : frame["screen"]["content"]["sections"])
    for (const auto &row : section["rows"])
      if (row["text"]["text"] == title) return row["id"];
  return "";
}

// The page has to load without credentials because the token travels in the URL's fragment, which
// browsers do not send. The page's script reads it there, so the host cannot ask for it on this
// first request.
TEST_F(HostProcess, ThePageItselfNeedsNoTokenAndSetsNoCookie) {
  const Answer page = request("GET", "/", "");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("/app.js"), std::string::npos);
  EXPECT_EQ(page.head.find("Set-Cookie"), std::string::npos);
  EXPECT_NE(page.head.find("default-src 'self'"), std::string::npos);
  EXPECT_EQ(request("GET", "/app.js", "").status, 200);
  const json frame = latestFrame();
  EXPECT_EQ(frame["screen"]["nav"]["title"], "Vantrell") << frame.dump().substr(0, 300);
}

TEST_F(HostProcess, RequestsWithoutTheTokenOrFromAnotherHostNameAreForbidden) {
  // The wrong token has the right length and alphabet, so only its value can give it away. The two
  // foreign Host cases show that the name is checked on its own: a valid token does not make up
  // for it, and the page, open to everyone otherwise, is refused as well.
  struct Case {
    const char *what;
    std::string path, headers;
  } cases[] = {
      {"no token", "/events", ""},
      {"a wrong token", "/events", "Authorization: Bearer " + std::string(64, '0') + "\r\n"},
      {"the token in a cookie", "/events", "Cookie: vantrell_token=" + token_ + "\r\n"},
      {"the token in the query", "/events?token=" + token_, ""},
      {"a foreign Host with the token", "/events", "Host: evil.example:" + std::to_string(port_) + "\r\n" + bearer()},
      {"a foreign Host for the page", "/", "Host: evil.example\r\n"},
  };
  for (const auto &k : cases) EXPECT_EQ(request("GET", k.path, k.headers).status, 403) << k.what;
}

TEST_F(HostProcess, TheHostProvesItHoldsTheTokenAndOpensToThisRunsKey) {
  const std::string run = greet();
  EXPECT_EQ(streamStatus("Bearer " + settings::sessionKey(token_, run)), 200);
  EXPECT_EQ(streamStatus("Bearer " + settings::sessionKey(token_, std::string(64, '0'))), 403) << "another run's key";
  // The last nonce has the full 64 characters and fails only for its upper-case letters.
  for (const char *nonce : {"", "abc", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789ABCDEF"})
    EXPECT_EQ(request("GET", std::string("/hello?nonce=") + nonce, "").status, 400) << nonce;
}

TEST_F(HostProcess, WritesComeOnlyFromThePagesOwnOrigin) {
  const std::string event = R"({"type":"viewport","width":400})";
  const std::string json = "Content-Type: application/json\r\n";
  // Each refused case spoils one thing in what the page would send, and the last one, complete,
  // gets 200. That shows the 403s come from the missing or foreign part and not from the event,
  // which is the same in all five.
  struct Case {
    const char *what;
    std::string headers;
    int status;
  } cases[] = {
      {"no Origin", bearer() + json, 403},
      {"another loopback port", bearer() + json + "Origin: http://127.0.0.1:1\r\nSec-Fetch-Site: same-site\r\n", 403},
      {"the own origin but cross-site", bearer() + json + "Origin: " + origin() + "\r\nSec-Fetch-Site: cross-site\r\n", 403},
      {"the own origin without the token", json + "Origin: " + origin() + "\r\n", 403},
      {"the page itself", bearer() + json + "Origin: " + origin() + "\r\nSec-Fetch-Site: same-origin\r\n", 200},
  };
  for (const auto &k : cases) EXPECT_EQ(request("POST", "/event", k.headers, event).status, k.status) << k.what;
  // A guessed upload from another origin, refused before its body is read: none is ever sent.
  RawConnection c(port_);
  // The token is valid and 500000 bytes are announced but not sent. `readUntilClosed` can return
  // the 403 only if the host answers from the headers alone and closes.
  c.send("POST /upload?picker=1&name=x.plist HTTP/1.1\r\nHost: " + hostHeader() + "\r\n" + bearer() +
         "Origin: http://127.0.0.1:1\r\nContent-Length: 500000\r\n\r\n");
  EXPECT_EQ(parse(c.readUntilClosed()).status, 403);
}

TEST_F(HostProcess, OnlyItsOwnFilesAndBoundedBodies) {
  // The token is sent along so that a 403 cannot hide the result. The paths go out as written,
  // with no browser to resolve `..` first, so the host itself has to turn them down.
  for (const char *path : {"/etc/passwd", "/../../etc/passwd", "/app.js/../../x", "/image/0000000000000000-1", "/download/1-0"})
    EXPECT_EQ(request("GET", path, bearer()).status, 404) << path;
  const std::string write = bearer() + "Origin: " + origin() + "\r\n";
  // From here each request passes the checks before the one it tests: a body of 2 MiB is too
  // large, a lone brace is broken JSON, a valid event has the wrong type, and DELETE is no method
  // for this path. The last event is well formed, but its id belongs to no row.
  EXPECT_EQ(request("POST", "/event", write + "Content-Type: application/json\r\n", std::string(2 * 1024 * 1024, ' ')).status, 413);
  EXPECT_EQ(request("POST", "/event", write + "Content-Type: application/json\r\n", "{").status, 400);
  EXPECT_EQ(request("POST", "/event", write + "Content-Type: text/plain\r\n", R"({"type":"viewport","width":400})").status, 415);
  EXPECT_EQ(request("DELETE", "/event", write).status, 405);
  EXPECT_EQ(postEvent({{"type", "tapRow"}, {"id", "0123456789abcdef"}}).status, 409) << "names nothing on screen";
}

TEST_F(HostProcess, TheEventStreamAnswersWithACrowdOfSlowClientsConnected) {
  std::vector<std::unique_ptr<RawConnection>> slow;
  // Each of the 300 stops in the middle of a header line, so none becomes a request. The vector
  // keeps the connections open while the frame is asked for.
  for (int i = 0; i < 300; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    slow.back()->send("GET / HTTP/1.1\r\nHost: " + hostHeader() + "\r\nX-Slow: a");
  }
  const json frame = latestFrame();
  EXPECT_EQ(frame["screen"]["nav"]["title"], "Vantrell");
}

TEST_F(HostProcess, ThePageLoadsWhileEveryConnectionWaitsForABodyItNeverSends) {
  std::vector<std::unique_ptr<RawConnection>> stuck;
  // Unlike the slow clients above, these finish their headers and promise a body of 1000000 bytes.
  // A deadline on the headers alone would not free their places.
  for (int i = 0; i < 256; ++i) {
    stuck.push_back(std::make_unique<RawConnection>(port_));
    stuck.back()->send("GET / HTTP/1.1\r\nHost: " + hostHeader() + "\r\nContent-Length: 1000000\r\n\r\n");
  }
  // Time for the host to read every one's headers (a connection still waiting for its headers
  // gives way anyway); well within the second a refused connection is kept to read its answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int load = 0; load < 10; ++load) EXPECT_EQ(request("GET", "/", "").status, 200) << "load " << load;
  // The last connection opened is the one looked at. Its 400 shows that a GET announcing a body is
  // refused from its headers, without waiting for the body.
  EXPECT_EQ(parse(stuck.back()->readUntil("\r\n\r\n")).status, 400) << "a read with a body is answered at once";
}

TEST_F(HostProcess, AnUploadIsRemovedOnceHandedOverAndTheTemporaryFolderAtExit) {
  // The steps depend on each other, hence the ASSERTs: tapping the row opens a picker, the
  // picker's id in the next frame is needed for the upload, and the upload's outcome appears in
  // the frame after that.
  ASSERT_EQ(postEvent({{"type", "tapRow"}, {"id", rowTitled(latestFrame(), "导入配置")}}).status, 200);
  const json withPicker = latestFrame();
  ASSERT_EQ(withPicker["modals"].size(), 1u);
  ASSERT_EQ(withPicker["modals"][0]["kind"], "picker");
  const std::string picker = withPicker["modals"][0]["id"];
  const Answer uploaded = request("POST", "/upload?picker=" + picker + "&name=x.plist",
                                  bearer() + "Origin: " + origin() + "\r\nContent-Type: application/octet-stream\r\n", "not a plist");
  EXPECT_EQ(uploaded.status, 200);
  // The upload itself was accepted with 200. That the content is no plist is reported on screen,
  // where the message has taken the picker's place as the first modal.
  EXPECT_EQ(latestFrame()["modals"][0]["message"], "无效的配置文件");

  std::vector<fs::path> made;
  // The iteration is recursive, so an upload left inside the host's folder would count as a second
  // entry.
  for (const auto &entry : fs::recursive_directory_iterator(root_ + "/tmp")) made.push_back(entry.path());
  ASSERT_EQ(made.size(), 1u) << "only the host's own folder, with the upload gone";
  EXPECT_EQ(made[0].filename().string().rfind("vantrell-ui-", 0), 0u) << made[0];

  // Read before the stop, to be compared with the number of the next run.
  const std::string lastRun = greet();
  // Exit code 0 needs a host that handles SIGTERM and leaves by itself. One killed by the signal
  // would fail `WIFEXITED`.
  const int status = stopHost(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(fs::is_empty(root_ + "/tmp"));

  // Started again without a port, it takes the last one and the same token: an open page
  // reconnects by itself, once the new run has proved itself.
  const std::string before = firstLine_;
  // This also puts back the running host that the other tests share. The first line holds both
  // port and token, so comparing it covers both.
  startHost({});
  EXPECT_EQ(firstLine_, before);
  // A key the page sent to the last run opens nothing now (whoever may have seen it).
  EXPECT_NE(greet(), lastRun);
  // Token and port are unchanged, so the run number is the only thing that makes this key stale.
  EXPECT_EQ(streamStatus("Bearer " + settings::sessionKey(token_, lastRun)), 403);
  const fs::path kept = root_ + "/jb/var/run/vantrell-settings." + std::to_string(geteuid()) + "/session";
  EXPECT_EQ(fs::status(kept).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(HostProcess, ArgumentsAreCheckedAndFailuresExplained) {
  // An empty `out` or `err` expects nothing of that stream, because searching for an empty string
  // succeeds at position 0. The last case uses the port the shared host is listening on, so it
  // needs that host running.
  struct Case {
    std::string args;
    int status;
    std::string out, err;
  } cases[] = {
      {"--help", 0, "usage: ", ""},
      {"--version", 0, "vantrell-settings 1.", ""},
      {"--bogus", 2, "", "usage: "},
      {"--port", 2, "", "usage: "},
      {"--port 80 --port 81", 2, "", "usage: "},
      {"--port abc", 2, "", "bad port number 'abc': Invalid argument"},
      {"--port 70000", 2, "", "bad port number '70000': Numerical result out of range"},
      {"--port " + std::to_string(port_), 1, "", "cannot listen on 127.0.0.1:" + std::to_string(port_) + ": Address already in use"},
  };
  for (const auto &k : cases) {
    const std::string out = root_ + "/out.txt", err = root_ + "/err.txt";
    // A shell runs the line, which splits `args` at the spaces and does the redirections. `system`
    // returns a wait status, so the exit code is taken out below.
    const int status = std::system((program() + " " + k.args + " >" + out + " 2>" + err).c_str());
    ASSERT_TRUE(WIFEXITED(status)) << k.args;
    EXPECT_EQ(WEXITSTATUS(status), k.status) << k.args;
    EXPECT_NE(readFile(out).find(k.out), std::string::npos) << k.args << ": " << readFile(out);
    EXPECT_NE(readFile(err).find(k.err), std::string::npos) << k.args << ": " << readFile(err);
  }
}

}  // namespace
