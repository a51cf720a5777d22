// Installed-application records: a stand-in for LSApplicationWorkspace / LSApplicationProxy and
// for the image class's app-icon lookup.
//
// Contract:
//  - An installed app is a folder whose name ends in ".app" directly inside
//    <jbroot>/Applications/ (applicationType "System") or inside a container folder
//    <jbroot>/var/containers/Bundle/Application/<container>/ ("User").
//  - Its record reads the bundle's Info.plist (with the shared reader's size and nesting caps; a
//    FIFO, device or anything else but a regular file reads as unreadable):
//    applicationIdentifier = CFBundleIdentifier, localizedName = CFBundleDisplayName, else
//    CFBundleName (each only when a non-empty string; otherwise absent). bundleURL is the path of
//    the .app folder; dataContainerURL is <jbroot>/var/mobile/Containers/Data/Application/
//    <container> for a User app when that folder exists, else absent.
//  - An unreadable Info.plist still gives a record, without identifier and name; callers that
//    need both leave such a record out.
//  - allInstalledApplications lists System apps, then User apps, each in folder-name order, read
//    afresh at every call. applicationProxyForIdentifier returns the first record whose
//    identifier is exactly the given text, or none.
//  - iconPNG: the PNG bytes of the icon named by CFBundleIcons / CFBundleIconFiles /
//    CFBundleIconFile (plain file names inside the bundle, with or without ".png" and the @2x /
//    @3x variants, the largest file wins), else of AppIcon*.png or Icon*.png in the bundle.
//    Only regular files inside the bundle folder (not links, FIFOs or devices) that start with
//    the PNG signature and are at most kMaxIconBytes long count. None: absent.
//  - The jbroot is the jbroot path of "/" (libroot, or the "/var/jb" fallback); a workspace can be
//    made for any other root folder.
// Nothing here throws; missing folders read as no apps.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace apps {

constexpr size_t kMaxIconBytes = 4u * 1024 * 1024;

class LSApplicationProxy {
 public:
  LSApplicationProxy(std::optional<std::string> identifier, std::optional<std::string> name, std::string type,
                     std::string bundlePath, std::optional<std::string> dataContainerPath,
                     std::vector<std::string> iconNames);

  const std::optional<std::string> &applicationIdentifier() const { return identifier_; }
  const std::optional<std::string> &localizedName() const { return name_; }
  const std::string &applicationType() const { return type_; }
  const std::string &bundleURL() const { return bundlePath_; }
  const std::optional<std::string> &dataContainerURL() const { return dataContainerPath_; }
  // The icon file read from the bundle at each call.
  std::optional<std::string> iconPNG() const;

  // The record of `identifier` in the default workspace, or none.
  static std::optional<LSApplicationProxy> applicationProxyForIdentifier(const std::string &identifier);

 private:
  std::optional<std::string> identifier_;
  std::optional<std::string> name_;
  std::string type_;
  std::string bundlePath_;
  std::optional<std::string> dataContainerPath_;
  std::vector<std::string> iconNames_;
};

class LSApplicationWorkspace {
 public:
  explicit LSApplicationWorkspace(std::string jbroot);

  // The workspace of this process's jailbreak root.
  static std::shared_ptr<LSApplicationWorkspace> defaultWorkspace();

  std::vector<LSApplicationProxy> allInstalledApplications() const;
  std::optional<LSApplicationProxy> applicationProxyForIdentifier(const std::string &identifier) const;

 private:
  std::string jbroot_;
};

// The icon of the installed app `bundleIdentifier` in the default workspace as PNG bytes, or none.
std::optional<std::string> applicationIconPNG(const std::string &bundleIdentifier);

}  // namespace apps
