/*
 * Two recursive walks translate between libplist node trees and Value. Reading switches on the
 * node type and fills an out parameter; writing visits the stored variant and returns a fresh
 * node. Both carry a remaining depth that drops by one per container level, and running out of it
 * abandons the whole conversion rather than yielding a partial tree. Strings from libplist and
 * half-built containers sit in owning pointers, so early returns release them.
 */
#include "plist_node_conversion.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace plist {
namespace {

// libplist hands out strings and data in malloc'd buffers, which have to go back through free, not
// delete.
struct FreeDeleter {
  void operator()(char *p) const { free(p); }
};
using OwnedChars = std::unique_ptr<char, FreeDeleter>;

struct NodeDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using OwnedNode = std::unique_ptr<void, NodeDeleter>;

bool toValue(plist_t node, int depthLeft, Value &out) {
  if (depthLeft < 1) return false;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out = Value(b != 0);
      return true;
    }
    case PLIST_UINT: {
      // libplist has no signed integers: negatives travel as their two's complement.
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      // Undoes the cast made on writing: -1 is stored as 2^64-1 and comes back as -1.
      out = Value(static_cast<int64_t>(v));
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      out = Value(d);
      return true;
    }
    case PLIST_STRING: {
      char *raw = nullptr;
      plist_get_string_val(node, &raw);
      OwnedChars s(raw);
      out = Value(std::string(s ? s.get() : ""));
      return true;
    }
    case PLIST_DATA: {
      char *raw = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &raw, &length);
      OwnedChars bytes(raw);
      Data data;
      if (bytes) data.bytes.assign(reinterpret_cast<uint8_t *>(bytes.get()), reinterpret_cast<uint8_t *>(bytes.get()) + length);
      out = Value(std::move(data));
      return true;
    }
    case PLIST_DATE: {
      int32_t seconds = 0, micro = 0;
      plist_get_date_val(node, &seconds, &micro);
      out = Value(Date{seconds + micro / 1e6});
      return true;
    }
    case PLIST_ARRAY: {
      Array array;
      const uint32_t count = plist_array_get_size(node);
      array.reserve(count);
      for (uint32_t i = 0; i < count; ++i) {
        Value item;
        if (!toValue(plist_array_get_item(node, i), depthLeft - 1, item)) return false;
        array.push_back(std::move(item));
      }
      out = Value(std::move(array));
      return true;
    }
    case PLIST_DICT: {
      Dictionary dict;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      bool ok = true;
      while (ok) {
        char *rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &rawKey, &item);
        // The key copy belongs to us; owning it before the end test frees it on every turn, a
        // failed child included.
        OwnedChars key(rawKey);
        // A null item is how the iterator reports that no entries are left.
        if (item == nullptr) break;
        Value child;
        ok = toValue(item, depthLeft - 1, child);
        if (ok && key) dict[key.get()] = std::move(child);
      }
      // The iterator is freed by hand, so the loop leaves through break or `ok` and never returns
      // from inside.
      free(it);
      if (!ok) return false;
      out = Value(std::move(dict));
      return true;
    }
    default:
      // Keys and UIDs never stand as values of their own in our files.
      out = Value();
      return true;
  }
}

plist_t toNode(const Value &value, int depthLeft);

struct NodeVisitor {
  int depthLeft;
  plist_t operator()(std::monostate) const { return nullptr; }
  plist_t operator()(bool b) const { return plist_new_bool(b ? 1 : 0); }
  plist_t operator()(int64_t v) const { return plist_new_uint(static_cast<uint64_t>(v)); }
  plist_t operator()(double d) const { return plist_new_real(d); }
  plist_t operator()(const std::string &s) const { return plist_new_string(s.c_str()); }
  plist_t operator()(const Data &d) const {
    return plist_new_data(reinterpret_cast<const char *>(d.bytes.data()), d.bytes.size());
  }
  plist_t operator()(const Date &d) const {
    // Rounding down keeps the microseconds non-negative before 2001: -0.25 becomes second -1 plus
    // 750000.
    const double whole = std::floor(d.secondsSince2001);
    return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>(std::lround((d.secondsSince2001 - whole) * 1e6)));
  }
  plist_t operator()(const Array &array) const {
    // Owns the unfinished array, so a child that fails also frees the siblings already appended.
    OwnedNode node(plist_new_array());
    for (const Value &item : array) {
      // An empty Value converts to null as well, so without this skip the test below would take it
      // for a failure and drop the whole array.
      if (item.isNone()) continue;
      plist_t child = toNode(item, depthLeft - 1);
      if (child == nullptr) return nullptr;
      // Appending hands the child to the array, which frees it from then on.
      plist_array_append_item(node.get(), child);
    }
    return node.release();
  }
  plist_t operator()(const Dictionary &dict) const {
    OwnedNode node(plist_new_dict());
    for (const auto &[key, item] : dict) {
      if (item.isNone()) continue;
      plist_t child = toNode(item, depthLeft - 1);
      if (child == nullptr) return nullptr;
      plist_dict_set_item(node.get(), key.c_str(), child);
    }
    return node.release();
  }
};

plist_t toNode(const Value &value, int depthLeft) {
  // With 2 left, an array of integers passes, but an array holding a non-empty array fails at the
  // innermost items.
  if (depthLeft < 1) return nullptr;
  return std::visit(NodeVisitor{depthLeft}, value.storage());
}

}  // namespace

Value valueFromNode(plist_t node, int maxDepth) {
  Value out;
  // A limit below 1 refuses even a scalar, which then reads as an empty Value.
  if (node == nullptr || !toValue(node, maxDepth, out)) return Value();
  return out;
}

plist_t nodeFromValue(const Value &value, int maxDepth) { return toNode(value, maxDepth); }

}  // namespace plist
