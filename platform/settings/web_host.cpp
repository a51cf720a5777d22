#include "web_host.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <sstream>

#include "embedded_assets.h"

namespace settings {

namespace {

// How often an idle event stream sends a comment, so that a closed page frees its thread.
constexpr auto kKeepAlive = std::chrono::seconds(10);
constexpr size_t kMaxDownloadBytes = 16 * 1024 * 1024;

void setCommonHeaders(httplib::Response &res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Content-Security-Policy",
                 "default-src 'self'; img-src 'self'; style-src 'self'; script-src 'self'; connect-src 'self'; "
                 "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
}

bool readSmallFile(const std::string &path, std::string &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<size_t>(size) > kMaxDownloadBytes) return false;
  in.seekg(0);
  out.assign(static_cast<size_t>(size), '\0');
  return static_cast<bool>(in.read(out.data(), size));
}

// A file name safe inside a quoted Content-Disposition value.
std::string attachmentName(const std::string &path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  std::string out;
  for (unsigned char c : name) out += (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
  return out.empty() ? "download" : out;
}

}  // namespace

WebHost::WebHost(Handlers handlers) : handlers_(std::move(handlers)), server_(std::make_unique<httplib::Server>()) {}

WebHost::~WebHost() { stop(); }

int WebHost::bind(int port) {
  auto token = makeAccessToken();
  if (!token) return -1;
  server_->set_payload_max_length(kMaxBodyBytes);
  server_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  const int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return -1;
  guard_ = std::make_unique<AccessGuard>(*token, bound);
  installRoutes();
  return bound;
}

void WebHost::start() {
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void WebHost::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

void WebHost::publish(std::string json, std::map<std::string, ui::ImagePtr> images, std::map<std::string, std::string> downloads) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    images_ = std::move(images);
    downloads_ = std::move(downloads);
    if (json == json_) return;
    json_ = std::move(json);
    ++version_;
  }
  changed_.notify_all();
}

void WebHost::installRoutes() {
  using httplib::Request;
  using httplib::Response;
  using httplib::Server;

  server_->set_pre_routing_handler([this](const Request &req, Response &res) {
    setCommonHeaders(res);
    const std::optional<std::string> queryToken =
        req.has_param("token") ? std::optional<std::string>(req.get_param_value("token")) : std::nullopt;
    if (!guard_->hostAllowed(req.get_header_value("Host")) ||
        !guard_->tokenPresented(queryToken, req.get_header_value("Cookie"))) {
      res.status = 403;
      res.set_content("forbidden\n", "text/plain; charset=utf-8");
      return Server::HandlerResponse::Handled;
    }
    if (queryToken) {
      // Keep the token in a cookie the page's scripts cannot read, and take it out of the address.
      res.set_header("Set-Cookie", guard_->cookie());
      if (req.method == "GET" && req.path == "/") {
        res.status = 303;
        res.set_header("Location", "/");
        return Server::HandlerResponse::Handled;
      }
    }
    return Server::HandlerResponse::Unhandled;
  });

  for (const auto &asset : embeddedAssets()) {
    const std::string path = asset.path == "/index.html" ? "/" : std::string(asset.path);
    server_->Get(path, [asset](const Request &, Response &res) {
      res.set_content(std::string(asset.bytes), std::string(asset.contentType).c_str());
    });
  }

  server_->Get("/events", [this](const Request &, Response &res) {
    res.set_header("Cache-Control", "no-store");
    auto lastSent = std::make_shared<uint64_t>(0);
    res.set_chunked_content_provider("text/event-stream", [this, lastSent](size_t, httplib::DataSink &sink) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, kKeepAlive, [&] { return stopping_ || version_ != *lastSent; });
      if (stopping_) return false;
      std::string message;
      if (version_ != *lastSent) {
        *lastSent = version_;
        message = "data: " + json_ + "\n\n";
      } else {
        message = ": keep-alive\n\n";
      }
      lock.unlock();
      return sink.write(message.data(), message.size());
    });
  });

  server_->Post("/event", [this](const Request &req, Response &res) {
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
      res.status = 415;
      return;
    }
    auto parsed = nlohmann::json::parse(req.body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      res.status = 400;
      return;
    }
    handlers_.event(req.body);
    res.status = 204;
  });

  server_->Post("/upload", [this](const Request &req, Response &res) {
    const std::string picker = req.get_param_value("picker");
    uint64_t pickerId = 0;
    try {
      pickerId = picker.empty() ? 0 : std::stoull(picker);
    } catch (...) {
      pickerId = 0;
    }
    if (pickerId == 0 || req.body.size() > ui::DocumentPickerViewController::kMaxHandedBytes) {
      res.status = req.body.size() > ui::DocumentPickerViewController::kMaxHandedBytes ? 413 : 400;
      return;
    }
    handlers_.upload(pickerId, req.get_param_value("name"), req.body);
    res.status = 204;
  });

  server_->Get(R"(/image/([0-9a-f]{16}-[0-9]+))", [this](const Request &req, Response &res) {
    ui::ImagePtr image;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = images_.find(req.matches[1]);
      if (it != images_.end()) image = it->second;
    }
    if (!image) {
      res.status = 404;
      return;
    }
    res.set_content(image->bytes(), image->mimeType().c_str());
  });

  server_->Get(R"(/download/([0-9]+-[0-9]+))", [this](const Request &req, Response &res) {
    std::string path;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = downloads_.find(req.matches[1]);
      if (it != downloads_.end()) path = it->second;
    }
    std::string bytes;
    if (path.empty() || !readSmallFile(path, bytes)) {
      res.status = 404;
      return;
    }
    res.set_header("Content-Disposition", "attachment; filename=\"" + attachmentName(path) + "\"");
    res.set_content(bytes, "application/octet-stream");
  });
}

}  // namespace settings
