/*
 * Serves HTTP on the loopback address from one thread that runs all socket work. An accepted
 * socket becomes a Session, which reads a header, has it screened, reads any body, passes the
 * request to the handler and writes the reply, then waits for the next request, closes, or goes on
 * as an event stream. Handlers may reply from other threads: replies and wake-ups are posted to
 * the server's thread through a mutex-guarded channel, so session state needs no lock. Call bind()
 * before start(); stop() closes the channel first, then the sessions, and joins the thread.
 */
#include "http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <cerrno>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>

namespace settings {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Names are stored in lower case by onHeader(), so a name with a capital finds nothing. An absent
// header and an empty one both give "".
std::string HttpRequest::header(const std::string &lowerCaseName) const {
  auto it = headers.find(lowerCaseName);
  return it == headers.end() ? std::string() : it->second;
}

std::string HttpRequest::param(const std::string &name) const {
  auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

namespace {

// What a refused request's client may still send after the refusal is read and thrown away, so
// that closing does not reset the connection before the client has read the answer.
constexpr size_t kMaxDrainBytes = 256 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a query name or value: "a%20b+c" gives "a b c". A % without two hex digits after it, as
// in "%zz" or a final "%4", is kept as it stands.
std::string percentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Splits "/x?a=1&b&c=%41" into the path "/x" and the parameters a="1", b="" and c="A". The path is
// left undecoded. Pairs are cut at & and = before decoding, so that an encoded %26 stays part of
// its value.
void splitTarget(std::string_view target, HttpRequest &request) {
  const size_t question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question == std::string_view::npos) return;
  std::string_view rest = target.substr(question + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const size_t eq = pair.find('=');
    request.query.emplace(percentDecode(pair.substr(0, eq)),
                          eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
}

}  // namespace

class Session;

struct HttpServer::Impl {
  // Replies made on other threads reach the server's thread through this while it runs.
  struct Channel {
    std::mutex mutex;
    // Null before start() and from stop() on; a reply that finds it null is dropped. The mutex is
    // held from that test until the post, so stop() cannot clear the pointer in between.
    asio::io_context *io = nullptr;
  };

  Impl(Limits l, Handlers h) : limits(l), handlers(std::move(h)) {}

  void accept();
  void admit(tcp::socket socket);
  void shutDown();

  Limits limits;
  Handlers handlers;
  // Declared before the acceptor and the timer that are built on it, so that it is also destroyed
  // after them.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptRetry{io};
  std::thread thread;
  // Shared because a handler may hold its reply function longer than the server lives; the
  // function then still finds a valid mutex and a null `io`.
  std::shared_ptr<Channel> channel = std::make_shared<Channel>();
  // The server's thread only, from here on.
  std::list<std::weak_ptr<Session>> sessions;
  // Sessions whose request is with a handler, kept until the reply comes.
  std::map<Session *, std::shared_ptr<Session>> awaiting;
};

// One connection, used on the server's thread only. Each pending operation holds a shared_ptr to
// it, while the server's list holds a weak one, so a session goes away once nothing is pending.
// Between dispatch() and respond() no operation is pending, and the `awaiting` map keeps it alive
// instead.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(HttpServer::Impl &server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)), timer_(stream_.get_executor()) {}

  void start() { waitForRequest(); }
  bool isClosed() const { return closed_; }
  bool waitingForHeaders() const { return waiting_; }
  Clock::time_point waitingSince() const { return since_; }
  bool vouchedFor() const { return vouched_; }
  Clock::time_point openedAt() const { return opened_; }

  // May be called repeatedly; only the first call acts. Pending operations then complete with an
  // error, and their handlers come back here and let go of the session. The caller must hold a
  // reference, since the entry erased from `awaiting` may be the last other one.
  void close() {
    if (closed_) return;
    closed_ = true;
    server_.awaiting.erase(this);
    waiting_ = false;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
    timer_.cancel();
  }

  void respond(HttpResponse response) {
    // Taken out even when the session has closed meanwhile; the posted reply holds its own
    // reference until this returns.
    server_.awaiting.erase(this);
    if (closed_) return;
    if (response.stream) return startStream(std::move(response));
    write(message(std::move(response), keepAlive_), keepAlive_);
  }

  void wake() {
    // A wake-up during a write is not lost: when the write completes, send() calls pump(), which
    // asks the source again.
    if (!next_ || writing_ || closed_) return;
    timer_.cancel();
    pump();
  }

 private:
  using Message = http::response<http::string_body>;

  static std::shared_ptr<Message> message(HttpResponse response, bool keepAlive) {
    auto out = std::make_shared<Message>(static_cast<http::status>(response.status), 11);
    for (auto &[name, value] : response.headers) out->set(name, value);
    out->body() = std::move(response.body);
    out->keep_alive(keepAlive);
    out->prepare_payload();
    return out;
  }

  void waitForRequest() {
    waiting_ = true;
    since_ = Clock::now();
    // A parser handles a single message, so each request gets a new one. buffer_ is kept, as it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.limits.maxHeaderBytes));
    parser_->body_limit(server_.limits.maxBodyBytes);
    // This one deadline covers both the idle wait between requests and the arrival of the whole
    // header.
    stream_.expires_after(server_.limits.headerTime);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    waiting_ = false;
    if (ec == http::error::header_limit) return refuse(HttpResponse{431, {}, "request header too large\n", {}});
    // Reported already at the header when the announced length is over the limit; a body that
    // grows past it without announcing so is caught in readBody().
    if (ec == http::error::body_limit) return refuse(HttpResponse{413, {}, "request body too large\n", {}});
    if (ec) return close();
    HttpRequest request;
    const auto &header = parser_->get();
    request.method = std::string(header.method_string());
    splitTarget(std::string_view(header.target().data(), header.target().size()), request);
    for (const auto &field : header)
      request.headers.emplace(lowerCase(std::string_view(field.name_string().data(), field.name_string().size())),
                              std::string(field.value()));
    keepAlive_ = header.keep_alive();
    // The parser is done at this point when no body follows the header.
    request.announcesBody = !parser_->is_done();
    // Screening sees the header only, before any body is read or "100 Continue" is sent, so a
    // refused client costs no body. It also comes before vouching: a refused request never marks
    // its connection as vouched for.
    if (std::optional<HttpResponse> early = server_.handlers.screen(request)) return refuse(std::move(*early));
    // Never taken back: one vouched request exempts the connection from the strangers' rule in
    // admit() for as long as it stays open.
    if (server_.handlers.vouches && server_.handlers.vouches(request)) vouched_ = true;
    if (parser_->is_done()) return dispatch(std::move(request));
    stream_.expires_after(server_.limits.bodyTime);
    // A client that sent "Expect: 100-continue" may hold its body back until it sees the interim
    // answer, so that goes out before reading.
    if (lowerCase(request.header("expect")) != "100-continue") return readBody(std::move(request));
    asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this(), request = std::move(request)](beast::error_code ec, size_t) mutable {
                        if (ec) return self->close();
                        self->readBody(std::move(request));
                      });
  }

