/*
 * Builds records of installed apps by walking the system and user bundle folders under a root path
 * and reading each bundle's Info.plist, then picks an app's icon from the PNG files in its bundle.
 * A lookup by identifier runs the whole listing and takes the first match. Only the default
 * workspace and its root are kept between calls, so changes on disk show at the next one. A record
 * holds paths and icon names rather than image bytes, and its bundle is searched for an icon only
 * when asked. A missing folder reads as an empty list, a missing key as an absent value.
 */
#include "application_workspace.h"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "jbroot_path.h"
#include "plist_file.h"
#include "regular_file.h"

namespace fs = std::filesystem;

namespace apps {
namespace {

// Appended straight to the root, so each begins with a slash and the root must not end in one.
constexpr const char *kSystemApplications = "/Applications";
constexpr const char *kUserBundles = "/var/containers/Bundle/Application";
constexpr const char *kUserData = "/var/mobile/Containers/Data/Application";

// A missing key, a value of another type and an empty string all give none, which lets readRecord
// fall through from an empty display name to CFBundleName.
std::optional<std::string> nonEmptyString(const plist::Dictionary &info, const char *key) {
  const plist::Value *value = plist::find(info, key);
  if (value == nullptr) return std::nullopt;
  const std::string *text = value->asString();
  if (text == nullptr || text->empty()) return std::nullopt;
  return *text;
}

// Takes both shapes the icon keys come in, one string or an array of them; array items of other
// types are skipped.
void appendStrings(const plist::Value *value, std::vector<std::string> &out) {
  if (value == nullptr) return;
  if (const std::string *text = value->asString()) {
    out.push_back(*text);
  } else if (const plist::Array *array = value->asArray()) {
    for (const plist::Value &item : *array) {
      if (const std::string *text = item.asString()) out.push_back(*text);
    }
  }
}

// Icon names in the order the keys are consulted; the resolver picks among their files.
std::vector<std::string> iconNames(const plist::Dictionary &info) {
  std::vector<std::string> names;
  if (const plist::Dictionary *icons = plist::findDictionary(info, "CFBundleIcons")) {
    if (const plist::Dictionary *primary = plist::findDictionary(*icons, "CFBundlePrimaryIcon")) {
      appendStrings(plist::find(*primary, "CFBundleIconFiles"), names);
    }
  }
  appendStrings(plist::find(info, "CFBundleIconFiles"), names);
  appendStrings(plist::find(info, "CFBundleIconFile"), names);
  return names;
}

// The folder names inside `folder`, sorted, so listings do not depend on directory order.
std::vector<std::string> sortedEntries(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // A folder that cannot be opened gives an empty list, so callers simply loop over nothing.
  if (error) return names;
  for (const fs::directory_entry &entry : it) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool endsWith(const std::string &text, const std::string &suffix) {
  // The size test comes first because the subtraction is unsigned: for "a" and ".app", 1 - 4 would
  // wrap to a huge offset.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isFolder(const std::string &path) {
  std::error_code error;
  // symlink_status looks at the link itself, so a link to a folder is not a folder here; a path
  // that cannot be looked at is not one either.
  return fs::is_directory(fs::symlink_status(path, error));
}

LSApplicationProxy readRecord(const std::string &bundlePath, const std::string &type,
                              std::optional<std::string> dataContainer) {
  plist::Dictionary info = plist::readDictionaryFile(bundlePath + "/Info.plist");
  std::optional<std::string> name = nonEmptyString(info, "CFBundleDisplayName");
  if (!name) name = nonEmptyString(info, "CFBundleName");
  return LSApplicationProxy(nonEmptyString(info, "CFBundleIdentifier"), std::move(name), type, bundlePath,
                            std::move(dataContainer), iconNames(info));
}

void appendBundlesIn(const std::string &folder, const std::string &type, const std::optional<std::string> &dataContainer,
                     std::vector<LSApplicationProxy> &out) {
  for (const std::string &entry : sortedEntries(folder)) {
    const std::string path = folder + "/" + entry;
    if (endsWith(entry, ".app") && isFolder(path)) out.push_back(readRecord(path, type, dataContainer));
  }
}

std::string jbrootFolder() {
  std::string root = jbrootFolderPath();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // "/" becomes empty so that joining gives "/Applications" rather than "//Applications";
  // "/var/jb/" has become "/var/jb" by now.
  return root == "/" ? "" : root;
}

bool isPlainFileName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Never through a link (the file must be the bundle's own), never blocking on a FIFO or device.
std::optional<std::string> readPng(const std::string &path) {
  std::string bytes;
  if (!vantrell::readRegularFileAt(AT_FDCWD, path, O_NOFOLLOW, kMaxIconBytes, bytes)) return std::nullopt;
  static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
  // A file shorter than the signature compares unequal too, so an empty one is refused here.
  if (bytes.compare(0, kSignature.size(), kSignature) != 0) return std::nullopt;
  return bytes;
}

// Files of the bundle whose name starts with `stem` and ends in ".png"; the largest readable one.
std::optional<std::string> largestPngWithStem(const std::string &bundlePath, const std::vector<std::string> &files,
                                              const std::string &stem) {
  std::optional<std::string> best;
  for (const std::string &file : files) {
    if (file.size() < stem.size() + 4 || file.compare(0, stem.size(), stem) != 0 || !endsWith(file, ".png")) continue;
    std::optional<std::string> bytes = readPng(bundlePath + "/" + file);
    // Size is counted in bytes, not pixels. Only a strictly larger file replaces the best, so on a
    // tie the first in name order stays.
    if (bytes && (!best || bytes->size() > best->size())) best = std::move(bytes);
  }
  return best;
}

}  // namespace

LSApplicationProxy::LSApplicationProxy(std::optional<std::string> identifier, std::optional<std::string> name,
                                       std::string type, std::string bundlePath,
                                       std::optional<std::string> dataContainerPath, std::vector<std::string> iconNames)
    : identifier_(std::move(identifier)),
      name_(std::move(name)),
      type_(std::move(type)),
      bundlePath_(std::move(bundlePath)),
      dataContainerPath_(std::move(dataContainerPath)),
      iconNames_(std::move(iconNames)) {}

std::optional<std::string> LSApplicationProxy::iconPNG() const {
  // Listed once and shared by every stem tried below.
  const std::vector<std::string> files = sortedEntries(bundlePath_);
  std::optional<std::string> best;
  for (const std::string &name : iconNames_) {
    // The name serves only as a prefix to match against the listing and is never opened as a path
    // itself.
    if (!isPlainFileName(name)) continue;
    const std::string stem = endsWith(name, ".png") ? name.substr(0, name.size() - 4) : name;
    std::optional<std::string> bytes = largestPngWithStem(bundlePath_, files, stem);
    if (bytes && (!best || bytes->size() > best->size())) best = std::move(bytes);
  }
  // The usual names below are tried only when no declared name gave a readable PNG. There the
  // first stem with a result wins, so a small AppIcon file beats a larger Icon one.
  if (best) return best;
  for (const char *stem : {"AppIcon", "Icon"}) {
    if (std::optional<std::string> bytes = largestPngWithStem(bundlePath_, files, stem)) return bytes;
  }
  return std::nullopt;
}

std::optional<LSApplicationProxy> LSApplicationProxy::applicationProxyForIdentifier(const std::string &identifier) {
  return LSApplicationWorkspace::defaultWorkspace()->applicationProxyForIdentifier(identifier);
}

LSApplicationWorkspace::LSApplicationWorkspace(std::string jbroot) : jbroot_(std::move(jbroot)) {
  while (!jbroot_.empty() && jbroot_.back() == '/') jbroot_.pop_back();
}

std::shared_ptr<LSApplicationWorkspace> LSApplicationWorkspace::defaultWorkspace() {
  // Made at the first call and shared afterwards, so the root is worked out once per process; the
  // apps under it are still listed afresh.
  static const std::shared_ptr<LSApplicationWorkspace> workspace =
      std::make_shared<LSApplicationWorkspace>(jbrootFolder());
  return workspace;
}

std::vector<LSApplicationProxy> LSApplicationWorkspace::allInstalledApplications() const {
  std::vector<LSApplicationProxy> records;
  appendBundlesIn(jbroot_ + kSystemApplications, "System", std::nullopt, records);
  const std::string containers = jbroot_ + kUserBundles;
  for (const std::string &container : sortedEntries(containers)) {
    const std::string folder = containers + "/" + container;
    // Stray files and links beside the containers are passed over.
    if (!isFolder(folder)) continue;
    // The data folder is looked for under the same container name as the bundle's.
    const std::string data = jbroot_ + kUserData + "/" + container;
    appendBundlesIn(folder, "User", isFolder(data) ? std::optional<std::string>(data) : std::nullopt, records);
  }
  return records;
}

std::optional<LSApplicationProxy> LSApplicationWorkspace::applicationProxyForIdentifier(
    const std::string &identifier) const {
  for (LSApplicationProxy &record : allInstalledApplications()) {
    // An absent identifier equals no text, so records with an unreadable Info.plist never match.
    // With duplicates a System app wins over a User one, as it is listed first. Moving the record
    // out is fine because the list is a temporary of this loop.
    if (record.applicationIdentifier() == identifier) return std::move(record);
  }
  return std::nullopt;
}

std::optional<std::string> applicationIconPNG(const std::string &bundleIdentifier) {
  // Each call lists every installed app again, so asking for many icons one by one repeats that
  // work.
  std::optional<LSApplicationProxy> record = LSApplicationProxy::applicationProxyForIdentifier(bundleIdentifier);
  if (!record) return std::nullopt;
  return record->iconPNG();
}

}  // namespace apps
