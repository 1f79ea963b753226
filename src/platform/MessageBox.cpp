#include "MessageBox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::atomic<MessageBoxHook> messageBoxHook{nullptr};

bool isSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && value[0] != '\0';
}

std::string findOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  const std::string folders = path && path[0] ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t colon = folders.find(':', start);
    if (colon == std::string::npos) colon = folders.size();
    const std::string folder = folders.substr(start, colon - start);
    start = colon + 1;
    if (folder.empty() || folder[0] != '/') continue;  // never run programs from the current folder
    const std::string candidate = folder + '/' + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

std::string escapeMarkup(const char* text) {
  std::string out;
  for (const char* c = text; *c; ++c) {
    switch (*c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += *c;
    }
  }
  return out;
}

// Starts the program as a grandchild that init adopts, so it never becomes
// our zombie and we never wait for the user. The host's library path is
// dropped: it belongs to the host, and dialog programs fail to start with it.
// True once the program has been executed.
bool launchDetached(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::strncmp(*entry, "LD_LIBRARY_PATH=", 16) != 0) envp.push_back(*entry);
  envp.push_back(nullptr);

  // Reports an exec failure of the grandchild; closes unread on success.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls from here on: the host may have other threads.
    ::close(report[0]);
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::setsid();
      if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      const int error = errno;
      [[maybe_unused]] ssize_t ignored = ::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  ::close(report[1]);
  if (devNull >= 0) ::close(devNull);
  if (child < 0) {
    ::close(report[0]);
    return false;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A host that ignores SIGCHLD reaps for us (ECHILD); the pipe still tells.
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  return got == 0;
}

bool showDialog(const char* text, const char* caption, MessageIcon icon) {
  if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) return false;
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const bool preferKde = desktop && std::strstr(desktop, "KDE");
  const std::string zenity = findOnPath("zenity");
  const std::string kdialog = findOnPath("kdialog");
  if (!kdialog.empty() && (preferKde || zenity.empty()))
    return launchDetached(kdialog, {"--title", caption, icon == MessageIcon::Error ? "--error" : "--msgbox", text});
  if (!zenity.empty())
    return launchDetached(zenity, {icon == MessageIcon::Error ? "--error" : "--info", "--title", caption, "--text",
                                   escapeMarkup(text)});
  return false;
}

}  // namespace

void setMessageBoxHook(MessageBoxHook hook) { messageBoxHook.store(hook, std::memory_order_release); }

void showMessageBox(const char* text, const char* caption, MessageIcon icon) {
  if (!text) text = "";
  if (!caption) caption = "";
  if (MessageBoxHook hook = messageBoxHook.load(std::memory_order_acquire)) {
    hook(text, caption, icon);
    return;
  }
  if (showDialog(text, caption, icon)) return;
  std::fprintf(stderr, "%s %s\n", caption, text);
  std::fflush(stderr);
}
