// The root list's actions: the editing flow (add, edit, rename, delete through the editor form),
// import, export and restore of the configuration, and the log rows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "MCLogViewController.h"
#include "MCProcessEditViewController.h"
#include "PaneAlerts.h"
#include "VantrellPrefsListController.h"
#include "config_import.h"
#include "plist_file.h"
#include "regular_file.h"

namespace {

const char *const kProcessNameProperty = "processName";
const char *const kBackupFileName = "Vantrell_Backup.plist";

// The file's AppConfigs as a dictionary to change; empty when missing or of another kind.
plist::Dictionary appConfigsOf(const plist::Dictionary &config) {
  const plist::Dictionary *targets = plist::findDictionary(config, vantrell::kAppConfigs);
  return targets ? *targets : plist::Dictionary{};
}

// A byte copy of a regular file of at most `maxSize` bytes into a new file; anything else at
// `from` (a FIFO, a device) is not read, and an existing entry at `to` (a link included) is never
// written through.
bool copyIntoNewFile(const std::string &from, const std::string &to, size_t maxSize) {
  std::string bytes;
  if (!vantrell::readRegularFile(from, maxSize, bytes)) return false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return false;
  const bool written = vantrell::writeAll(out, bytes);
  return close(out) == 0 && written;
}

// An empty log owned like the rest of the shared folder and never world-writable.
void createEmptyLog(const std::string &path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, vantrell::kSharedFileMode);
  if (fd < 0) return;
  fchmod(fd, vantrell::kSharedFileMode);
  const std::string folder = path.substr(0, path.find_last_of('/'));
  struct stat owner {};
  if (!folder.empty() && stat(folder.c_str(), &owner) == 0) (void)fchown(fd, owner.st_uid, owner.st_gid);
  close(fd);
}

}  // namespace

// MARK: - Editing flow

void VantrellPrefsListController::addNewProcess() { showProcessModalForName(std::nullopt, std::nullopt); }

void VantrellPrefsListController::editProcess(const ui::SpecifierPtr &specifier) {
  if (!specifier) return;
  const plist::Value *nameValue = specifier->valueForKey(kProcessNameProperty);
  if (!nameValue) return;
  const std::string name = nameValue->text();
  const plist::Dictionary config = vantrell::readConfiguration(getSafePathForFile(vantrell::kConfigFileName));
  const plist::Dictionary targets = appConfigsOf(config);
  // A target that has meanwhile left the file opens like a new one, with its name filled in.
  const plist::Dictionary *stored = plist::findDictionary(targets, name);
  showProcessModalForName(name, stored ? std::optional<vantrell::AppConfig>(*stored) : std::nullopt);
}

void VantrellPrefsListController::showProcessModalForName(const std::optional<std::string> &name,
                                                          const std::optional<vantrell::AppConfig> &config) {
  auto editor = std::make_shared<MCProcessEditViewController>();
  editor->setProcName(name);
  editor->setConfig(config);
  // The callbacks hold the list weakly: once the list is gone, they change nothing.
  auto weak = weakSelfAs<VantrellPrefsListController>();
  editor->setSaveCallback([weak, openedName = name](const std::string &process, const vantrell::AppConfig &appConfig) {
    if (auto self = weak.lock()) self->saveAppConfig(appConfig, process, openedName);
  });
  editor->setDeleteCallback([weak](const std::string &process) {
    if (auto self = weak.lock()) self->deleteAppConfigForProcess(process);
  });
  auto navigation = ui::NavigationController::withRoot(editor);
  navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
  presentViewController(navigation, true);
}

void VantrellPrefsListController::saveAppConfig(const vantrell::AppConfig &config, const std::string &process,
                                                const std::optional<std::string> &oldName) {
  performConfigurationWrite(
      [&](plist::Dictionary &file) {
        plist::Dictionary targets = appConfigsOf(file);
        if (oldName && *oldName != process) targets.erase(*oldName);
        targets[process] = plist::Value(config.entries());
        file[vantrell::kAppConfigs] = plist::Value(std::move(targets));
      },
      {.postNotification = true, .reload = true});
}

void VantrellPrefsListController::deleteAppConfigForProcess(const std::string &process) {
  performConfigurationWrite(
      [&](plist::Dictionary &file) {
        plist::Dictionary targets = appConfigsOf(file);
        targets.erase(process);
        file[vantrell::kAppConfigs] = plist::Value(std::move(targets));
      },
      {.postNotification = true, .reload = true});
}