  // The body's deadline is already set: it covers the whole body, however it trickles in.
  void readBody(HttpRequest request) {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this(), request = std::move(request)](beast::error_code ec, size_t) mutable {
                       if (ec == http::error::body_limit) return self->refuse(HttpResponse{413, {}, "request body too large\n", {}});
                       if (ec) return self->close();
                       request.body = std::move(self->parser_->get().body());
                       self->dispatch(std::move(request));
                     });
  }

  // Hands the request over and returns. The reply function holds the session weakly, so a reply to
  // a session that has gone is simply dropped.
  void dispatch(HttpRequest request) {
    auto self = shared_from_this();
    server_.awaiting[this] = self;
    // The handler may take its time: without this the deadline set for reading would carry over.
    stream_.expires_never();
    std::weak_ptr<Session> weak = self;
    auto channel = server_.channel;
    server_.handlers.handle(std::move(request), [channel, weak](HttpResponse response) {
      std::lock_guard<std::mutex> lock(channel->mutex);
      if (!channel->io) return;
      // Posted even when the handler replies at once on this thread, so respond() never runs
      // inside handle() or under the channel's mutex.
      asio::post(*channel->io, [weak, response = std::move(response)]() mutable {
        if (auto session = weak.lock()) session->respond(std::move(response));
      });
    });
  }

  void write(std::shared_ptr<Message> out, bool keepAlive) {
    stream_.expires_after(server_.limits.writeTime);
    // The lambda holds `out` because the write reads from the message until it completes.
    http::async_write(stream_, *out, [self = shared_from_this(), out, keepAlive](beast::error_code ec, size_t) {
      if (ec || !keepAlive) return self->close();
      self->waitForRequest();
    });
  }

  // Answers and closes without reading the rest of the request.
  void refuse(HttpResponse response) {
    auto out = message(std::move(response), false);
    stream_.expires_after(server_.limits.writeTime);
    http::async_write(stream_, *out, [self = shared_from_this(), out](beast::error_code ec, size_t) {
      if (ec) return self->close();
      beast::error_code ignored;
      // Only the sending side is shut, which tells the client that the answer is complete while
      // its remaining bytes can still be read.
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      // Set once for the whole drain, not for each read, so a client that trickles bytes cannot
      // prolong it.
      self->stream_.expires_after(kDrainTime);
      self->drain();
    });
  }

  void drain() {
    stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->drained_ += n;
      // Reads take at most 4096 bytes, so 64 full ones reach the limit of 262144 exactly and the
      // next one closes.
      if (ec || self->drained_ > kMaxDrainBytes) return self->close();
      self->drain();
    });
  }

  // MARK: Event streams: the body goes on until the client closes; a read that never expects
  // data notices that at once.

  void startStream(HttpResponse response) {
    // A set next_ is what marks the session as a stream; wake() ignores sessions without one.
    next_ = std::move(response.stream);
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       std::string(http::obsolete_reason(static_cast<http::status>(response.status))) + "\r\n";
    for (const auto &[name, value] : response.headers) head += name + ": " + value + "\r\n";
    // No length is announced, so the end of the connection is what ends the body.
    head += "Connection: close\r\n\r\n";
    // Cleared before the watching read starts. A deadline set while a read is pending does not
    // apply to that read, so the one in send() bounds the write and leaves the read waiting.
    stream_.expires_never();
    watchForClose();
    send(std::move(head));
  }

  void watchForClose() {
    stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->watchForClose();
    });
  }

  void send(std::string text) {
    // Kept in a member because the write uses this memory until it completes. Only one write may
    // run at a time, which writing_ ensures.
    out_ = std::move(text);
    writing_ = true;
    lastWrite_ = Clock::now();
    stream_.expires_after(server_.limits.writeTime);
    asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, size_t) {
      // Cleared before pump(), which returns at once while a write is marked as running.
      self->writing_ = false;
      if (ec) return self->close();
      self->pump();
    });
  }

  // Sends what the source has, or else a keep-alive once the stream has been silent long enough,
  // or else sleeps until that moment. Each completed write leads back here, so the source is asked
  // until it returns an empty text.
  void pump() {
    if (closed_ || writing_) return;
    // seen_ is passed by reference and kept between calls, so the source can note in it how far
    // this client has got.
    std::string text = next_(seen_);
    if (text.empty() && Clock::now() - lastWrite_ >= server_.limits.keepAlive) text = ": keep-alive\n\n";
    if (!text.empty()) return send(std::move(text));
    // Counted from the last write, not from now: with a keepAlive of 15 s and a write 10 s ago,
    // the timer fires in 5 s. Setting it also cancels an earlier wait, whose handler then gets an
    // error and does nothing.
    timer_.expires_at(lastWrite_ + server_.limits.keepAlive);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->pump();
    });
  }

  HttpServer::Impl &server_;
  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::array<char, 4096> scratch_{};
  size_t drained_ = 0;
  bool keepAlive_ = false;
  bool closed_ = false;
  bool waiting_ = false;
  Clock::time_point since_{};
  bool vouched_ = false;
  const Clock::time_point opened_ = Clock::now();
  // Event stream state.
  std::function<std::string(uint64_t &)> next_;
  uint64_t seen_ = 0;
  std::string out_;
  bool writing_ = false;
  Clock::time_point lastWrite_{};
};

