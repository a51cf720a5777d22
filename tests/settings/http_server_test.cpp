// The server's bounds, with small limits: a request's headers must be in by their deadline
// however slowly they trickle, connections are capped and the longest-waiting one gives way (one
// that never showed credentials whatever it is doing), a request refused on its headers is
// answered without its body, and streams send what is new.
#include <gtest/gtest.h>

#include <atomic>

#include "http_server.h"
#include "raw_connection.h"
#include "wait_for.h"

namespace {

using settings::HttpRequest;
using settings::HttpResponse;
using settings::HttpServer;
using test_support::RawConnection;

// A server with small test handlers. The handlers refer to `handled` and `version`, so these are
// declared before `server`: members are destroyed in reverse order, and the server must be gone
// before what its handlers use. They are atomic because the test reads and sets them while the
// server is running.
struct Served {
  std::atomic<int> handled{0};
  std::atomic<uint64_t> version{0};
  HttpServer server;
  int port = -1;

  explicit Served(HttpServer::Limits limits)
      : server(limits, HttpServer::Handlers{
                           [](const HttpRequest &request) -> std::optional<HttpResponse> {
                             // The screen sees a request when only its headers are in. A response
                             // returned here ends the request, and `nullopt` lets it go on to the
                             // handler below.
                             if (!request.header("x-refuse").empty()) return HttpResponse{403, {}, "refused\n", {}};
                             return std::nullopt;
                           },
                           [this](HttpRequest request, HttpServer::Reply reply) {
                             // Counted before the paths part, so a request to `/hold` counts too.
                             // That lets a test wait until its requests are really held, and a
                             // count of 0 prove that nothing got past the headers.
                             ++handled;
                             // Held with the handler for good.
                             if (request.path == "/hold") return;
                             if (request.path != "/stream") return reply(HttpResponse{200, {}, "ok:" + request.path + ":" + request.body, {}});
                             HttpResponse stream{200, {{"Content-Type", "text/event-stream"}}, "", {}};
                             // `seen` is the stream's own position, passed by reference so that it
                             // lasts between calls. With `version` at 1 and `seen` at 0 this
                             // returns `data: 1` and moves `seen` to 1. The next call finds them
                             // equal and returns an empty string, meaning nothing to send.
                             stream.stream = [this](uint64_t &seen) -> std::string {
                               if (version == seen) return "";
                               seen = version;
                               return "data: " + std::to_string(seen) + "\n\n";
                             };
                             reply(std::move(stream));
                           },
                           [](const HttpRequest &request) { return !request.header("x-trusted").empty(); }}) {
    // Port 0 lets the system choose, and the result is kept for the clients. Binding comes before
    // `start`.
    port = server.bind(0);
    server.start();
  }
};

HttpServer::Limits smallLimits() {
  HttpServer::Limits limits;
  limits.maxConnections = 4;
  limits.headerTime = std::chrono::milliseconds(300);
  limits.maxBodyBytes = 1000;
  return limits;
}

// Each entry in `extraHeaders` must bring its own CRLF, since the final one here closes the header
// block.
std::string request(const std::string &path, const std::string &extraHeaders = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n" + extraHeaders + "\r\n";
}

TEST(HttpServer, AnswersAndKeepsTheBodyOfAPost) {
  Served s(smallLimits());
  ASSERT_GT(s.port, 0);
  RawConnection c(s.port);
  ASSERT_TRUE(c.send("POST /p?x=1 HTTP/1.1\r\nHost: test\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello"));
  const std::string answer = c.readUntilClosed();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  // The handler echoes the path and the body, so this shows both that the query was split off from
  // `/p` and that the five bytes of the body arrived whole.
  EXPECT_NE(answer.find("ok:/p:hello"), std::string::npos) << answer;
}

TEST(HttpServer, HeadersThatTrickleInAreCutOffAtTheirDeadline) {
  Served s(smallLimits());
  RawConnection c(s.port);
  ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nX-Slow: "));
  // A byte well within any per-read timeout, again and again: only a deadline for the whole
  // header ends this.
  bool closed = false;
  // Bounded, so that a server without a deadline fails the test instead of hanging it. The close
  // can show in two ways: as a failed send, or as an end of file noticed after a send that still
  // went through.
  for (int i = 0; i < 400 && !closed; ++i) {
    closed = !c.send("a");
    if (!closed) {
      c.readUntil("", std::chrono::milliseconds(50));
      closed = c.closedByPeer();
    }
  }
  EXPECT_TRUE(closed);
  // The blank line that ends the headers was not sent, so no request may have reached the handler.
  EXPECT_EQ(s.handled, 0);
}

TEST(HttpServer, AtTheCapTheConnectionWaitingLongestGivesWay) {
  // A deadline far off: only the cap closes a connection here.
  HttpServer::Limits limits = smallLimits();
  limits.headerTime = std::chrono::minutes(5);
  Served s(limits);
  std::vector<std::unique_ptr<RawConnection>> idle;
  // Four connections fill `maxConnections` without sending anything. The page's connection is the
  // fifth and can be served only if one of them is closed.
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<RawConnection>(s.port));
    ASSERT_TRUE(idle.back()->connected());
  }
  RawConnection page(s.port);
  ASSERT_TRUE(page.send(request("/page")));
  const std::string answer = page.readUntilClosed();
  EXPECT_NE(answer.find("ok:/page:"), std::string::npos) << answer;
  // The first one opened has waited longest, so it is the one that has to go.
  idle.front()->readUntilClosed(std::chrono::seconds(30));
  EXPECT_TRUE(idle.front()->closedByPeer());
}

