// What another local user can put where a reader expects a file: a FIFO (an open would block), a
// link to /dev/zero (a read never ends), a 50 MB file (sparse, so nothing is written for the rest),
// a directory, a link that leads nowhere. Suites plant one of them and check the reader shrugs.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace test_support {

enum class Planted { Fifo, DeviceLink, HugeFile, Directory, DanglingLink };

struct PlantedCase {
  const char *label;
  Planted kind;
};

inline constexpr PlantedCase kFifo{"fifo", Planted::Fifo};
inline constexpr PlantedCase kDeviceLink{"device_link", Planted::DeviceLink};
inline constexpr PlantedCase kHugeFile{"huge_file", Planted::HugeFile};
inline constexpr PlantedCase kDirectory{"directory", Planted::Directory};
inline constexpr PlantedCase kDanglingLink{"dangling_link", Planted::DanglingLink};

// `start`: the huge file's first bytes, so that it looks like what the reader expects.
inline void plant(Planted kind, const std::filesystem::path &path, const std::string &start = "") {
  std::filesystem::create_directories(path.parent_path());
  switch (kind) {
    case Planted::Fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      break;
    case Planted::DeviceLink:
      std::filesystem::create_symlink("/dev/zero", path);
      break;
    case Planted::HugeFile:
      std::ofstream(path, std::ios::binary) << start;
      ASSERT_EQ(truncate(path.c_str(), 50 * 1024 * 1024), 0);
      break;
    case Planted::Directory:
      std::filesystem::create_directory(path);
      break;
    case Planted::DanglingLink:
      std::filesystem::create_symlink("/nonexistent/vantrell", path);
      break;
  }
}

inline std::string plantedLabel(const testing::TestParamInfo<PlantedCase> &info) { return info.param.label; }

}  // namespace test_support
