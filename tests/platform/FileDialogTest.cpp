#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FileDialog.h"
#include "MessageBox.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Filled through recordMessage, which SetUp installs as the message box hook, so that an error
// message ends up here as "caption text" and can be compared.
std::vector<std::string> shownMessages;
void recordMessage(const char* text, const char* caption, MessageIcon) {
  shownMessages.push_back(std::string(caption) + " " + text);
}

std::string readText(const std::string& path) {
  // A file that cannot be opened reads as empty text, so a log that was never written gives no
  // calls rather than an error.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A final line break adds no empty entry, but empty lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) out.push_back(line);
  return out;
}

// Polls like an idle pass until the dialog answers.
std::optional<FileDialogResult> waitForAnswer(FileDialogs& dialogs) {
  // The deadline turns a dialog that hangs into a missing answer after 20 seconds. A cancelled
  // dialog does answer, with accepted false, so callers check the optional first and accepted
  // second.
  for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
    if (auto answer = dialogs.poll()) return answer;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

// The values here come back in the expected arguments below: the owner window, for one, as
// --attach=0x3c00007 for zenity and as x11:3c00007 for the portal.
FileDialogRequest bankRequest(FileDialogRequest::Mode mode, const std::string& directory) {
  FileDialogRequest request;
  request.mode = mode;
  request.title = mode == FileDialogRequest::Mode::Open ? "Select bank to load..." : "Save bank as...";
  request.filterLabel = "Vantry Banks";
  request.filterPattern = "*.qlb";
  request.defaultExtension = "qlb";
  request.initialDirectory = directory;
  request.fileName = "last.qlb";
  request.ownerWindow = 0x3c00007;
  return request;
}

// The environment of one test: a private PATH with stand-in dialog programs,
// no session bus, a display name the stand-ins never use.
class DialogEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/quelta-dialogs-XXXXXX";
    root = std::string(mkdtemp(pattern)) + "/";
    fs::create_directories(root + "bin");
    // Unset is stored as nullopt, apart from empty, so that TearDown can unset the variable again
    // instead of leaving it empty. This has to happen before the first setenv below.
    for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                             "LD_LIBRARY_PATH"})
      if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
      else saved.emplace_back(name, std::nullopt);
    setenv("PATH", (root + "bin").c_str(), 1);
    setenv("DISPLAY", ":stand-in", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    // A marker for the host's library path. The scripts log what they see of it, and the tests
    // expect "unset", meaning it was taken out before the program started.
    setenv("LD_LIBRARY_PATH", "/host/private/libs", 1);
    // TearDown does not restore these, so they are cleared here to keep one test's answers out of
    // the next. Unset, the script prints an empty line, exits with 0 and answers questions with 1,
    // a no.
    for (const char* name : {"STANDIN_ANSWER", "STANDIN_STATUS", "STANDIN_SLEEP", "QUESTION_STATUS"}) unsetenv(name);
    setenv("STANDIN_LOG", (root + "log").c_str(), 1);
    shownMessages.clear();
    setMessageBoxHook(recordMessage);
  }
  void TearDown() override {
    setMessageBoxHook(nullptr);
    for (const auto& [name, value] : saved)
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    // The error code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // A dialog program that logs its arguments (one per line, then "--") and its
  // LD_LIBRARY_PATH, then answers STANDIN_ANSWER with status STANDIN_STATUS;
  // asked a question, it answers with QUESTION_STATUS.
  void installStandIn(const char* name) {
    const std::string path = root + "bin/" + name;
    // The stream is a temporary that closes at the end of the statement; a script still open for
    // writing could not be executed. In the script the question check comes before the sleep and
    // the answer, so a question ends at once and prints nothing.
    std::ofstream(path) << "#!/bin/sh\n"
                           "for arg in \"$@\"; do printf '%s\\n' \"$arg\" >> \"$STANDIN_LOG\"; done\n"
                           "printf 'LD_LIBRARY_PATH=%s\\n--\\n' \"${LD_LIBRARY_PATH-unset}\" >> \"$STANDIN_LOG\"\n"
                           "case \"$*\" in *--question*|*--warningyesno*) exit \"${QUESTION_STATUS:-1}\";; esac\n"
                           "[ -n \"$STANDIN_SLEEP\" ] && /bin/sleep \"$STANDIN_SLEEP\"\n"
                           "printf '%s\\n' \"$STANDIN_ANSWER\"\n"
                           "exit \"${STANDIN_STATUS:-0}\"\n";
    chmod(path.c_str(), 0755);
  }

  // Splits the log at the "--" lines. Each one closes a call and opens the next list, so
  // "a\nb\n--\n" gives {a, b} and an empty list, which pop_back drops. A call still being logged
  // is dropped the same way, and an empty log gives no calls.
  std::vector<std::vector<std::string>> calls() {
    std::vector<std::vector<std::string>> out(1);
    for (const std::string& line : lines(readText(root + "log"))) {
      if (line == "--") out.emplace_back();
      else out.back().push_back(line);
    }
    out.pop_back();
    return out;
  }

  // Ends in a slash, so names are appended directly.
  std::string root;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(DialogEnvironment, ZenityGetsAnArgumentVectorAndAnswersAPath) {
  installStandIn("zenity");
  // Characters a shell would act on reach the program as they are.
  const std::string answer = root + "my $(banks) & 'x'.qlb";
  setenv("STANDIN_ANSWER", answer.c_str(), 1);
  auto dialogs = createSystemFileDialogs();
  FileDialogRequest request = bankRequest(FileDialogRequest::Mode::Open, root + "in;dir/");
  ASSERT_TRUE(dialogs->start(request));
  EXPECT_TRUE(dialogs->busy());
  // The refused second start must not disturb the first: its answer still arrives below, and one
  // call is logged.
  EXPECT_FALSE(dialogs->start(request)) << "one dialog at a time";
  const auto result = waitForAnswer(*dialogs);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->accepted);
  EXPECT_EQ(result->path, answer);
  EXPECT_FALSE(dialogs->busy());
  EXPECT_FALSE(dialogs->poll()) << "an answer is handed out once";
  ASSERT_EQ(calls().size(), 1u);
  // The last entry is no argument but the environment line that the script logs after them. The
  // folder and file name of the request arrive joined in --filename.
  EXPECT_EQ(calls()[0], (std::vector<std::string>{"--file-selection", "--title=Select bank to load...",
                                                  "--filename=" + root + "in;dir/last.qlb",
                                                  "--file-filter=Vantry Banks | *.qlb", "--file-filter=All Files | *",
                                                  "--attach=0x3c00007", "LD_LIBRARY_PATH=unset"}));
  EXPECT_TRUE(shownMessages.empty());
}

