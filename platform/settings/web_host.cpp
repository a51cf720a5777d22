#include "web_host.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "embedded_assets.h"
#include "message_catalogue.h"
#include "unique_fd.h"

namespace settings {

namespace {

constexpr size_t kMaxDownloadBytes = 16 * 1024 * 1024;
constexpr std::string_view kImagePrefix = "/image/";
constexpr std::string_view kDownloadPrefix = "/download/";
// Open to all: the host proves itself here before the page sends anything (host_proof.h).
constexpr std::string_view kGreetingPath = "/hello";
// Open to all as well: the page's own texts, in the language its request prefers, which the page
// needs before it meets the host (and the host's proof) at all.
constexpr std::string_view kTextsPath = "/texts";

HttpResponse withCommonHeaders(HttpResponse response) {
  response.headers.insert(response.headers.end(), {
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
      // Images and downloads are fetched by the page's script (with the token) and shown from
      // blobs.
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' blob:; style-src 'self'; script-src 'self'; connect-src 'self'; "
       "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
  });
  return response;
}

HttpResponse text(int status, std::string body) {
  return withCommonHeaders(HttpResponse{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body), {}});
}

HttpResponse bytes(std::string body, const std::string &contentType) {
  return withCommonHeaders(HttpResponse{200, {{"Content-Type", contentType}}, std::move(body), {}});
}

const EmbeddedAsset *assetAt(const std::string &path) {
  const std::string wanted = path == "/" ? "/index.html" : path;
  for (const auto &asset : embeddedAssets())
    if (asset.path == wanted) return &asset;
  return nullptr;
}

// A regular file of at most kMaxDownloadBytes, opened without following a link.
bool readSmallFile(const std::string &path, std::string &out) {
  const linux_util::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat info {};
  bool ok = fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= kMaxDownloadBytes;
  if (ok) {
    out.assign(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (ok && done < out.size()) {
      const ssize_t n = read(fd.get(), out.data() + done, out.size() - done);
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
  }
  return ok;
}

// A file name safe inside a quoted Content-Disposition value.
std::string attachmentName(const std::string &path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  std::string out;
  for (unsigned char c : name) out += (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
  return out.empty() ? "download" : out;
}

// The page's texts for `language`: its tag (for <html lang> and the page's later requests) and
// the catalogue, by the page's Chinese texts.
HttpResponse pageTexts(PageLanguage language) {
  nlohmann::json texts = nlohmann::json::object();
  if (language == PageLanguage::English)
    for (const auto &[id, translation] : englishCatalogue().entries()) texts[id] = translation;
  const std::string body = nlohmann::json{{"lang", pageLanguageTag(language)}, {"texts", texts}}.dump();
  HttpResponse response = withCommonHeaders(HttpResponse{200, {{"Content-Type", "application/json"}}, body, {}});
  response.headers.emplace_back("Vary", "Accept-Language");
  return response;
}

}  // namespace

WebHost::WebHost(Handlers handlers, std::string token)
    : handlers_(std::move(handlers)),
      token_(std::move(token)),
      server_(std::make_unique<HttpServer>(
          HttpServer::Limits{.maxBodyBytes = kMaxBodyBytes},
          HttpServer::Handlers{[this](const HttpRequest &request) { return screen(request); },
                               [this](HttpRequest request, HttpServer::Reply reply) { handle(std::move(request), std::move(reply)); },
                               [this](const HttpRequest &request) { return guard_->tokenPresented(request.header("authorization")); }})) {}

WebHost::~WebHost() { stop(); }

int WebHost::bind(int port) {
  // A number of its own for this run, so that a session key of an earlier run opens nothing.
  const std::optional<std::string> run = makeAccessToken();
  if (!run) return -1;
  const int bound = server_->bind(port);
  if (bound > 0) guard_ = std::make_unique<AccessGuard>(token_, bound, *run);
  return bound;
}

void WebHost::start() { server_->start(); }

void WebHost::stop() { server_->stop(); }

void WebHost::publish(std::string json, std::string englishJson, std::map<std::string, ui::ImagePtr> images,
                      std::map<std::string, std::string> downloads) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    images_ = std::move(images);
    downloads_ = std::move(downloads);
    if (json == json_ && englishJson == englishJson_) return;
    json_ = std::move(json);
    englishJson_ = std::move(englishJson);
    ++version_;
  }
  server_->wakeStreams();
}

uint64_t WebHost::frameVersion() {
  std::lock_guard<std::mutex> lock(mutex_);
  return version_;
}

std::optional<HttpResponse> WebHost::screen(const HttpRequest &request) const {
  const std::string host = request.header("host");
  if (!guard_->hostAllowed(host)) return text(403, "forbidden\n");
  const bool reads = request.method == "GET";
  if (!reads && request.method != "POST") {
    HttpResponse refused = text(405, "method not allowed\n");
    refused.headers.emplace_back("Allow", "GET, POST");
    return refused;
  }
  // Nothing the host serves takes a body: a read that announces one is answered at once rather
  // than left waiting for bytes that may never come.
  if (reads && request.announcesBody) return text(400, "a GET request has no body\n");
  if (reads && (assetAt(request.path) || request.path == kGreetingPath || request.path == kTextsPath)) return std::nullopt;
  if (!guard_->tokenPresented(request.header("authorization"))) return text(403, "forbidden\n");
  if (!reads && !AccessGuard::fromOwnOrigin(host, request.header("origin"), request.header("sec-fetch-site")))
    return text(403, "forbidden\n");
  return std::nullopt;
}

HttpResponse WebHost::eventStream(PageLanguage language) {
  HttpResponse response = withCommonHeaders(HttpResponse{200, {{"Content-Type", "text/event-stream"}}, "", {}});
  response.stream = [this, language](uint64_t &seen) -> std::string {
    std::lock_guard<std::mutex> lock(mutex_);
    if (version_ == seen) return "";
    seen = version_;
    return "id: " + std::to_string(version_) + "\ndata: " + (language == PageLanguage::English ? englishJson_ : json_) + "\n\n";
  };
  return response;
}

// The answer to an event: the number of the frame that shows its outcome.
WebHost::Done WebHost::doneReplying(HttpServer::Reply reply) {
  return [this, reply = std::move(reply)](bool applied) {
    const std::string body = nlohmann::json{{"frame", frameVersion()}}.dump();
    reply(withCommonHeaders(HttpResponse{applied ? 200 : 409, {{"Content-Type", "application/json"}}, body, {}}));
  };
}

void WebHost::handle(HttpRequest request, HttpServer::Reply reply) {
  const std::string &path = request.path;
  if (request.method == "GET") {
    if (const EmbeddedAsset *asset = assetAt(path)) return reply(bytes(std::string(asset->bytes), std::string(asset->contentType)));
    if (path == kGreetingPath) {
      const std::string nonce = request.param("nonce");
      if (!isAccessToken(nonce)) return reply(text(400, "a nonce of 64 hex digits\n"));
      const std::string body = nlohmann::json{{"run", guard_->run()}, {"proof", guard_->proof(nonce)}}.dump();
      return reply(withCommonHeaders(HttpResponse{200, {{"Content-Type", "application/json"}}, body, {}}));
    }
    if (path == kTextsPath) return reply(pageTexts(pageLanguageFromAcceptLanguage(request.header("accept-language"))));
    // In the language the page chose at its load, which it sends as its Accept-Language.
    if (path == "/events") return reply(eventStream(pageLanguageFromAcceptLanguage(request.header("accept-language"))));
    if (path.rfind(kImagePrefix, 0) == 0) {
      ui::ImagePtr image;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = images_.find(path.substr(kImagePrefix.size()));
        if (it != images_.end()) image = it->second;
      }
      return reply(image ? bytes(image->bytes(), image->mimeType()) : text(404, "not found\n"));
    }
    if (path.rfind(kDownloadPrefix, 0) == 0) {
      std::string file;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = downloads_.find(path.substr(kDownloadPrefix.size()));
        if (it != downloads_.end()) file = it->second;
      }
      std::string content;
      if (file.empty() || !readSmallFile(file, content)) return reply(text(404, "not found\n"));
      HttpResponse response = bytes(std::move(content), "application/octet-stream");
      response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + attachmentName(file) + "\"");
      return reply(std::move(response));
    }
    return reply(text(404, "not found\n"));
  }
  if (path == "/event") {
    if (request.header("content-type").rfind("application/json", 0) != 0) return reply(text(415, "JSON only\n"));
    auto parsed = nlohmann::json::parse(request.body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return reply(text(400, "not a JSON object\n"));
    return handlers_.event(std::move(request.body), doneReplying(std::move(reply)));
  }
  if (path == "/upload") {
    if (request.body.size() > ui::DocumentPickerViewController::kMaxHandedBytes) return reply(text(413, "file too large\n"));
    const std::string picker = request.param("picker");
    if (picker.empty()) return reply(text(400, "no picker\n"));
    return handlers_.upload(picker, request.param("name"), std::move(request.body), doneReplying(std::move(reply)));
  }
  reply(text(404, "not found\n"));
}

}  // namespace settings
