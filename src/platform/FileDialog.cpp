// The system file dialogs: the desktop portal first, else zenity or kdialog
// run as child processes. Either way the dialog lives on a worker thread, so
// start() returns at once and the caller's window keeps painting.
//
// The programs are started with an argument vector (no shell ever parses the
// titles or paths) and without the host's LD_LIBRARY_PATH, which could load
// the host's copies of the toolkit libraries into them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "DialogBackends.h"
#include "FileDialog.h"
#include "MessageBox.h"

// Shows one open or save dialog at a time and hands its answer back through a mutex-guarded slot.
// start() decides on the caller's thread which ways are open, then a worker runs the dialog, adds
// a missing extension, asks before replacing the file so named, and stores the result; poll()
// takes that result, joins the worker and makes room for the next start(). The destructor raises
// the cancel flag, signals the running child's process group and joins, so the worker never
// outlives the object it uses.
extern char** environ;

namespace {

constexpr const char* kNoDialogMessage =
    "No file dialog is available. Install zenity (for example: apt install zenity) or kdialog, "
    "or run a desktop with a file-chooser portal (xdg-desktop-portal).";

enum class Program { Zenity, KDialog };

// The path is absolute, because findOnPath accepts only folders that begin with a slash; it serves
// as argv[0] and as the file to spawn.
struct ProgramChoice {
  Program program;
  std::string path;
};

// Returns the first match in PATH order, or an empty string when PATH is unset or nothing fits.
std::string findOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string list = path;
  std::size_t start = 0;
  // "/usr/bin::/bin" yields "/usr/bin", an empty entry and "/bin". The last search finds no colon,
  // so end is clamped to the size, 14, and start becomes 15, which ends the loop.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::string folder = list.substr(start, end - start);
    // An empty entry would mean the working directory: never searched.
    if (!folder.empty() && folder.front() == '/') {
      const std::string candidate = folder + "/" + name;
      struct stat info {};
      // The regular-file test is needed because a directory can pass X_OK as well.
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return {};
}

// A variable that is set but empty counts as no display.
bool haveDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

std::optional<ProgramChoice> findDialogProgram() {
  if (!haveDisplay()) return std::nullopt;
  if (std::string zenity = findOnPath("zenity"); !zenity.empty()) return ProgramChoice{Program::Zenity, zenity};
  if (std::string kdialog = findOnPath("kdialog"); !kdialog.empty()) return ProgramChoice{Program::KDialog, kdialog};
  return std::nullopt;
}

// The 16 compared characters include the equals sign, so a variable whose name merely begins the
// same way is kept.
std::vector<std::string> environmentWithoutLibraryPath() {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::strncmp(*entry, "LD_LIBRARY_PATH=", 16) != 0) out.emplace_back(*entry);
  return out;
}

// An absolute file name wins over the directory. Otherwise "/home/a" and "x.qlb" give
// "/home/a/x.qlb", and with both empty the result is empty, which dialogArguments handles for each
// program.
std::string startPath(const FileDialogRequest& request) {
  if (!request.fileName.empty() && request.fileName.front() == '/') return request.fileName;
  std::string directory = request.initialDirectory;
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory + request.fileName;
}

// Window 4194307 becomes "0x400003".
std::string hexWindow(std::uintptr_t window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(window));
  return text;
}

