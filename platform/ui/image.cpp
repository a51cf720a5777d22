/*
 * Recognises PNG and JPEG data from its header bytes, without decoding it, and wraps it in images
 * measured in points. A file is read under a size cap, passed to imageWithData and measured by
 * sniff before an Image is built. Bundle turns resource names into paths and feeds them into the
 * same route. App icons instead come from one process-wide provider function, which must be
 * installed before a lookup can return anything.
 */
#include "image.h"

#include <sys/stat.h>

#include <cstdio>

#include "plist_file.h"
#include "regular_file.h"

namespace ui {

namespace {

// Does no bounds check, so the caller must ensure that at + bytes lies within b. The bytes 0x01
// 0x02 give 258.
uint32_t bigEndian(const std::string &b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The pixel size of PNG or JPEG bytes and their type; false for anything else.
bool sniff(const std::string &b, std::string &mime, Size &pixels) {
  static const std::string pngSignature("\x89PNG\r\n\x1a\n", 8);
  // 24 bytes is just enough for the width at offset 16 and the height at offset 20.
  if (b.size() >= 24 && b.compare(0, 8, pngSignature) == 0 && b.compare(12, 4, "IHDR") == 0) {
    mime = "image/png";
    pixels = Size{static_cast<double>(bigEndian(b, 16, 4)), static_cast<double>(bigEndian(b, 20, 4))};
    return true;
  }
  if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xff && static_cast<unsigned char>(b[1]) == 0xd8) {
    // Walk the markers to the first start-of-frame, which holds the size.
    size_t i = 2;
    // The furthest byte read below is i + 8, which this bound covers.
    while (i + 9 < b.size()) {
      if (static_cast<unsigned char>(b[i]) != 0xff) return false;
      unsigned marker = static_cast<unsigned char>(b[i + 1]);
      size_t length = bigEndian(b, i + 2, 2);
      if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
        mime = "image/jpeg";
        // The frame header stores height before width, hence the swapped offsets.
        pixels = Size{static_cast<double>(bigEndian(b, i + 7, 2)), static_cast<double>(bigEndian(b, i + 5, 2))};
        return true;
      }
      // The length counts its own two bytes but not the marker: a segment at 2 with length 16 puts
      // the next at 20. Even length 0 advances i, so the loop ends.
      i += 2 + length;
    }
  }
  return false;
}

// The multiplication wraps modulo 2^64. The result is 16 hex digits, a dash and the byte count, so
// three bytes of input end in "-3".
std::string digest(const std::string &bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return std::string(out) + "-" + std::to_string(bytes.size());
}

Image::IconProvider &iconProvider() {
  static Image::IconProvider provider;
  return provider;
}

}  // namespace

// A scale of zero or less becomes 1, which keeps the divisions valid. 120 x 120 pixels at scale 2
// give 60 x 60 points.
Image::Image(std::string bytes, std::string mimeType, Size pixelSize, double scale)
    : bytes_(std::move(bytes)), mimeType_(std::move(mimeType)), scale_(scale > 0 ? scale : 1) {
  size_ = Size{pixelSize.width / scale_, pixelSize.height / scale_};
  contentId_ = digest(bytes_);
}

ImagePtr Image::imageWithData(std::string bytes, double scale) {
  if (bytes.size() > kMaxBytes) return nullptr;
  std::string mime;
  Size pixels;
  if (!sniff(bytes, mime, pixels)) return nullptr;
  return std::make_shared<Image>(std::move(bytes), std::move(mime), pixels, scale);
}

ImagePtr Image::imageWithContentsOfFile(const std::string &path) {
  std::string bytes;
  if (!vantrell::readRegularFile(path, kMaxBytes, bytes)) return nullptr;
  double scale = path.find("@3x.") != std::string::npos ? 3 : path.find("@2x.") != std::string::npos ? 2 : 1;
  return imageWithData(std::move(bytes), scale);
}

// The constructor divides by scale again, so 29 x 29 points at scale 2 pass through as 58 x 58
// pixels. The content id is unchanged because the bytes are.
ImagePtr Image::redrawnInSize(Size size, bool /*opaque*/, double scale) const {
  auto image = std::make_shared<Image>(bytes_, mimeType_, Size{size.width * scale, size.height * scale}, scale);
  return image;
}

void Image::setApplicationIconProvider(IconProvider provider) { iconProvider() = std::move(provider); }

bool Image::respondsToApplicationIconLookup() { return static_cast<bool>(iconProvider()); }

ImagePtr Image::applicationIconImageForBundleIdentifier(const std::string &bundleIdentifier, int format, double scale) {
  // Calling an empty std::function would throw.
  if (!iconProvider()) return nullptr;
  return iconProvider()(bundleIdentifier, format, scale);
}

Bundle::Bundle(std::string path) : path_(std::move(path)) {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  info_ = plist::readDictionaryFile(path_ + "/Info.plist");
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  return std::make_shared<Bundle>(path);
}

std::optional<std::string> Bundle::pathForResource(const std::string &name, const std::string &type) const {
  if (name.find('/') != std::string::npos || name == ".." ) return std::nullopt;
  std::string path = path_ + "/" + name + (type.empty() ? "" : "." + type);
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return path;
}

const plist::Value *Bundle::objectForInfoDictionaryKey(const std::string &key) const { return plist::find(info_, key); }

ImagePtr Bundle::imageNamed(const std::string &name) const {
  for (const char *suffix : {"@2x", "@3x", ""}) {
    if (auto path = pathForResource(name + suffix, "png")) {
      // A candidate that exists but yields no image does not end the search; the next suffix is
      // tried.
      if (auto image = Image::imageWithContentsOfFile(*path)) return image;
    }
  }
  return nullptr;
}

}  // namespace ui
