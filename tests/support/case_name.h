// Names for the cases of a parameterised table: a case's title in words ("kernel ending at 21")
// becomes the test name's last part (kernel_ending_at_21).
#pragma once

#include <cctype>
#include <string>

namespace test_support {

inline std::string caseName(const std::string &title) {
  std::string name;
  for (const unsigned char c : title) {
    if (std::isalnum(c)) {
      name += static_cast<char>(c);
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// For INSTANTIATE_TEST_SUITE_P over cases with a `title`.
struct ByTitle {
  template <typename Info>
  std::string operator()(const Info &info) const {
    return caseName(info.param.title);
  }
};

}  // namespace test_support