// Runs the save cases through a fresh dialog object each. "fresh" gets the default extension and
// "fresh.bank" keeps its own. "taken" becomes taken.qlb, which exists, although the program was
// given a name that does not; so a second call must ask, and its exit status decides.
TEST_F(DialogEnvironment, SavesAskBeforeOverwritingAndGetTheirExtension) {
  installStandIn("zenity");
  std::ofstream(root + "taken.qlb") << "x";
  // The call count covers the file dialog itself plus the overwrite question, if one was asked.
  struct Case {
    const char* answer;
    const char* questionStatus;
    bool accepted;
    std::string path;
    std::size_t calls;
  };
  const Case cases[] = {
      {"fresh", "1", true, root + "fresh.qlb", 1},
      {"fresh.bank", "1", true, root + "fresh.bank", 1},
      {"taken", "1", false, "", 2},  // the name with its extension exists: asked, and the user says no
      {"taken", "0", true, root + "taken.qlb", 2},
  };
  for (const Case& c : cases) {
    // The scripts append to the log, so it would otherwise still hold the calls of the case
    // before.
    fs::remove(root + "log");
    setenv("STANDIN_ANSWER", (root + c.answer).c_str(), 1);
    setenv("QUESTION_STATUS", c.questionStatus, 1);
    auto dialogs = createSystemFileDialogs();
    ASSERT_TRUE(dialogs->start(bankRequest(FileDialogRequest::Mode::Save, root)));
    const auto result = waitForAnswer(*dialogs);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->accepted, c.accepted) << c.answer;
    if (c.accepted) {
      EXPECT_EQ(result->path, c.path);
    }
    const auto made = calls();
    ASSERT_EQ(made.size(), c.calls) << c.answer;
    EXPECT_THAT(made[0], ::testing::IsSupersetOf({"--save", "--confirm-overwrite", "--title=Save bank as..."}));
    if (c.calls == 2) {
      EXPECT_THAT(made[1], ::testing::Contains("--question"));
    }
  }
}