// Keeps one accept pending at a time and starts the next after each connection. Closing the
// acceptor aborts the pending one, which ends the loop.
void HttpServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      admit(std::move(socket));
      return accept();
    }
    // Out of descriptors, for instance: try again shortly rather than spin.
    acceptRetry.expires_after(std::chrono::milliseconds(100));
    acceptRetry.async_wait([this](beast::error_code waitError) {
      if (!waitError) accept();
    });
  });
}

// Makes room before taking a connection in. One pass drops the entries of finished sessions,
// counts the open ones and picks the two candidates for closing: the oldest connection not vouched
// for, and the one waiting longest for a header.
void HttpServer::Impl::admit(tcp::socket socket) {
  size_t open = 0;
  std::shared_ptr<Session> oldestStranger, longestWaiting;
  for (auto it = sessions.begin(); it != sessions.end();) {
    std::shared_ptr<Session> session = it->lock();
    if (!session || session->isClosed()) {
      it = sessions.erase(it);
      continue;
    }
    ++open;
    // A stranger may be holding its place any way it likes (a body it never sends, a refusal it
    // never reads), so it gives way whatever it is doing.
    if (!session->vouchedFor() && (!oldestStranger || session->openedAt() < oldestStranger->openedAt()))
      oldestStranger = session;
    if (session->waitingForHeaders() && (!longestWaiting || session->waitingSince() < longestWaiting->waitingSince()))
      longestWaiting = session;
    ++it;
  }
  if (open >= limits.maxConnections) {
    // A vouched session gives way only when there is no stranger, and only while it waits for a
    // request. When all are vouched for and busy, the new connection is closed instead.
    std::shared_ptr<Session> givesWay = oldestStranger ? oldestStranger : longestWaiting;
    if (!givesWay) {
      beast::error_code ignored;
      socket.close(ignored);
      return;
    }
    givesWay->close();
  }
  auto session = std::make_shared<Session>(*this, std::move(socket));
  sessions.push_back(session);
  session->start();
}

