#pragma once
// The platform's open and save dialogs. A dialog runs outside the caller's
// thread (a child process watched by a worker thread, or an asynchronous
// desktop-portal request): start() returns at once, and the caller collects
// the answer with poll(), typically from its idle pass. The editor never
// blocks the host's user-interface thread and keeps painting meanwhile.
//
// Threads: start, poll and busy are called from one thread (the editor's
// user-interface thread); never from the audio thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct FileDialogRequest {
  enum class Mode { Open, Save } mode = Mode::Open;
  std::string title;             // e.g. "Select bank to load..."
  std::string filterLabel;       // e.g. "Vantry Banks"; offered with "All Files", this one preselected
  std::string filterPattern;     // e.g. "*.qlb"
  std::string defaultExtension;  // e.g. "qlb", added when the user typed none
  std::string initialDirectory;  // where the dialog opens
  std::string fileName;          // pre-filled file name
  std::uintptr_t ownerWindow = 0;  // X window id of the editor window (0: none)
};

struct FileDialogResult {
  bool accepted = false;
  std::string path;  // a whole path
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Starts a dialog and returns at once (never waits for the user). False when a
  // dialog is already open or none can be shown (the user has been told why).
  virtual bool start(const FileDialogRequest& request) = 0;
  // The answer of the finished dialog, handed out once; nullopt while it runs or
  // when none is pending.
  virtual std::optional<FileDialogResult> poll() = 0;
  virtual bool busy() const = 0;
};

// The desktop's file-chooser portal where one runs, else zenity or kdialog,
// else a message that no file dialog is available.
std::unique_ptr<FileDialogs> createSystemFileDialogs();
