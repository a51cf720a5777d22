// The page's files, compiled into the program: the only files the host serves.
#pragma once

#include <string_view>
#include <vector>

namespace settings {

struct EmbeddedAsset {
  std::string_view path;  // "/app.js"
  std::string_view contentType;
  std::string_view bytes;
};

const std::vector<EmbeddedAsset> &embeddedAssets();

}  // namespace settings
