// A check run on untrusted XML bytes before the XML parser sees them: the parser builds a node
// for every element, so the number and nesting of elements is bounded first; and it keeps an
// entity reference without its ';' as text, where XML makes the document unreadable.
#pragma once

#include <cstddef>
#include <string>

namespace plist {

// No zero byte, element nesting (the <plist> element included) at most `maxDepth`, at most
// `maxNodes` elements, every tag, comment, declaration and entity reference terminated.
bool xmlSafeToParse(const std::string &bytes, int maxDepth, size_t maxNodes);

}  // namespace plist
