// vantrell-settings: shows the registered preference panes as a web page on 127.0.0.1.
//
//   vantrell-settings [--port N]      (N = 0, the default: any free port)
//
// The first line of standard output is the page's address with its access token. The main thread
// runs the run loop that owns every controller; HTTP threads only hand events to it.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "application_workspace.h"
#include "dispatch.h"
#include "jbroot_path.h"
#include "page_events.h"
#include "pane_loader.h"
#include "screen_renderer.h"
#include "ui.h"
#include "web_host.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

bool parsePort(int argc, char **argv, int &port) {
  port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      char *end = nullptr;
      long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 0 || value > 65535) return false;
      port = static_cast<int>(value);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  int requestedPort = 0;
  if (!parsePort(argc, argv, requestedPort)) {
    std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);

  const std::string jbroot = jbrootPath(std::string("/")).value_or("/var/jb/");
  std::vector<std::string> problems;
  std::vector<settings::LoadedPane> panes = settings::loadRegisteredPanes(jbroot, problems);
  for (const auto &p : problems) std::fprintf(stderr, "vantrell-settings: %s\n", p.c_str());
  if (panes.empty()) {
    std::fprintf(stderr, "vantrell-settings: no preference pane could be loaded\n");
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

  settings::WebHost host(settings::WebHost::Handlers{
      [&](std::string eventJson) {
        dispatch::async(dispatch::main_queue(), [&, eventJson = std::move(eventJson)] {
          settings::applyPageEvent(nlohmann::json::parse(eventJson, nullptr, false), renderer, tableWidth);
        });
      },
      [&](uint64_t pickerId, std::string fileName, std::string bytes) {
        dispatch::async(dispatch::main_queue(), [&, pickerId, fileName = std::move(fileName), bytes = std::move(bytes)] {
          settings::applyUpload(pickerId, fileName, bytes, renderer);
        });
      },
  });
  const int port = host.bind(requestedPort);
  if (port < 0) {
    std::fprintf(stderr, "vantrell-settings: cannot listen on 127.0.0.1:%d\n", requestedPort);
    return 1;
  }

  auto render = [&] {
    ui::displayWillRender();
    settings::ScreenRenderer::Frame frame = renderer.render(*window, tableWidth);
    ui::displayDidRender();
    host.publish(std::move(frame.json), std::move(frame.images), std::move(frame.downloads));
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
  std::printf("http://127.0.0.1:%d/?token=%s\n", port, host.guard().token().c_str());
  std::fflush(stdout);

  dispatch::RunLoop::run();

  dispatch::source_cancel(stopCheck);
  host.stop();
  return 0;
}