// MARK: - Import, export, restore

void VantrellPrefsListController::importConfig() {
  auto picker = std::make_shared<ui::DocumentPickerViewController>(
      std::vector<std::string>{"com.apple.property-list", "public.item"}, ui::DocumentPickerMode::Import);
  picker->setDelegate(weakSelfAs<ui::DocumentPickerDelegate>());
  picker->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
  presentViewController(picker, true);
}

void VantrellPrefsListController::documentPickerDidPickDocumentsAtURLs(ui::DocumentPickerViewController &,
                                                                       const std::vector<ui::URL> &urls) {
  if (urls.empty()) return;
  const ui::URL &url = urls.front();
  const bool accessing = url.startAccessingSecurityScopedResource();
  // Anything but a property list whose AppConfigs is a dictionary of dictionaries is refused
  // before the configuration is touched; so is a write that the writer refuses.
  if (std::optional<plist::Dictionary> imported = vantrell::backup::readImportableAppConfigs(url.path())) {
    const vantrell::pane::ConfigurationWrite write = performConfigurationWrite(
        [&](plist::Dictionary &file) { file[vantrell::kAppConfigs] = plist::Value(std::move(*imported)); },
        {.postNotification = true, .reload = true, .callerShowsOutcome = true});
    // The import's verdict first; the kept file's notice follows once it is closed.
    std::function<void()> thenKeptNotice;
    if (write.keptAs) {
      thenKeptNotice = [weak = weakSelfAs<VantrellPrefsListController>(), kept = *write.keptAs] {
        if (auto self = weak.lock()) vantrell::pane::showAlert(*self, "提示", vantrell::pane::keptConfigurationMessage(kept));
      };
    }
    if (write.written) {
      vantrell::pane::showAlert(*this, "成功", "配置导入成功并已生效", std::move(thenKeptNotice));
    } else {
      vantrell::pane::showAlert(*this, "失败", "无效的配置文件", std::move(thenKeptNotice));
    }
  } else {
    vantrell::pane::showAlert(*this, "失败", "无效的配置文件");
  }
  if (accessing) url.stopAccessingSecurityScopedResource();
}

void VantrellPrefsListController::exportConfig() {
  const std::string path = getSafePathForFile(vantrell::kConfigFileName);
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) {
    vantrell::pane::showAlert(*this, "提示", "当前配置为空");
    return;
  }
  const std::string backup = ui::temporaryDirectory() + kBackupFileName;
  unlink(backup.c_str());
  copyIntoNewFile(path, backup, plist::kMaxFileSize);
  presentViewController(std::make_shared<ui::ActivityViewController>(std::vector<ui::URL>{ui::URL::fileURLWithPath(backup)}),
                        true);
}

void VantrellPrefsListController::restoreDefaultConfigAction() {
  auto alert = ui::AlertController::alertControllerWithTitle("配置", "恢复到默认配置？会覆盖现有配置",
                                                             ui::AlertControllerStyle::Alert);
  alert->addAction(std::make_shared<ui::AlertAction>("取消", ui::AlertActionStyle::Cancel));
  alert->addAction(std::make_shared<ui::AlertAction>(
      "恢复", ui::AlertActionStyle::Destructive, [weak = weakSelfAs<VantrellPrefsListController>()](ui::AlertAction &) {
        if (auto self = weak.lock()) self->performRestoreDefaultConfig();
      }));
  presentViewController(alert, true);
}

// MARK: - Log

void VantrellPrefsListController::showLog() {
  auto viewer = std::make_shared<MCLogViewController>();
  viewer->setLogPath(getSafePathForFile(vantrell::kLogFileName));
  if (auto navigation = navigationController()) navigation->pushViewController(viewer, true);
}

void VantrellPrefsListController::clearLog() {
  const std::string path = getSafePathForFile(vantrell::kLogFileName);
  // The daemon appends to this file; a link planted in its place is not followed, and a FIFO or
  // device is neither waited on nor truncated.
  const int fd = vantrell::openRegularFile(path, O_WRONLY | O_NOFOLLOW);
  if (fd >= 0) {
    (void)ftruncate(fd, 0);
    close(fd);
  } else {
    createEmptyLog(path);
  }
  vantrell::pane::showAlert(*this, "提示", "日志已清空！");
}
