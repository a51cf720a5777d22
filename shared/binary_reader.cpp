// The binary form, read by one walk that checks as it goes: a sound trailer and offset table,
// every object and reference inside the file, no cycle, no string (keys included) holding a zero
// character (XML could not carry it on), and the nesting, value and decoded-size caps counted
// over the tree as its shared references unfold.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "plist_forms.h"
#include "utf8_text.h"

namespace plist {
namespace {

constexpr size_t kHeaderSize = 8;  // "bplist00"
constexpr size_t kTrailerSize = 32;

uint64_t readBigEndian(const std::string &bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | uint8_t(bytes[at + i]);
  return value;
}

// An integer object: 1, 2 and 4 bytes are unsigned, 8 bytes signed, 16 bytes hold the values
// above INT64_MAX (and, sign-extended, the negatives); anything wider is clamped.
Value integerOf(const std::string &bytes, size_t at, size_t width) {
  if (width <= 8) return Value(int64_t(readBigEndian(bytes, at, width)));
  const uint64_t high = readBigEndian(bytes, at, 8), low = readBigEndian(bytes, at + 8, 8);
  const bool negative = high >> 63;
  if (high == 0) return Value(low);
  if (negative && high == std::numeric_limits<uint64_t>::max() && low >> 63) return Value(int64_t(low));
  return negative ? Value(std::numeric_limits<int64_t>::min()) : Value(std::numeric_limits<uint64_t>::max());
}

double realOf(const std::string &bytes, size_t at, size_t width) {
  const uint64_t raw = readBigEndian(bytes, at, width);
  if (width == 4) {
    const uint32_t raw32 = uint32_t(raw);
    float f;
    std::memcpy(&f, &raw32, sizeof f);
    return f;
  }
  double d;
  std::memcpy(&d, &raw, sizeof d);
  return d;
}

class BinaryWalk {
 public:
  BinaryWalk(const std::string &bytes, const ReadLimits &limits) : bytes_(bytes), limits_(limits) {}

