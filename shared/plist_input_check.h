// Checks run on untrusted property-list bytes before libplist sees them: libplist recurses without
// a limit, builds a full tree for every shared binary reference and asserts on strings with zero
// characters, so such input would crash it or exhaust memory.
#pragma once

#include <cstddef>
#include <string>

namespace plist {

// XML: no zero byte, element nesting (the <plist> element included) at most `maxDepth`, at most
// `maxNodes` elements, every tag, comment and declaration terminated.
bool xmlWithinLimits(const std::string &bytes, int maxDepth, size_t maxNodes);

// Binary: a sound trailer and offset table, every object and reference inside the file, no cycle,
// no string (keys included) holding a zero character, container nesting at most `maxDepth`, and
// at most `maxNodes` objects and `maxUnfoldedBytes` of data and text in the tree the references
// unfold into.
bool binaryWithinLimits(const std::string &bytes, int maxDepth, size_t maxNodes, size_t maxUnfoldedBytes);

}  // namespace plist
