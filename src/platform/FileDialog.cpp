#include "FileDialog.h"

#include "MessageBox.h"

namespace {

class NoFileDialogs final : public FileDialogs {
 public:
  bool start(const FileDialogRequest&) override {
    showMessageBox("No file dialog is available. Install zenity or kdialog, or run a desktop file-chooser portal.",
                   "Error...", MessageIcon::Error);
    return false;
  }
  std::optional<FileDialogResult> poll() override { return std::nullopt; }
  bool busy() const override { return false; }
};

}  // namespace

std::unique_ptr<FileDialogs> createSystemFileDialogs() { return std::make_unique<NoFileDialogs>(); }