  Value run() {
    if (bytes_.size() < kHeaderSize + kTrailerSize || bytes_.compare(0, 6, "bplist") != 0) return Value();
    const size_t trailer = bytes_.size() - kTrailerSize;
    offsetSize_ = uint8_t(bytes_[trailer + 6]);
    refSize_ = uint8_t(bytes_[trailer + 7]);
    const uint64_t objectCount = readBigEndian(bytes_, trailer + 8, 8);
    const uint64_t top = readBigEndian(bytes_, trailer + 16, 8);
    tableStart_ = readBigEndian(bytes_, trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return Value();
    if (tableStart_ < kHeaderSize || tableStart_ > trailer) return Value();
    // Divide rather than multiply so that a forged count cannot overflow.
    if (objectCount == 0 || objectCount > (trailer - tableStart_) / offsetSize_) return Value();
    if (top >= objectCount) return Value();
    objectCount_ = objectCount;
    onPath_.assign(objectCount, false);
    Value root;
    return visit(top, 1, root) ? root : Value();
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

  // Adds to the size of the tree decoded so far; false once it is over the cap.
  bool charge(uint64_t bytes) {
    decodedBytes_ += bytes;
    return decodedBytes_ <= limits_.maxDecodedBytes;
  }

  // Every reference to data or text gets a copy of its own.
  bool bytesFit(uint64_t at, uint64_t length, uint64_t unit) {
    return payloadFits(at, length, unit) && charge(length * unit);
  }

  bool readAscii(uint64_t at, uint64_t length, Value &out) {
    if (!bytesFit(at, length, 1)) return false;
    std::string text = bytes_.substr(at, length);
    if (text.find('\0') != std::string::npos) return false;
    out = Value(std::move(text));
    return true;
  }

  bool readUtf16(uint64_t at, uint64_t length, Value &out) {
    if (!bytesFit(at, length, 2)) return false;
    std::string text;
    text.reserve(length);
    for (uint64_t i = 0; i < length; ++i) {
      uint32_t unit = uint32_t(readBigEndian(bytes_, at + 2 * i, 2));
      if (unit == 0) return false;
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
        const uint32_t next = uint32_t(readBigEndian(bytes_, at + 2 * (i + 1), 2));
        if (next >= 0xDC00 && next <= 0xDFFF) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
          ++i;
        }
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;  // a surrogate without its pair
      vantrell::text::appendUtf8(char32_t(unit), text);
    }
    out = Value(std::move(text));
    return true;
  }

  bool readUid(uint64_t at, uint64_t width, Value &out) {
    if (!payloadFits(at, width, 1)) return false;
    const uint64_t valueWidth = std::min<uint64_t>(width, 4);
    for (uint64_t i = 0; i < width - valueWidth; ++i)
      if (bytes_[at + i] != 0) return false;
    out = Value(Uid{uint32_t(readBigEndian(bytes_, at + width - valueWidth, valueWidth))});
    return true;
  }

  bool visit(uint64_t index, int depth, Value &out) {
    if (++nodes_ > limits_.maxNodes || depth > limits_.maxDepth || !charge(sizeof(Value))) return false;
    uint64_t at = readBigEndian(bytes_, tableStart_ + index * offsetSize_, offsetSize_);
    if (at < kHeaderSize || at >= tableStart_) return false;
    const uint8_t marker = uint8_t(bytes_[at++]);
    const uint8_t low = marker & 0x0F;
    uint64_t length = 0;
    switch (marker >> 4) {
      case 0x0:  // false, true; null and fill have no value
        out = marker == 0x08 || marker == 0x09 ? Value(marker == 0x09) : Value();
        return true;
      case 0x1:  // integer of 2^n bytes
        if (low > 4 || !payloadFits(at, uint64_t(1) << low, 1)) return false;
        out = integerOf(bytes_, at, size_t(1) << low);
        return true;
      case 0x2:  // real of 4 or 8 bytes
        if ((low != 2 && low != 3) || !payloadFits(at, uint64_t(1) << low, 1)) return false;
        out = Value(realOf(bytes_, at, size_t(1) << low));
        return true;
      case 0x3:  // date: seconds since 2001 as an 8-byte real
        if (low != 3 || !payloadFits(at, 8, 1)) return false;
        out = Value(Date{realOf(bytes_, at, 8)});
        return true;
      case 0x8:  // UID of 1 to 16 bytes, whose value must fit 32 bits
        return readUid(at, low + 1u, out);
      case 0x4:  // data
        if (!readLength(marker, at, length) || !bytesFit(at, length, 1)) return false;
        out = Value(Data{std::vector<uint8_t>(bytes_.begin() + at, bytes_.begin() + at + length)});
        return true;
      case 0x5:  // ASCII string
        return readLength(marker, at, length) && readAscii(at, length, out);
      case 0x6:  // UTF-16 string
        return readLength(marker, at, length) && readUtf16(at, length, out);
      case 0xA:  // array
      case 0xC:  // set
        return readLength(marker, at, length) && payloadFits(at, length, refSize_) &&
               readArray(index, at, length, depth, out);
      case 0xD:  // dictionary: keys, then values
        return readLength(marker, at, length) && length <= UINT64_MAX / 2 &&
               payloadFits(at, length * 2, refSize_) && readDictionary(index, at, length, depth, out);
      default:
        return false;
    }
  }

  uint64_t reference(uint64_t at, uint64_t i) { return readBigEndian(bytes_, at + i * refSize_, refSize_); }

  // Marks `index` as being unfolded for as long as its children are read: meeting it again on
  // the way down is a cycle.
  bool enter(uint64_t index) {
    if (onPath_[index]) return false;
    onPath_[index] = true;
    return true;
  }

  bool child(uint64_t ref, int depth, Value &out) { return ref < objectCount_ && visit(ref, depth, out); }

  bool readArray(uint64_t index, uint64_t at, uint64_t count, int depth, Value &out) {
    if (!enter(index)) return false;
    Array array;
    for (uint64_t i = 0; i < count; ++i) {
      Value item;
      if (!child(reference(at, i), depth + 1, item)) return false;
      if (!item.isNone()) array.push_back(std::move(item));
    }
    onPath_[index] = false;
    out = Value(std::move(array));
    return true;
  }

  bool readDictionary(uint64_t index, uint64_t at, uint64_t count, int depth, Value &out) {
    if (!enter(index)) return false;
    Dictionary dict;
    for (uint64_t i = 0; i < count; ++i) {
      Value key, item;
      if (!child(reference(at, i), depth + 1, key) || key.asString() == nullptr) return false;
      if (!child(reference(at, count + i), depth + 1, item)) return false;
      if (!item.isNone()) dict[*key.asString()] = std::move(item);
    }
    onPath_[index] = false;
    out = Value(std::move(dict));
    return true;
  }

  const std::string &bytes_;
  const ReadLimits &limits_;
  uint8_t offsetSize_ = 0;
  uint8_t refSize_ = 0;
  uint64_t tableStart_ = 0;
  uint64_t objectCount_ = 0;
  size_t nodes_ = 0;
  uint64_t decodedBytes_ = 0;
  std::vector<bool> onPath_;
};

}  // namespace

Value valueFromBinary(const std::string &bytes, const ReadLimits &limits) { return BinaryWalk(bytes, limits).run(); }

}  // namespace plist
