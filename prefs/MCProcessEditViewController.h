// The form in which the user adds a target or edits one: its name and the values of its
// AppConfig. It validates nothing beyond a non-empty name, hands the result to its callbacks and
// dismisses itself; the caller changes the configuration.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "configuration.h"
#include "ui.h"

class MCProcessEditViewController : public ui::TableViewController {
 public:
  using SaveCallback = std::function<void(const std::string &name, const vantrell::AppConfig &config)>;
  using DeleteCallback = std::function<void(const std::string &name)>;

  // An inset-grouped form.
  MCProcessEditViewController();

  // The help text under the last section.
  static const std::string &tipsText();

  // Absent when adding a target (add mode); present, even empty, when editing one.
  const std::optional<std::string> &procName() const { return procName_; }
  void setProcName(std::optional<std::string> name) { procName_ = std::move(name); }
  // The stored AppConfig; read only while the form is built.
  const std::optional<vantrell::AppConfig> &config() const { return config_; }
  void setConfig(std::optional<vantrell::AppConfig> config) { config_ = std::move(config); }
  void setSaveCallback(SaveCallback callback) { saveCallback_ = std::move(callback); }
  void setDeleteCallback(DeleteCallback callback) { deleteCallback_ = std::move(callback); }

  const std::shared_ptr<ui::TextField> &nameField() const { return nameField_; }
  const std::shared_ptr<ui::TextField> &activeField() const { return activeField_; }
  const std::shared_ptr<ui::TextField> &inactiveField() const { return inactiveField_; }
  const std::shared_ptr<ui::TextField> &jetsamField() const { return jetsamField_; }
  const std::shared_ptr<ui::TextField> &niceField() const { return niceField_; }
  const std::shared_ptr<ui::TextField> &intervalField() const { return intervalField_; }
  const std::shared_ptr<ui::TextField> &remarkField() const { return remarkField_; }
  const std::shared_ptr<ui::Switch> &stripManagedSwitch() const { return stripManagedSwitch_; }
  const std::shared_ptr<ui::Switch> &allProcessesSwitch() const { return allProcessesSwitch_; }

  void viewDidLoad() override;

  // A borderless field with its label as placeholder and, beside a non-empty text, as caption.
  std::shared_ptr<ui::TextField> createTextField(const std::string &label, const std::string &value,
                                                 ui::KeyboardType keyboard);
  // The caption shows exactly while the field has text.
  void textFieldDidChange(ui::TextField &field);
  // Whether the strip-managed switch may be used for the name typed.
  void checkIfSystemApp();
  // Opens the installed-app picker on top of the form.
  void selectAppAction();
  void dismissKeyboard();
  void cancelAction();
  void saveAction();
  void deleteAction();

  int numberOfSectionsInTableView(ui::TableView &tableView) override;
  int numberOfRowsInSection(ui::TableView &tableView, int section) override;
  double heightForRowAtIndexPath(ui::TableView &tableView, ui::IndexPath indexPath) override;
  std::optional<std::string> titleForHeaderInSection(ui::TableView &tableView, int section) override;
  std::optional<std::string> titleForFooterInSection(ui::TableView &tableView, int section) override;
  ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView &tableView, ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(ui::TableView &tableView, ui::IndexPath indexPath) override;

  // The grouped look: small grey headers and footers, one rounded block of cells per section.
  ui::ViewPtr viewForHeaderInSection(ui::TableView &tableView, int section) override;
  double heightForHeaderInSection(ui::TableView &tableView, int section) override;
  ui::ViewPtr viewForFooterInSection(ui::TableView &tableView, int section) override;
  double heightForFooterInSection(ui::TableView &tableView, int section) override;
  void willDisplayCell(ui::TableView &tableView, ui::TableViewCell &cell, ui::IndexPath indexPath) override;

 private:
  bool isEditMode() const { return procName_.has_value(); }

  std::optional<std::string> procName_;
  std::optional<vantrell::AppConfig> config_;
  SaveCallback saveCallback_;
  DeleteCallback deleteCallback_;
  std::shared_ptr<ui::TextField> nameField_;
  std::shared_ptr<ui::TextField> activeField_;
  std::shared_ptr<ui::TextField> inactiveField_;
  std::shared_ptr<ui::TextField> jetsamField_;
  std::shared_ptr<ui::TextField> niceField_;
  std::shared_ptr<ui::TextField> intervalField_;
  std::shared_ptr<ui::TextField> remarkField_;
  std::shared_ptr<ui::Switch> stripManagedSwitch_;
  std::shared_ptr<ui::Switch> allProcessesSwitch_;
};