// Runs on the server's thread, posted by stop(). Stopping the context makes run() return without
// waiting for the handlers still queued, so stop() can join the thread.
void HttpServer::Impl::shutDown() {
  beast::error_code ignored;
  acceptor.close(ignored);
  acceptRetry.cancel();
  for (auto &weak : sessions)
    if (auto session = weak.lock()) session->close();
  sessions.clear();
  awaiting.clear();
  io.stop();
}

HttpServer::HttpServer(Limits limits, Handlers handlers) : impl_(std::make_unique<Impl>(limits, std::move(handlers))) {}

HttpServer::~HttpServer() { stop(); }

// Returns the port in use, or -1 with errno. With port 0 the system picks a free one, which is why
// the result is read back from the socket.
int HttpServer::bind(int port) {
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  impl_->acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted host take its port back while old connections linger in TIME_WAIT; a port
  // another program listens on stays refused.
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(endpoint, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    errno = ec.value();
    return -1;
  }
  return impl_->acceptor.local_endpoint().port();
}

// The channel opens before the first accept, so no early reply is dropped. That accept is begun
// here while the server's thread does not exist yet, so the two cannot collide.
void HttpServer::start() {
  {
    std::lock_guard<std::mutex> lock(impl_->channel->mutex);
    impl_->channel->io = &impl_->io;
  }
  impl_->accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

void HttpServer::stop() {
  // A second call, or one without start(), does nothing. It must not come from the server's own
  // thread, which cannot join itself.
  if (!impl_->thread.joinable()) return;
  {
    // Released before the join: a handler replying on the server's thread may be waiting for this
    // mutex and would otherwise never finish.
    std::lock_guard<std::mutex> lock(impl_->channel->mutex);
    impl_->channel->io = nullptr;
  }
  asio::post(impl_->io, [this] { impl_->shutDown(); });
  impl_->thread.join();
}

// Callable from other threads; the sessions are walked on the server's thread. Sessions that are
// not streams ignore the call, and after stop() it does nothing.
void HttpServer::wakeStreams() {
  std::lock_guard<std::mutex> lock(impl_->channel->mutex);
  if (!impl_->channel->io) return;
  asio::post(*impl_->channel->io, [this] {
    for (auto &weak : impl_->sessions)
      if (auto session = weak.lock()) session->wake();
  });
}

}  // namespace settings
