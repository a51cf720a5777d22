/*
 * Reads the registration plists of one folder and turns each into a titled view controller from
 * its bundle's shared library. A registration that fails at any step adds a line to `problems` and
 * is skipped, so the others still load. The library is opened before the controller is made,
 * because the class is looked up by name and is expected to come from it.
 */
#include "pane_loader.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>

#include "plist_file.h"
#include "unique_dir.h"

namespace settings {

namespace {

// A name that stays one path component.
bool plainName(const std::string &name) {
  // Names from the plists are joined into paths, so one such as "../x" must not lead out of the
  // bundle folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string textOf(const plist::Dictionary &dict, const char *key) {
  const plist::Value *v = plist::find(dict, key);
  const std::string *s = v ? v->asString() : nullptr;
  return s ? *s : "";
}

}  // namespace

std::vector<LoadedPane> loadRegisteredPanes(const std::string &jbroot, std::vector<std::string> &problems) {
  std::vector<LoadedPane> panes;
  const std::string loaderDir = jbroot + "/Library/PreferenceLoader/Preferences";
  std::vector<std::string> files;
  if (linux_util::Result<linux_util::UniqueDir> dir = linux_util::UniqueDir::open(loaderDir.c_str())) {
    while (const dirent *entry = dir->next()) {
      std::string name = entry->d_name;
      // The size test leaves out a file called just ".plist".
      if (name.size() > 6 && name.compare(name.size() - 6, 6, ".plist") == 0) files.push_back(name);
    }
  } else {
    problems.push_back("no registration folder " + loaderDir);
  }
  // A directory is read in no set order; sorting keeps the panes in the same order on each run,
  // and main() shows the first.
  std::sort(files.begin(), files.end());

  for (const auto &file : files) {
    const plist::Dictionary registration = plist::readDictionaryFile(loaderDir + "/" + file);
    const plist::Dictionary *entry = plist::findDictionary(registration, "entry");
    // Without an "entry" dictionary the name is "" and is refused below, so `entry` is not null in
    // the steps after that check.
    const std::string bundleName = entry ? textOf(*entry, "bundle") : "";
    if (!plainName(bundleName)) {
      problems.push_back(file + ": no usable bundle name");
      continue;
    }
    const std::string bundleDir = jbroot + "/Library/PreferenceBundles/" + bundleName + ".bundle";
    auto bundle = ui::Bundle::bundleWithPath(bundleDir);
    if (!bundle) {
      problems.push_back(file + ": no bundle at " + bundleDir);
      continue;
    }
    std::string executable = textOf(bundle->infoDictionary(), "CFBundleExecutable");
    // An absent or unusable executable name is not a problem to report: the bundle's own name is
    // tried.
    if (!plainName(executable)) executable = bundleName;
    // The path contains slashes, so dlopen() takes this very file and does not search the library
    // path. RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at a
    // later call.
    const std::string library = bundleDir + "/" + executable;
    // Kept loaded for the life of the process: its controllers live as long.
    if (!dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      // dlerror() clears its message when read, so it is called once and kept.
      const char *error = dlerror();
      problems.push_back(file + ": " + (error ? error : "cannot load " + library));
      continue;
    }
    std::string className = textOf(*entry, "detail");
    // The registration's "detail" class wins over the bundle's principal class.
    if (className.empty()) className = textOf(bundle->infoDictionary(), "NSPrincipalClass");
    ui::ViewControllerPtr controller = ui::makeViewControllerOfClass(className);
    if (!controller) {
      problems.push_back(file + ": the bundle has no class " + className);
      continue;
    }
    if (auto list = std::dynamic_pointer_cast<ui::ListController>(controller)) list->setBundle(bundle);
    std::string label = textOf(*entry, "label");
    if (label.empty()) label = bundleName;
    controller->setTitle(label);
    panes.push_back(LoadedPane{label, controller});
  }
  return panes;
}

}  // namespace settings
