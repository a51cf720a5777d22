#include "plist_input_check.h"

#include <cstdint>
#include <vector>

namespace plist {
namespace {

constexpr size_t kHeaderSize = 8;   // "bplist00"
constexpr size_t kTrailerSize = 32;

uint64_t readBigEndian(const std::string &bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | uint8_t(bytes[at + i]);
  return value;
}

class BinaryWalk {
 public:
  BinaryWalk(const std::string &bytes, int maxDepth, size_t maxNodes, size_t maxUnfoldedBytes)
      : bytes_(bytes), maxDepth_(maxDepth), maxNodes_(maxNodes), maxUnfoldedBytes_(maxUnfoldedBytes) {}

  bool run() {
    if (bytes_.size() < kHeaderSize + kTrailerSize || bytes_.compare(0, 6, "bplist") != 0) return false;
    const size_t trailer = bytes_.size() - kTrailerSize;
    offsetSize_ = uint8_t(bytes_[trailer + 6]);
    refSize_ = uint8_t(bytes_[trailer + 7]);
    const uint64_t objectCount = readBigEndian(bytes_, trailer + 8, 8);
    const uint64_t top = readBigEndian(bytes_, trailer + 16, 8);
    tableStart_ = readBigEndian(bytes_, trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    if (tableStart_ < kHeaderSize || tableStart_ > trailer) return false;
    // Divide rather than multiply so that a forged count cannot overflow.
    if (objectCount == 0 || objectCount > (trailer - tableStart_) / offsetSize_) return false;
    if (top >= objectCount) return false;
    objectCount_ = objectCount;
    onPath_.assign(objectCount, false);
    return visit(top, 1);
  }

 private:
  // Length of an object's payload: the low nibble, or an integer object after the marker when
  // the nibble is 0xF. Moves `at` past the length.
  bool readLength(uint8_t marker, uint64_t &at, uint64_t &length) {
    length = marker & 0x0F;
    if (length != 0x0F) return true;
    if (at >= tableStart_) return false;
    const uint8_t intMarker = uint8_t(bytes_[at]);
    if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) return false;
    const uint64_t width = uint64_t(1) << (intMarker & 0x0F);
    if (width > tableStart_ - at - 1) return false;
    length = readBigEndian(bytes_, at + 1, width);
    at += 1 + width;
    return true;
  }

  bool payloadFits(uint64_t at, uint64_t length, uint64_t unit) {
    if (unit != 0 && length > (tableStart_ - at) / unit) return false;
    return at + length * unit <= tableStart_;
  }

  // Every reference to data or text gets a copy of its own once parsed.
  bool bytesFit(uint64_t at, uint64_t length, uint64_t unit) {
    if (!payloadFits(at, length, unit)) return false;
    unfoldedBytes_ += length * unit;
    return unfoldedBytes_ <= maxUnfoldedBytes_;
  }

  // libplist aborts on a string holding a zero character, so such a string is refused here.
  bool textWithoutZero(uint64_t at, uint64_t length, uint64_t unit) {
    if (!bytesFit(at, length, unit)) return false;
    for (uint64_t i = 0; i < length; ++i) {
      bool zero = true;
      for (uint64_t b = 0; b < unit; ++b) zero = zero && bytes_[at + i * unit + b] == '\0';
      if (zero) return false;
    }
    return true;
  }

  bool visit(uint64_t index, int depth) {
    if (++nodes_ > maxNodes_ || depth > maxDepth_) return false;
    uint64_t at = readBigEndian(bytes_, tableStart_ + index * offsetSize_, offsetSize_);
    if (at < kHeaderSize || at >= tableStart_) return false;
    const uint8_t marker = uint8_t(bytes_[at++]);
    const uint8_t kind = marker >> 4;
    uint64_t length = 0;
    switch (kind) {
      case 0x0:  // null, false, true, fill
        return true;
      case 0x1:  // integer of 2^n bytes
      case 0x2:  // real of 2^n bytes
        return (marker & 0x0F) <= 4 && payloadFits(at, uint64_t(1) << (marker & 0x0F), 1);
      case 0x3:  // date
        return payloadFits(at, 8, 1);
      case 0x8:  // uid of n+1 bytes
        return payloadFits(at, (marker & 0x0F) + 1, 1);
      case 0x4:  // data
        return readLength(marker, at, length) && bytesFit(at, length, 1);
      case 0x5:  // ASCII string
        return readLength(marker, at, length) && textWithoutZero(at, length, 1);
      case 0x6:  // UTF-16 string
        return readLength(marker, at, length) && textWithoutZero(at, length, 2);
      case 0xA:  // array
      case 0xC:  // set
        return readLength(marker, at, length) && payloadFits(at, length, refSize_) &&
               visitReferences(index, at, length, depth);
      case 0xD:  // dictionary: keys, then values
        return readLength(marker, at, length) && length <= UINT64_MAX / 2 &&
               payloadFits(at, length * 2, refSize_) && visitReferences(index, at, length * 2, depth);
      default:
        return false;
    }
  }

  bool visitReferences(uint64_t index, uint64_t at, uint64_t count, int depth) {
    if (onPath_[index]) return false;  // a cycle
    onPath_[index] = true;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t child = readBigEndian(bytes_, at + i * refSize_, refSize_);
      if (child >= objectCount_ || !visit(child, depth + 1)) return false;
    }
    onPath_[index] = false;
    return true;
  }

  const std::string &bytes_;
  const int maxDepth_;
  const size_t maxNodes_;
  const size_t maxUnfoldedBytes_;
  uint8_t offsetSize_ = 0;
  uint8_t refSize_ = 0;
  uint64_t tableStart_ = 0;
  uint64_t objectCount_ = 0;
  size_t nodes_ = 0;
  uint64_t unfoldedBytes_ = 0;
  std::vector<bool> onPath_;
};

}  // namespace

bool binaryWithinLimits(const std::string &bytes, int maxDepth, size_t maxNodes, size_t maxUnfoldedBytes) {
  return BinaryWalk(bytes, maxDepth, maxNodes, maxUnfoldedBytes).run();
}

}  // namespace plist
