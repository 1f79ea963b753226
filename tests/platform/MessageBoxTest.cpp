/*
 * Tests where a message box ends up: in a hook, in a zenity or kdialog program, or on standard
 * error when there is no display or no program that starts. The fixture puts a private folder on
 * the PATH and fills it with scripts that record their arguments and environment. The dialog runs
 * detached, so a test calls showMessageBox and then waits for the script's output file. Changes to
 * the environment go through one object that undoes them when the fixture is destroyed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MessageBox.h"

namespace {

struct Shown {
  std::string text, caption;
  MessageIcon icon;
};
std::vector<Shown> shown;
void record(const char* text, const char* caption, MessageIcon icon) { shown.push_back({text, caption, icon}); }

// Sets environment variables for one test and restores them after.
class ScopedEnvironment {
 public:
  // Undoing in reverse order matters when a name was set twice. DISPLAY goes to ":77" in SetUp and
  // is unset by some tests; walking back restores ":77" first and the value from before the test
  // last.
  ~ScopedEnvironment() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
  void set(const std::string& name, const char* value) {
    // The old value is copied into a string before setenv or unsetenv runs, as either may
    // invalidate the pointer from getenv.
    const char* old = getenv(name.c_str());
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name.c_str(), value, 1);
    else
      unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// A folder with stand-in dialog programs that write what they were given.
class FakeDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quelta-dialogs-XXXXXX";
    folder = mkdtemp(pattern);
    environment.set("PATH", folder.c_str());
    environment.set("DISPLAY", ":77");
    environment.set("WAYLAND_DISPLAY", nullptr);
    environment.set("XDG_CURRENT_DESKTOP", nullptr);
    environment.set("LD_LIBRARY_PATH", "/host/private/libs");
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  void install(const std::string& program, const std::string& body) {
    const std::string path = folder + "/" + program;
    std::ofstream(path) << body;
    chmod(path.c_str(), 0755);
  }
  // The program records its arguments, one per line, then its environment.
  void installRecorder(const std::string& program) {
    // The script writes to a .tmp file and renames it at the end, so waitForOutput cannot see a
    // half-written record. It calls env and mv by full path because the PATH holds just this
    // folder.
    install(program, "#!/bin/sh\nout=\"" + folder + "/" + program +
                         ".out\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                         "/usr/bin/env >> \"$out.tmp\"\n/bin/mv \"$out.tmp\" \"$out\"\n");
  }
  // Looks 500 times, 10 ms apart, so it gives up after about 5 seconds and then returns an empty
  // text, which fails the comparison in the test.
  std::string waitForOutput(const std::string& program) {
    const std::string path = folder + "/" + program + ".out";
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder;
  ScopedEnvironment environment;
};

TEST(MessageBox, HookReceivesTheMessage) {
  shown.clear();
  setMessageBoxHook(record);
  showMessageBox("Could not create registry key for storing MIDI settings!", "Error...");
  // Null text must reach the hook as an empty string; record builds std::string objects from its
  // arguments and could not take null.
  showMessageBox(nullptr, nullptr, MessageIcon::Error);
  setMessageBoxHook(nullptr);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "Could not create registry key for storing MIDI settings!");
  EXPECT_EQ(shown[0].caption, "Error...");
  EXPECT_EQ(shown[0].icon, MessageIcon::None);
  EXPECT_EQ(shown[1].text, "");
  EXPECT_EQ(shown[1].icon, MessageIcon::Error);
}

TEST_F(FakeDialogs, WithoutDisplayTheMessageGoesToStandardError) {
  installRecorder("zenity");
  environment.set("DISPLAY", nullptr);
  // Set but empty has to count as no Wayland display.
  environment.set("WAYLAND_DISPLAY", "");
  ::testing::internal::CaptureStderr();
  showMessageBox("Invalid file format!", "Error...");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error... Invalid file format!\n");
  EXPECT_FALSE(std::filesystem::exists(folder + "/zenity.out"));
}

TEST_F(FakeDialogs, WithoutDialogProgramTheMessageGoesToStandardError) {
  ::testing::internal::CaptureStderr();
  showMessageBox("Not a bank file!", "Error...");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error... Not a bank file!\n");
}

TEST_F(FakeDialogs, ZenityRunsDetachedWithoutTheHostsLibraryPath) {
  installRecorder("zenity");
  // With both programs present and no desktop named, zenity is the one expected to run.
  installRecorder("kdialog");
  ::testing::internal::CaptureStderr();
  showMessageBox("a <b> & \"c\" $(touch x) `y`", "Error...", MessageIcon::Error);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // No child is left to reap: the dialog belongs to init, not to us.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  const std::string output = waitForOutput("zenity");
  // Cuts the record after the message: "--text\n" is 7 characters long, and the next line break
  // ends the text. What follows is the environment. The characters <, > and & arrive escaped for
  // markup, while quotes, $( ) and backticks stay as they are.
  EXPECT_EQ(output.substr(0, output.find("\n", output.find("--text\n") + 7) + 1),
            "--error\n--title\nError...\n--text\na &lt;b&gt; &amp; \"c\" $(touch x) `y`\n");
  EXPECT_EQ(output.find("LD_LIBRARY_PATH"), std::string::npos);
  EXPECT_NE(output.find("DISPLAY=:77"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder + "/kdialog.out"));
}

TEST_F(FakeDialogs, KdialogOnAKdeDesktopOrAlone) {
  installRecorder("kdialog");
  environment.set("DISPLAY", nullptr);
  // A Wayland display alone is enough for a dialog program to be tried.
  environment.set("WAYLAND_DISPLAY", "wayland-0");
  showMessageBox("Message", "Error...");
  const std::string output = waitForOutput("kdialog");
  EXPECT_EQ(output.substr(0, output.find("Message\n") + 8), "--title\nError...\n--msgbox\nMessage\n");
  EXPECT_EQ(output.find("LD_LIBRARY_PATH"), std::string::npos);
}

TEST_F(FakeDialogs, ProgramThatCannotStartFallsBackToStandardError) {
  // The literal is split because E is a hex digit and would otherwise be read as part of \x7f. The
  // file may be executed but is no valid program, so the start itself fails.
  install("zenity", "\x7f" "ELF not really");
  ::testing::internal::CaptureStderr();
  showMessageBox("Message", "Error...");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error... Message\n");
}

}  // namespace