std::vector<std::string> dialogArguments(const ProgramChoice& choice, const FileDialogRequest& request) {
  const bool save = request.mode == FileDialogRequest::Mode::Save;
  const std::string start = startPath(request);
  std::vector<std::string> args{choice.path};
  if (choice.program == Program::Zenity) {
    args.insert(args.end(), {"--file-selection", "--title=" + request.title});
    if (save) args.insert(args.end(), {"--save", "--confirm-overwrite"});
    if (!start.empty()) args.push_back("--filename=" + start);
    // zenity preselects its first filter: the kind's own comes first.
    args.push_back("--file-filter=" + request.filterLabel + " | " + request.filterPattern);
    args.push_back("--file-filter=All Files | *");
    if (request.ownerWindow) args.push_back("--attach=" + hexWindow(request.ownerWindow));
  } else {
    args.insert(args.end(), {"--title", request.title});
    if (request.ownerWindow) args.insert(args.end(), {"--attach", hexWindow(request.ownerWindow)});
    args.push_back(save ? "--getsavefilename" : "--getopenfilename");
    // The start path is a positional argument here, so it cannot be left out as it is for zenity;
    // "." takes its place when empty.
    args.push_back(start.empty() ? std::string(".") : start);
    // kdialog wants the pattern before the label, the reverse of zenity, and a newline between
    // filters.
    args.push_back(request.filterPattern + "|" + request.filterLabel + "\n*|All Files");
  }
  return args;
}

std::vector<std::string> questionArguments(const ProgramChoice& choice, const std::string& text,
                                           std::uintptr_t ownerWindow) {
  std::vector<std::string> args{choice.path};
  if (choice.program == Program::Zenity) {
    args.insert(args.end(), {"--question", "--title=Confirm", "--text=" + text});
    if (ownerWindow) args.push_back("--attach=" + hexWindow(ownerWindow));
  } else {
    if (ownerWindow) args.insert(args.end(), {"--attach", hexWindow(ownerWindow)});
    args.insert(args.end(), {"--title", "Confirm", "--warningyesno", text});
  }
  return args;
}

}  // namespace