// Goes through three states of the private folder in turn: kdialog alone, which is used as zenity
// is missing; kdialog ending with status 1; and no program at all, where start() itself fails and
// a message is shown.
TEST_F(DialogEnvironment, CancelAndKDialogAndNoDialog) {
  installStandIn("kdialog");
  setenv("STANDIN_ANSWER", (root + "from kde.qlp").c_str(), 1);
  {
    auto dialogs = createSystemFileDialogs();
    FileDialogRequest request = bankRequest(FileDialogRequest::Mode::Open, root);
    // Without an owner window the expected arguments hold no window option.
    request.ownerWindow = 0;
    ASSERT_TRUE(dialogs->start(request));
    const auto result = waitForAnswer(*dialogs);
    ASSERT_TRUE(result && result->accepted);
    EXPECT_EQ(result->path, root + "from kde.qlp");
    EXPECT_EQ(calls()[0], (std::vector<std::string>{"--title", "Select bank to load...", "--getopenfilename",
                                                    root + "last.qlb", "*.qlb|Vantry Banks", "*|All Files",
                                                    "LD_LIBRARY_PATH=unset"}));
  }
  {
    // STANDIN_ANSWER is still set, so the script prints a path as before; the exit status alone
    // must make this a cancel.
    setenv("STANDIN_STATUS", "1", 1);
    auto dialogs = createSystemFileDialogs();
    ASSERT_TRUE(dialogs->start(bankRequest(FileDialogRequest::Mode::Open, root)));
    const auto result = waitForAnswer(*dialogs);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->accepted) << "cancelled";
  }
  fs::remove(root + "bin/kdialog");
  {
    auto dialogs = createSystemFileDialogs();
    EXPECT_FALSE(dialogs->start(bankRequest(FileDialogRequest::Mode::Open, root)));
    EXPECT_FALSE(dialogs->busy());
    ASSERT_EQ(shownMessages.size(), 1u);
    EXPECT_THAT(shownMessages[0], ::testing::StartsWith("Error... No file dialog is available. Install zenity"));
  }
}

