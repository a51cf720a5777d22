#include "status_format.h"

namespace vantrell {

plist::Dictionary statusEntryDictionary(const StatusEntry &entry) {
  return plist::Dictionary{{"pid", entry.pid}, {"n", entry.nice}, {"p", entry.jetsam}, {"c", entry.count}};
}

const plist::Dictionary *findStatusEntry(const plist::Dictionary &statusFile, const std::string &name) {
  return plist::findDictionary(statusFile, name);
}

}  // namespace vantrell
