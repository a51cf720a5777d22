// The root list's actions that open the editor, the log viewer and the import, export and
// restore flows. They are reachable from their rows already; their screens come with those
// flows, so for now they show nothing.
#include "VantrellPrefsListController.h"

void VantrellPrefsListController::addNewProcess() {}

void VantrellPrefsListController::editProcess(const ui::SpecifierPtr &) {}

void VantrellPrefsListController::showProcessModalForName(const std::optional<std::string> &,
                                                          const std::optional<vantrell::AppConfig> &) {}

void VantrellPrefsListController::saveAppConfig(const vantrell::AppConfig &, const std::string &,
                                                const std::optional<std::string> &) {}

void VantrellPrefsListController::deleteAppConfigForProcess(const std::string &) {}

void VantrellPrefsListController::importConfig() {}

void VantrellPrefsListController::documentPickerDidPickDocumentsAtURLs(ui::DocumentPickerViewController &,
                                                                       const std::vector<ui::URL> &) {}

void VantrellPrefsListController::exportConfig() {}

void VantrellPrefsListController::restoreDefaultConfigAction() {}

void VantrellPrefsListController::showLog() {}

void VantrellPrefsListController::clearLog() {}