class SystemFileDialogs final : public FileDialogs {
 public:
  ~SystemFileDialogs() override {
    // The flag is raised before the mutex is taken. runProgram checks it under the same mutex
    // before spawning, so either no child starts or its pid is already visible here.
    cancelled.store(true);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (childPid > 0) ::kill(-childPid, SIGTERM);  // the dialog and anything it started
    }
    // Joined outside the lock, since the worker needs the mutex to clear childPid and to store its
    // answer before it can end.
    if (worker.joinable()) worker.join();
  }

  bool start(const FileDialogRequest& request) override {
    if (running) return false;
    const bool portal = portalMayRun();
    std::optional<ProgramChoice> program = findDialogProgram();
    if (!portal && !program) {
      showMessageBox(kNoDialogMessage, "Error...", MessageIcon::Error);
      return false;
    }
    // Assigning to a std::thread that is still joinable would terminate the process.
    if (worker.joinable()) worker.join();
    {
      std::lock_guard<std::mutex> lock(mutex);
      answer.reset();
    }
    running = true;
    // The request, the program choice and the environment are copied into the worker, so the
    // caller's request may go away once start() returns.
    worker = std::thread([this, request, portal, program, environment = environmentWithoutLibraryPath()] {
      // Runs without the mutex: holding it while the user decides would block poll() and the
      // destructor.
      FileDialogResult result = run(request, portal, program, environment);
      std::lock_guard<std::mutex> lock(mutex);
      answer = std::move(result);
    });
    return true;
  }

  std::optional<FileDialogResult> poll() override {
    if (!running) return std::nullopt;
    std::optional<FileDialogResult> result;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!answer) return std::nullopt;
      result = std::move(answer);
      // A moved-from optional still counts as holding a value, so it is emptied explicitly.
      answer.reset();
    }
    // Storing the answer was the worker's last step, so this join hardly waits. running falls only
    // afterwards, which keeps a new start() from meeting the old thread.
    worker.join();
    running = false;
    return result;
  }

  bool busy() const override { return running; }

 private:
  FileDialogResult run(const FileDialogRequest& request, bool portal, const std::optional<ProgramChoice>& program,
                       const std::vector<std::string>& environment) {
    FileDialogResult result;
    if (portal && runPortalDialog(request, cancelled, result) == DialogOutcome::Answered) {
      // A refused replacement clears the whole result, so the caller sees the same as after a
      // cancelled dialog.
      if (result.accepted && !completeSavePath(request, program, environment, result.path)) result = {};
      return result;
    }
    // Reached when start() counted on a portal alone and the portal then proved unavailable.
    if (!program) {
      showMessageBox(kNoDialogMessage, "Error...", MessageIcon::Error);
      return result;
    }
    std::string output;
    // Cancelling in the dialog gives a nonzero status and a failed start gives -1; both leave
    // accepted false.
    if (runProgram(dialogArguments(*program, request), environment, &output) != 0) return result;
    if (!output.empty() && output.back() == '\n') output.pop_back();
    if (output.empty() || output.front() != '/') return result;
    result.path = output;
    result.accepted = completeSavePath(request, program, environment, result.path);
    return result;
  }

  // The kind's extension goes onto a saved name that has none; when the name
  // so made is a file that exists, the dialog's own question was about
  // another name, so the user is asked again.
  bool completeSavePath(const FileDialogRequest& request, const std::optional<ProgramChoice>& program,
                        const std::vector<std::string>& environment, std::string& path) {
    if (request.mode != FileDialogRequest::Mode::Save || request.defaultExtension.empty()) return true;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A dot anywhere in the name counts as an extension: "/tmp/bank" becomes "/tmp/bank.qlb",
    // while "/tmp/my.bank" stays as it is.
    if (name.empty() || name.find('.') != std::string::npos) return true;
    path += "." + request.defaultExtension;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return true;
    if (!program) return false;  // nobody to ask: never overwrite unasked
    const std::string text = "The file \"" + path + "\" already exists. Do you want to replace it?";
    // Only status 0, the Yes answer, allows the replacement; No, a failed start and cancellation
    // all refuse it.
    return runProgram(questionArguments(*program, text, request.ownerWindow), environment, nullptr) == 0;
  }

  // Runs the program to its end; its standard output into `output` when given.
  // The exit status, or -1 when it could not run or was ended by a signal.
  int runProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                 std::string* output) {
    if (cancelled.load()) return -1;
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the child; the dup2 below makes descriptor 1 a
    // copy without that flag, so only standard output survives.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv, envp;
    // The pointers refer into args and environment, which must stay unchanged until posix_spawn
    // returns.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    // Its own process group, so that closing the dialog ends what it started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child's pid, which is why the destructor can
    // signal -childPid.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int spawned;
    {
      // Spawning and publishing the pid form one step under the mutex, leaving no moment when a
      // child runs that the destructor cannot see.
      std::lock_guard<std::mutex> lock(mutex);
      spawned =
          cancelled.load() ? ECANCELED : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
      if (spawned == 0) childPid = pid;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
      ::close(pipeEnds[0]);
      return -1;
    }
    char buffer[4096];
    for (;;) {
      pollfd readable{pipeEnds[0], POLLIN, 0};
      // The 200 ms timeout lets the loop notice cancellation even while something still holds the
      // pipe open without writing.
      const int ready = ::poll(&readable, 1, 200);
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) {
        if (cancelled.load()) break;
        continue;
      }
      const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // Zero is end of file, which can arrive because the parent closed its own write end above.
      if (got <= 0) break;
      // Past the cap, output is still read but dropped, so a talkative child never stalls on a
      // full pipe.
      if (output && output->size() < 65536) output->append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    // Wait without reaping first, so the pid cannot be reused while the
    // destructor might still signal it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      childPid = -1;
    }
    int status = 0;
    // Reaping is allowed now that childPid is -1 and the destructor will no longer signal this
    // pid.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::thread worker;
  bool running = false;  // the caller's thread only
  // Raised once, by the destructor, and not lowered again; the portal call polls it through a
  // const reference.
  std::atomic<bool> cancelled{false};
  std::mutex mutex;  // guards answer and childPid
  std::optional<FileDialogResult> answer;
  // Positive only from a successful spawn until the child has been seen to exit.
  pid_t childPid = -1;
};

std::unique_ptr<FileDialogs> createSystemFileDialogs() { return std::make_unique<SystemFileDialogs>(); }
