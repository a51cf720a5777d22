// The document picker (a file upload on the page) and the share sheet (a download).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "application.h"
#include "view_controller.h"

namespace ui {

class DocumentPickerViewController;

class DocumentPickerDelegate {
 public:
  virtual ~DocumentPickerDelegate() = default;
  virtual void documentPickerDidPickDocumentsAtURLs(DocumentPickerViewController &picker, const std::vector<URL> &urls) = 0;
  virtual void documentPickerWasCancelled(DocumentPickerViewController &) {}
};

enum class DocumentPickerMode { Import = 0, Open = 1, ExportToService = 2, MoveToService = 3 };

class DocumentPickerViewController : public ViewController {
 public:
  // Larger files arrive cut to kMaxHandedBytes: enough for the delegate to see that the file is
  // too large and say so, without the whole file ever being sent. The host refuses larger bodies.
  static constexpr size_t kMaxFileBytes = 1024 * 1024;
  static constexpr size_t kMaxHandedBytes = kMaxFileBytes + 1;

  DocumentPickerViewController(std::vector<std::string> documentTypes, DocumentPickerMode mode);
  const std::vector<std::string> &documentTypes() const { return documentTypes_; }
  DocumentPickerMode mode() const { return mode_; }
  void setDelegate(std::weak_ptr<DocumentPickerDelegate> delegate);

  // The user picked a file: its bytes become a file in a fresh folder under
  // temporaryDirectory() named by the file's last path component; the picker is dismissed and
  // the delegate gets the file's URL, to read before it returns: the file and its folder are
  // removed then. False (and nothing happens) when the file is too large or cannot be written.
  bool userDidPickFile(const std::string &fileName, const std::string &bytes);
  void userDidCancel();

 private:
  std::vector<std::string> documentTypes_;
  DocumentPickerMode mode_;
  std::weak_ptr<DocumentPickerDelegate> delegate_;
};

// The share sheet: the page offers each file item for download. Items in temporaryDirectory()
// (copies made to be shared) are removed when the sheet is done.
class ActivityViewController : public ViewController {
 public:
  ActivityViewController(std::vector<URL> activityItems, std::vector<std::string> applicationActivities = {});
  const std::vector<URL> &activityItems() const { return items_; }
  // The user closed the sheet.
  void userDidFinish();

 private:
  std::vector<URL> items_;
};

}  // namespace ui
