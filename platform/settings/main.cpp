// vantrell-settings: shows the registered preference panes as a web page on 127.0.0.1.
//
//   vantrell-settings [--port N]      (N = 0: any free port; without --port, the port of the
//                                      last run when it is free, else any)
//
// The first line of standard output is the page's address with its access token in the
// fragment, which the browser never sends. The main thread runs the run loop that owns every
// controller; the server's thread only hands events to it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "application_workspace.h"
#include "dispatch.h"
#include "host_session.h"
#include "jbroot_path.h"
#include "page_events.h"
#include "pane_loader.h"
#include "screen_renderer.h"
#include "ui.h"
#include "web_host.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

void printUsage(std::FILE *to, const char *program) { std::fprintf(to, "usage: %s [--port N] | --help | --version\n", program); }

enum class Command { Serve, Help, Version, Refused };

// `port` stays nullopt without --port. A refusal is explained on standard error.
Command parseArguments(int argc, char **argv, std::optional<int> &port) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Command::Help;
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return Command::Version;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") != 0 || port) {
      std::fprintf(stderr, "vantrell-settings: unexpected argument '%s'\n", argv[i]);
      return Command::Refused;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "vantrell-settings: --port needs a port number\n");
      return Command::Refused;
    }
    const char *text = argv[++i];
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno == 0 && (end == text || *end != '\0')) errno = EINVAL;
    if (errno == 0 && (value < 0 || value > 65535)) errno = ERANGE;
    if (errno != 0) {
      std::fprintf(stderr, "vantrell-settings: bad port number '%s': %s\n", text, std::strerror(errno));
      return Command::Refused;
    }
    port = static_cast<int>(value);
  }
  return Command::Serve;
}

}  // namespace

int main(int argc, char **argv) {
  std::optional<int> requestedPort;
  switch (parseArguments(argc, argv, requestedPort)) {
    case Command::Help:
      printUsage(stdout, argv[0]);
      std::printf("Shows the registered preference panes as a web page on 127.0.0.1 and prints its address.\n");
      return 0;
    case Command::Version:
      std::printf("vantrell-settings %s\n", VANTRELL_VERSION);
      return 0;
    case Command::Refused:
      printUsage(stderr, argv[0]);
      return 2;
    case Command::Serve:
      break;
  }
  std::signal(SIGPIPE, SIG_IGN);

  const std::string jbroot = jbrootFolderPath();
  std::vector<std::string> problems;
  std::vector<settings::LoadedPane> panes = settings::loadRegisteredPanes(jbroot, problems);
  for (const auto &p : problems) std::fprintf(stderr, "vantrell-settings: %s\n", p.c_str());
  if (panes.empty()) {
    std::fprintf(stderr, "vantrell-settings: no preference pane could be loaded\n");
    return 1;
  }

  // A restart keeps the token (an open page reconnects) and, unless told otherwise, the port.
  const std::optional<settings::HostSession> previous = settings::loadHostSession(jbroot);
  std::optional<std::string> token = previous ? std::optional<std::string>(previous->token) : settings::makeAccessToken();
  if (!token) {
    std::fprintf(stderr, "vantrell-settings: no random token: %s\n", std::strerror(errno));
    return 1;
  }

  // App icons for rows named by a bundle identifier.
  ui::Image::setApplicationIconProvider([](const std::string &bundleIdentifier, int, double) -> ui::ImagePtr {
    auto png = apps::applicationIconPNG(bundleIdentifier);
    return png ? ui::Image::imageWithData(std::move(*png)) : nullptr;
  });

  settings::ScreenRenderer renderer;
  double tableWidth = 390;
  auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
  ui::Application::sharedApplication().setKeyWindow(window);

  // Each event runs on the main queue; its answer waits behind the render it caused, so that
  // the page learns which frame shows the outcome.
  auto answerAfterRender = [](settings::WebHost::Done done, bool applied) {
    dispatch::async(dispatch::main_queue(), [done = std::move(done), applied] { done(applied); });
  };
  settings::WebHost host(
      settings::WebHost::Handlers{
          [&](std::string eventJson, settings::WebHost::Done done) {
            dispatch::async(dispatch::main_queue(), [&, eventJson = std::move(eventJson), done = std::move(done)]() mutable {
              const bool applied = settings::applyPageEvent(nlohmann::json::parse(eventJson, nullptr, false), renderer, tableWidth);
              answerAfterRender(std::move(done), applied);
            });
          },
          [&](std::string picker, std::string fileName, std::string bytes, settings::WebHost::Done done) {
            dispatch::async(dispatch::main_queue(), [&, picker = std::move(picker), fileName = std::move(fileName),
                                                     bytes = std::move(bytes), done = std::move(done)]() mutable {
              answerAfterRender(std::move(done), settings::applyUpload(picker, fileName, bytes, renderer));
            });
          },
      },
      *token);
  int port = -1;
  if (!requestedPort && previous) port = host.bind(previous->port);
  if (port < 0) port = host.bind(requestedPort.value_or(0));
  if (port < 0) {
    std::fprintf(stderr, "vantrell-settings: cannot listen on 127.0.0.1:%d: %s\n", requestedPort.value_or(0), std::strerror(errno));
    return 1;
  }
  if (!settings::saveHostSession(jbroot, settings::HostSession{*token, port}))
    std::fprintf(stderr, "vantrell-settings: the token is not kept for a restart: %s\n", std::strerror(errno));

  auto render = [&] {
    ui::displayWillRender();
    settings::ScreenRenderer::Frame frame = renderer.render(*window, tableWidth);
    ui::displayDidRender();
    host.publish(std::move(frame.json), std::move(frame.englishJson), std::move(frame.images), std::move(frame.downloads));
  };
  ui::setDisplayObserver([&] { dispatch::async(dispatch::main_queue(), render); });

  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  auto stopCheck = dispatch::source_timer_create(dispatch::main_queue());
  dispatch::source_set_timer(stopCheck, std::chrono::milliseconds(200), std::chrono::milliseconds(200),
                             std::chrono::milliseconds(50));
  dispatch::source_set_event_handler(stopCheck, [] {
    if (stopRequested) dispatch::RunLoop::stop();
  });
  dispatch::resume(stopCheck);

  dispatch::async(dispatch::main_queue(), [&] {
    window->setRootViewController(ui::NavigationController::withRoot(panes.front().controller));
    render();
  });

  host.start();
  std::printf("http://127.0.0.1:%d/#token=%s\n", port, token->c_str());
  std::fflush(stdout);

  dispatch::RunLoop::run();

  dispatch::source_cancel(stopCheck);
  host.stop();
  ui::removeTemporaryDirectory();
  return 0;
}