TEST(HttpServer, AtTheCapAConnectionThatShowedNoCredentialsGivesWayWhateverItIsDoing) {
  // The same four held requests, once without and once with the header that the third handler in
  // `Served` takes for credentials. Without it one of them is dropped for the page. With it all
  // four keep their places, and the newcomer goes unserved.
  struct Case {
    const char *what;
    std::string headers;
    bool pageServed;
  } cases[] = {
      {"requests without credentials", "", true},
      {"requests with credentials", "X-Trusted: 1\r\n", false},
  };
  for (const auto &k : cases) {
    // A new server for each case, so that the count starts at 0 and no connection of the previous
    // case takes up a place.
    Served s(smallLimits());
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) {
      held.push_back(std::make_unique<RawConnection>(s.port));
      ASSERT_TRUE(held.back()->send(request("/hold", k.headers))) << k.what;
    }
    // All four must have reached the handler before the page connects. One still sending its
    // headers could give way merely for waiting, which is what the test above covers.
    test_support::waitFor([&] { return s.handled >= 4; }, std::chrono::seconds(5));
    ASSERT_EQ(s.handled, 4) << k.what;
    RawConnection page(s.port);
    ASSERT_TRUE(page.send(request("/page")));
    const std::string answer = page.readUntilClosed(std::chrono::seconds(10));
    EXPECT_EQ(answer.find("ok:/page:") != std::string::npos, k.pageServed) << k.what << ": " << answer;
  }
}

TEST(HttpServer, ARequestRefusedOnItsHeadersIsAnsweredWithoutItsBody) {
  Served s(smallLimits());
  // The 900 bytes announced in the first case are below the limit of 1000, so only the screen can
  // be the one refusing. Neither POST sends its body, so an answer at all means the server did not
  // wait for it.
  struct Case {
    const char *what;
    std::string head;
    const char *status;
  } cases[] = {
      {"refused by the screen", "POST /x HTTP/1.1\r\nHost: test\r\nX-Refuse: 1\r\nContent-Length: 900\r\n\r\n", "HTTP/1.1 403"},
      {"a body over the limit", "POST /x HTTP/1.1\r\nHost: test\r\nContent-Length: 100000\r\n\r\n", "HTTP/1.1 413"},
      {"headers over the limit", "GET / HTTP/1.1\r\nHost: test\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
  };
  for (const auto &k : cases) {
    RawConnection c(s.port);
    ASSERT_TRUE(c.send(k.head)) << k.what;
    const std::string answer = c.readUntilClosed();
    EXPECT_EQ(answer.rfind(k.status, 0), 0u) << k.what << ": " << answer;
    EXPECT_TRUE(c.closedByPeer()) << k.what;
  }
  // All three were turned away before the handler, the oversized headers included.
  EXPECT_EQ(s.handled, 0);
}

TEST(HttpServer, AStreamSendsWhatIsNewWhenWoken) {
  Served s(smallLimits());
  RawConnection c(s.port);
  ASSERT_TRUE(c.send(request("/stream")));
  // Waiting for the headers makes sure the stream is open before the version changes. Nothing is
  // new until then, as `version` and `seen` both start at 0.
  EXPECT_NE(c.readUntil("\r\n\r\n").find("text/event-stream"), std::string::npos);
  // The version is set before the wake. The other way round, the stream could look, find nothing
  // new and go back to sleep with the change unsent.
  s.version = 1;
  s.server.wakeStreams();
  EXPECT_NE(c.readUntil("data: 1\n\n").find("data: 1\n\n"), std::string::npos);
  s.version = 2;
  s.server.wakeStreams();
  EXPECT_NE(c.readUntil("data: 2\n\n").find("data: 2\n\n"), std::string::npos);
}

TEST(HttpServer, APortInUseIsRefusedWithTheSystemsReason) {
  Served s(smallLimits());
  // This server is not started and gets no request, so two of its handlers may stay empty.
  HttpServer second(smallLimits(), HttpServer::Handlers{[](const HttpRequest &) { return std::nullopt; }, {}, {}});
  EXPECT_EQ(second.bind(s.port), -1);
  // `errno` is read straight after the failed `bind`, before another call can overwrite it.
  EXPECT_EQ(errno, EADDRINUSE);
}

}  // namespace
