// A private folder under /tmp for one test, removed with everything in it afterwards.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/vantrell-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a string literal.
    path_ = mkdtemp(pattern);
    // Resolving links here makes path() comparable with resolved paths even where /tmp is itself a
    // link.
    path_ = std::filesystem::canonical(path_).string();
  }
  ~TempFolder() {
    // With an error code, a failed removal is not thrown as a filesystem error, which would end
    // the program if it left a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeText(const std::string &path, const std::string &text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline mode_t fileMode(const std::string &path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}
