// Images (PNG or JPEG bytes with their size in points) and the bundles they come from.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "geometry.h"
#include "plist_value.h"

namespace ui {

class Image;
using ImagePtr = std::shared_ptr<const Image>;

class Image {
 public:
  // Images larger than this are refused: they come from files anyone may place in a bundle.
  static constexpr size_t kMaxBytes = 4u * 1024 * 1024;

  // PNG or JPEG bytes; null when they are neither or too large.
  static ImagePtr imageWithData(std::string bytes, double scale = 1);
  // The file's image; the scale comes from an "@2x" / "@3x" suffix of its name. Only a regular
  // file of at most kMaxBytes is read (a FIFO or device is never opened for a blocking read).
  static ImagePtr imageWithContentsOfFile(const std::string &path);

  // The image redrawn into a graphics context of `size` points (the stand-in for
  // UIGraphicsBeginImageContextWithOptions / drawInRect). The bytes stay the same; the page
  // scales them to the new size.
  ImagePtr redrawnInSize(Size size, bool opaque, double scale) const;

  const std::string &bytes() const { return bytes_; }
  // "image/png" or "image/jpeg".
  const std::string &mimeType() const { return mimeType_; }
  // The size in points.
  Size size() const { return size_; }
  double scale() const { return scale_; }
  // A digest of the bytes: equal images share one address on the page.
  const std::string &contentId() const { return contentId_; }

  // The system's app-icon lookup for a bundle identifier. The class answers it only when a
  // provider is installed (the host installs one when it knows installed apps).
  using IconProvider = std::function<ImagePtr(const std::string &bundleIdentifier, int format, double scale)>;
  static void setApplicationIconProvider(IconProvider provider);
  static bool respondsToApplicationIconLookup();
  static ImagePtr applicationIconImageForBundleIdentifier(const std::string &bundleIdentifier, int format, double scale);

  Image(std::string bytes, std::string mimeType, Size pixelSize, double scale);

 private:
  std::string bytes_;
  std::string mimeType_;
  Size size_;
  double scale_ = 1;
  std::string contentId_;
};

// A folder with an Info.plist and resources (stand-in for NSBundle).
class Bundle {
 public:
  static std::shared_ptr<Bundle> bundleWithPath(const std::string &path);

  const std::string &bundlePath() const { return path_; }
  // "<path>/<name>.<type>" when that file exists.
  std::optional<std::string> pathForResource(const std::string &name, const std::string &type) const;
  // Info.plist, read once with the shared reader's caps; empty when missing or unreadable.
  const plist::Dictionary &infoDictionary() const { return info_; }
  const plist::Value *objectForInfoDictionaryKey(const std::string &key) const;
  // The image resource `name`: name@2x.png, name@3x.png, name.png, in this order of preference.
  ImagePtr imageNamed(const std::string &name) const;

  explicit Bundle(std::string path);

 private:
  std::string path_;
  plist::Dictionary info_;
};

}  // namespace ui
