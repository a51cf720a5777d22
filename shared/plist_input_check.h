// A check run on untrusted XML bytes before the XML parser sees them: the parser builds a node
// for every element, so the number and nesting of elements is bounded first.
#pragma once

#include <cstddef>
#include <string>

namespace plist {

// No zero byte, element nesting (the <plist> element included) at most `maxDepth`, at most
// `maxNodes` elements, every tag, comment and declaration terminated.
bool xmlWithinLimits(const std::string &bytes, int maxDepth, size_t maxNodes);

}  // namespace plist
