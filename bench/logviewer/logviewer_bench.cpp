// What one refresh of the log viewer costs. "changed" is the whole refresh of a log whose length
// changed: read the last window, decode it, style every line and put it into the view; a 2 MiB
// log and a 50 KiB one should cost the same, as only the 50000-byte window is touched.
// "unchanged" is a refresh of a log whose size did not change since the previous one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "MCLogViewController.h"
#include "log_window.h"

namespace fs = std::filesystem;

namespace {

// Daemon-like lines: a third of them carry each colour tag; Chinese text as in the real log.
std::string makeLog(size_t bytes) {
  static const char *const kLines[] = {
      "[12-16 10:00:%02d] [守护] 检测到进程 SpringBoard (pid %d)，已应用配置\n",
      "[12-16 10:00:%02d] [配置] 读取配置完成，共 %d 个目标\n",
      "[12-16 10:00:%02d] [内存] memorystatus_control 设置优先级 pid=%d 结果 0\n",
  };
  std::string log;
  char line[256];
  for (int i = 0; log.size() < bytes; ++i) {
    std::snprintf(line, sizeof line, kLines[i % 3], i % 60, 1000 + i);
    log += line;
  }
  log.resize(bytes);
  log.back() = '\n';
  return log;
}

std::string writeLog(size_t bytes) {
  const std::string path = (fs::temp_directory_path() / ("logviewer_bench_" + std::to_string(getpid()) + "_" +
                                                          std::to_string(bytes) + ".log"))
                               .string();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << makeLog(bytes);
  return path;
}

void RefreshChangedLog(benchmark::State &state) {
  const std::string path = writeLog(static_cast<size_t>(state.range(0)));
  auto viewer = std::make_shared<MCLogViewController>();
  viewer->loadViewIfNeeded();
  size_t shown = 0;
  for (auto _ : state) {
    // A reader that has not seen the file: as after any change of its size.
    vantrell::logview::LogWindowReader reader(path);
    std::optional<std::string> text = reader.readIfChanged();
    viewer->textView()->setAttributedText(viewer->attributedStringForLog(*text));
    shown = text->size();
  }
  state.counters["shown_bytes"] = static_cast<double>(shown);
  fs::remove(path);
}

void ReadWindowOnly(benchmark::State &state) {
  const std::string path = writeLog(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    vantrell::logview::LogWindowReader reader(path);
    benchmark::DoNotOptimize(reader.readIfChanged());
  }
  fs::remove(path);
}

void RefreshUnchangedLog(benchmark::State &state) {
  const std::string path = writeLog(static_cast<size_t>(state.range(0)));
  vantrell::logview::LogWindowReader reader(path);
  reader.readIfChanged();
  for (auto _ : state) benchmark::DoNotOptimize(reader.readIfChanged());
  fs::remove(path);
}

constexpr int64_t k50KiB = 50 * 1024;
constexpr int64_t k2MiB = 2 * 1024 * 1024;

BENCHMARK(RefreshChangedLog)->Arg(k50KiB)->Arg(k2MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadWindowOnly)->Arg(k50KiB)->Arg(k2MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(RefreshUnchangedLog)->Arg(k50KiB)->Arg(k2MiB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
