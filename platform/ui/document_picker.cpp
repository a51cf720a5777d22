/*
 * Carries files between the page and the controllers. A picked file is written to its own
 * temporary folder, shown to the delegate and deleted again, all within one call. The share sheet
 * works the other way and deletes its temporary copies once it is closed.
 */
#include "document_picker.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "unique_fd.h"

namespace ui {

namespace {

// A name safe to use as one path component.
std::string safeFileName(const std::string &name) {
  // Keeps what follows the last slash or backslash: "C:\docs\a.txt" becomes "a.txt" and "../x"
  // becomes "x".
  std::string base = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
  std::string out;
  for (char c : base) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '_' : c;
  if (out.empty() || out == "." || out == "..") out = "document";
  // Counts bytes, staying below the 255 that common Linux file systems allow.
  if (out.size() > 200) out.resize(200);
  return out;
}

bool writeNewFile(const std::string &path, const std::string &bytes) {
  // O_EXCL makes the call fail if the name exists, even as a symbolic link, rather than overwrite
  // anything.
  linux_util::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      fd.reset();
      ::unlink(path.c_str());
      return false;
    }
    // A write may take only part of the data; the next round continues from here.
    done += static_cast<size_t>(n);
  }
  return fd.close().ok();
}

}  // namespace

DocumentPickerViewController::DocumentPickerViewController(std::vector<std::string> documentTypes, DocumentPickerMode mode)
    : documentTypes_(std::move(documentTypes)), mode_(mode) {}

void DocumentPickerViewController::setDelegate(std::weak_ptr<DocumentPickerDelegate> delegate) { delegate_ = std::move(delegate); }

bool DocumentPickerViewController::userDidPickFile(const std::string &fileName, const std::string &bytes) {
  if (bytes.size() > kMaxHandedBytes) return false;
  // Each pick gets a folder of its own, so the file keeps its name and never meets another.
  std::string folder = temporaryDirectory() + "pick-XXXXXX";
  if (!mkdtemp(folder.data())) return false;
  std::string path = folder + "/" + safeFileName(fileName);
  if (!writeNewFile(path, bytes)) return false;
  // The delegate receives *this after the dismissal, so the picker must outlive it.
  auto keepAlive = selfAs<DocumentPickerViewController>();
  dismissViewControllerAnimated(true);
  // The picker does not own its delegate; if that is gone, the file is still removed and the
  // result is true.
  if (auto delegate = delegate_.lock()) delegate->documentPickerDidPickDocumentsAtURLs(*this, {URL::fileURLWithPath(path)});
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return true;
}

void DocumentPickerViewController::userDidCancel() {
  auto keepAlive = selfAs<DocumentPickerViewController>();
  dismissViewControllerAnimated(true);
  if (auto delegate = delegate_.lock()) delegate->documentPickerWasCancelled(*this);
}

ActivityViewController::ActivityViewController(std::vector<URL> activityItems, std::vector<std::string>)
    : items_(std::move(activityItems)) {}

void ActivityViewController::userDidFinish() {
  auto keepAlive = selfAs<ActivityViewController>();
  dismissViewControllerAnimated(true);
  const std::string &temporary = temporaryDirectory();
  for (const auto &item : items_) {
    const std::string path = item.path();
    // The prefix ends in "/", so a sibling folder with a longer name does not match. Rejecting
    // "/../" stops a path that starts inside the folder from leading out of it.
    if (item.isFileURL() && path.size() > temporary.size() && path.rfind(temporary, 0) == 0 &&
        path.find("/../") == std::string::npos)
      ::unlink(path.c_str());
  }
}

}  // namespace ui