// The script sleeps for 30 seconds, so destroying the object in under 5 shows that it does not
// wait for the program to finish by itself.
TEST_F(DialogEnvironment, ClosingWhileADialogIsOpenEndsIt) {
  installStandIn("zenity");
  setenv("STANDIN_SLEEP", "30", 1);
  auto dialogs = createSystemFileDialogs();
  ASSERT_TRUE(dialogs->start(bankRequest(FileDialogRequest::Mode::Open, root)));
  // Gives the script time to start, so that a running dialog is ended and not one about to begin.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(dialogs->poll());
  const auto before = std::chrono::steady_clock::now();
  dialogs.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

// A started helper process, ended by its pid.
class Child {
 public:
  // Starts args[0], which must be a full path because posix_spawn does not search the PATH, with
  // its standard output on a pipe for firstLine. Extra variables are appended to the inherited
  // ones; SetUp has unset the bus address, so the appended one is its sole entry.
  Child(std::vector<std::string> args, const std::vector<std::string>& extraEnvironment = {}) {
    int ends[2];
    if (pipe(ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // These pointers lead into the strings of args and environment, so they are collected after
    // both are complete; a later insertion could move the strings.
    std::vector<char*> argv, envp;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, reading would not see the end of the output when the
    // child exits, and firstLine could wait forever.
    close(ends[1]);
    output = fdopen(ends[0], "r");
  }
  ~Child() {
    // The check matters: kill with -1 would signal all processes this user may signal. The wait
    // after it leaves no zombie behind.
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (output) fclose(output);
  }
  std::string firstLine() {
    char line[1024];
    if (!output || !fgets(line, sizeof line, output)) return {};
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

 private:
  pid_t pid = -1;
  FILE* output = nullptr;
};

bool portalStandInCanRun() {
  return access("/usr/bin/dbus-daemon", X_OK) == 0 &&
         system("/usr/bin/python3 -c 'import dbus, dbus.service, gi.repository.GLib' 2>/dev/null") == 0;
}

TEST_F(DialogEnvironment, PortalIsAskedFirstOnAPrivateBus) {
  if (!portalStandInCanRun()) GTEST_SKIP() << "dbus-daemon or python3-dbus missing";
  installStandIn("zenity");  // present, but the portal comes first
  Child bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
  const std::string address = bus.firstLine();
  ASSERT_FALSE(address.empty());
  const std::string log = root + "portal.json";
  fs::create_directories(root + "some folder");
  // The address is passed on explicitly because this process does not have it in its own
  // environment yet.
  Child portal({"/usr/bin/python3", QUELTA_PORTAL_STANDIN, log, "file://" + root + "some%20folder/chosen%C3%A9.qlb"},
               {"DBUS_SESSION_BUS_ADDRESS=" + address});
  ASSERT_EQ(portal.firstLine(), "ready");
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  auto dialogs = createSystemFileDialogs();
  FileDialogRequest request = bankRequest(FileDialogRequest::Mode::Save, root + "some folder/");
  request.fileName = "mine.qlb";
  ASSERT_TRUE(dialogs->start(request));
  const auto result = waitForAnswer(*dialogs);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->accepted);
  EXPECT_EQ(result->path, root + "some folder/chosen\xC3\xA9.qlb");
  EXPECT_FALSE(fs::exists(root + "log")) << "zenity was not asked";

  const std::string record = readText(log);
  for (const std::string& expected :
       {std::string("\"method\": \"SaveFile\""), std::string("\"parent\": \"x11:3c00007\""),
        std::string("\"title\": \"Save bank as...\""), std::string("\"modal\": true"),
        std::string("\"filters\": [[\"All Files\", [[0, \"*\"]]], [\"Vantry Banks\", [[0, \"*.qlb\"]]]]"),
        std::string("\"current_filter\": [\"Vantry Banks\", [[0, \"*.qlb\"]]]"),
        "\"current_folder\": \"" + root + "some folder/\\u0000\"", std::string("\"current_name\": \"mine.qlb\"")})
    EXPECT_THAT(record, ::testing::HasSubstr(expected));
}

}  // namespace

namespace {

TEST_F(DialogEnvironment, ABusWithoutAPortalLeavesTheDialogToZenity) {
  if (!portalStandInCanRun()) GTEST_SKIP() << "dbus-daemon missing";
  installStandIn("zenity");
  setenv("STANDIN_ANSWER", (root + "picked.qlm").c_str(), 1);
  Child bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
  const std::string address = bus.firstLine();
  ASSERT_FALSE(address.empty());
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  auto dialogs = createSystemFileDialogs();
  ASSERT_TRUE(dialogs->start(bankRequest(FileDialogRequest::Mode::Open, root)));
  const auto result = waitForAnswer(*dialogs);
  ASSERT_TRUE(result && result->accepted);
  EXPECT_EQ(result->path, root + "picked.qlm");
  EXPECT_EQ(calls().size(), 1u);
}

}  // namespace
