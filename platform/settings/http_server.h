// A small HTTP/1.1 server on 127.0.0.1 with one thread of its own (Boost.Beast over Asio). A
// connection is a few objects, never a thread, so a crowd of slow clients takes no time from the
// page. Every request's headers must be in within `headerTime` of the moment the connection
// started waiting for them, and its body within `bodyTime` after that; at most `maxConnections`
// are open. A connection that arrives at the cap closes the oldest one that has not shown
// credentials on any of its requests, whatever it is doing; failing that, the one that has been
// waiting longest for a request's headers; it is refused when there is neither. A request is
// screened as soon as its headers are in, before a byte of its body is taken.
//
// Not cpp-httplib 0.11: it gives every connection a pool thread while it sends its headers, with
// a time limit only on each single read, so a few hundred clients that send a byte now and then
// leave no thread for the page; nor libmicrohttpd, which also times out only idle connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace settings {

struct HttpRequest {
  std::string method;
  // The path of the target, without its query.
  std::string path;
  // Query parameters, percent-decoded.
  std::map<std::string, std::string> query;
  // Header fields by lower-case name (the first of repeated fields).
  std::map<std::string, std::string> headers;
  // The headers announce a body (a length above 0, or chunks), whether or not it is read.
  bool announcesBody = false;
  std::string body;

  // "" when absent.
  std::string header(const std::string &lowerCaseName) const;
  std::string param(const std::string &name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Set for an event stream: called on the server's thread whenever streams are woken, with what
  // this stream has seen so far; returns the text to send next (updating `seen`), or "" when
  // there is nothing new. The stream lasts until the client goes or the server stops.
  std::function<std::string(uint64_t &seen)> stream;
};

class HttpServer {
 public:
  struct Limits {
    size_t maxConnections = 256;
    std::chrono::milliseconds headerTime{10000};
    std::chrono::milliseconds bodyTime{30000};
    // A response not taken by the client within this is dropped with its connection.
    std::chrono::milliseconds writeTime{10000};
    // An idle event stream sends a comment this often.
    std::chrono::milliseconds keepAlive{10000};
    size_t maxHeaderBytes = 16 * 1024;
    size_t maxBodyBytes = 1024 * 1024;
  };

  // Answers a request; may be called later, from any thread, once.
  using Reply = std::function<void(HttpResponse)>;
  struct Handlers {
    // The request's headers are in (its body is empty): a response sent at once, after which the
    // connection is closed and the body never read; or nothing, to read the body and go on.
    std::function<std::optional<HttpResponse>(const HttpRequest &)> screen;
    std::function<void(HttpRequest, Reply)> handle;
    // A screened request shows the client's credentials: from then on its connection is not
    // the first to give way at the cap. None when absent.
    std::function<bool(const HttpRequest &)> vouches;
  };

  HttpServer(Limits limits, Handlers handlers);
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  // Binds 127.0.0.1:`port` (0: any free port): the bound port, or -1 with errno set.
  int bind(int port);
  // Serves on a thread of its own until stop().
  void start();
  // Closes every connection and joins the thread; replies that come later are dropped.
  void stop();
  // Every event stream asks its `stream` function for new text (any thread).
  void wakeStreams();

 private:
  friend class Session;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace settings
