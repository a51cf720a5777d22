/*
 * Builds one status entry as a dictionary and looks one up by name; a count of 1 or less is simply
 * left unwritten.
 */
#include "status_format.h"

namespace vantrell {

plist::Dictionary statusEntryDictionary(const StatusEntry &entry) {
  plist::Dictionary dictionary{{"pid", entry.pid}, {"n", entry.nice}, {"p", entry.jetsam}};
  if (entry.count > 1) dictionary.emplace("c", entry.count);
  return dictionary;
}

const plist::Dictionary *findStatusEntry(const plist::Dictionary &statusFile, const std::string &name) {
  return plist::findDictionary(statusFile, name);
}

}  // namespace vantrell
