// Checks run on untrusted property-list bytes before libplist sees them: libplist recurses without
// a limit and builds a full tree for every shared binary reference, so deep or self-referencing
// input would crash it or exhaust memory.
#pragma once

#include <cstddef>
#include <string>

namespace plist {

// XML: element nesting (the <plist> element included) at most `maxDepth`, at most `maxNodes`
// elements, every tag, comment and declaration terminated.
bool xmlWithinLimits(const std::string &bytes, int maxDepth, size_t maxNodes);

// Binary: a sound trailer and offset table, every object and reference inside the file, no cycle,
// container nesting at most `maxDepth`, and at most `maxNodes` objects in the tree the references
// unfold into.
bool binaryWithinLimits(const std::string &bytes, int maxDepth, size_t maxNodes);

}  // namespace plist
