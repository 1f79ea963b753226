#pragma once
// The ways a file dialog can be shown, tried in order by the system dialogs.
// Each runs on the dialog's worker thread and may take as long as the user.

#include <atomic>
#include <string>

#include "FileDialog.h"

enum class DialogOutcome { Answered, Unavailable };

// The desktop's file-chooser portal over the session bus. Unavailable when no
// session bus or no portal answers; the request is then left to the programs.
DialogOutcome runPortalDialog(const FileDialogRequest& request, const std::atomic<bool>& cancelled,
                              FileDialogResult& result);

// True when a portal might answer: a session bus is named in the environment.
bool portalMayRun();

// The path as a file:// URI and back (percent-encoded bytes).
std::string fileUriFromPath(const std::string& path);
bool pathFromFileUri(const std::string& uri, std::string& path);
