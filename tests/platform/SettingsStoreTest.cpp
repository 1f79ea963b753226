/*
 * Tests a settings store that keeps keys as sections of an ini file below a temporary
 * configuration folder. A key is opened or created, takes values that stay staged, and writes them
 * on commit, merged with what the file holds by then; the tests compare the resulting text or read
 * it back through a second key. Later tests bring in other processes: writers in parallel, a
 * writer killed at each step, and one that holds the lock file. A commit may return before its
 * values are on disk, so tests with competing writers call waitForDeferredWrites before they rely
 * on the file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SettingsStore.h"
#include "TempConfig.h"

namespace {

// Both keys live in the same file, Vantry-audio/Quelta.ini, as the sections [Quelta/MIDI] and
// [Quelta]. Many tests use the second one to check that a neighbour section is left alone.
constexpr const char* kMidiKey = "Vantry-audio/Quelta/MIDI";
constexpr const char* kMainKey = "Vantry-audio/Quelta";

class SettingsStoreTest : public ::testing::Test {
 protected:
  TempConfig config;
};

// Lists whatever is in the folder, so that temporary files left behind by a write show up too. The
// folder must exist.
std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first part of a key names the folder and the second the file, while the section name starts
// again at the second part. Fewer than two parts, an empty part, "..", "=" or a line break make
// the key invalid, which shows as an empty file path.
TEST_F(SettingsStoreTest, KeyPathNamesFileAndSection) {
  SettingsKey key(kMidiKey);
  EXPECT_EQ(key.filePath(), config.root + "/Vantry-audio/Quelta.ini");
  EXPECT_EQ(key.sectionName(), "Quelta/MIDI");
  EXPECT_EQ(SettingsKey(kMainKey).sectionName(), "Quelta");
  for (const char* bad : {"", "Quelta", "Vantry-audio/", "/Quelta", "Vantry-audio/../x", "a/b=c", "a/b\nc"})
    EXPECT_TRUE(SettingsKey(bad).filePath().empty()) << bad;
}

TEST_F(SettingsStoreTest, ConfigFolderFallsBackToHomeWhenUnsetEmptyOrRelative) {
  // Copied into a string because the setenv below may invalidate the pointer from getenv.
  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", "/home/someone", 1);
  for (const char* xdg : {"", "relative/dir"}) {
    setenv("XDG_CONFIG_HOME", xdg, 1);
    EXPECT_EQ(SettingsKey::configDirectory(), "/home/someone/.config") << xdg;
  }
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(SettingsKey::configDirectory(), "/home/someone/.config");
  setenv("HOME", home.c_str(), 1);
}

// create() alone must leave no trace on disk. The section appears with the first commit that has
// values, so another reader does not find it empty in between.
TEST_F(SettingsStoreTest, KeyAppearsWithItsFirstValuesInOneWrite) {
  SettingsKey key(kMidiKey);
  EXPECT_FALSE(key.openForQuery());
  EXPECT_FALSE(key.openForWrite());
  EXPECT_FALSE(std::filesystem::exists(config.iniPath())) << "failed opens create nothing";
  ASSERT_TRUE(key.create());
  // A commit with nothing staged succeeds, yet writes nothing.
  EXPECT_TRUE(key.commit());
  EXPECT_FALSE(std::filesystem::exists(config.iniPath())) << "no empty section is published";
  EXPECT_FALSE(SettingsKey(kMidiKey).openForQuery());
  ASSERT_TRUE(key.setInt("param000", 102));
  ASSERT_TRUE(key.setInt("param001", 103));
  ASSERT_TRUE(key.commit());
  EXPECT_EQ(config.read(), "[Quelta/MIDI]\nparam000=102\nparam001=103\n");
  EXPECT_TRUE(SettingsKey(kMidiKey).openForQuery());
  EXPECT_FALSE(SettingsKey(kMainKey).openForQuery()) << "a subkey does not make its parent";
}

// A section counts as existing when it holds at least one usable value. Blank lines, comments, a
// line without "=" and a line without a name do not make one, but create() can still fill such a
// section.
TEST_F(SettingsStoreTest, SectionWithoutValuesCountsAsMissing) {
  for (const char* content : {"[Quelta/MIDI]\n", "[Quelta]\nx=1\n[Quelta/MIDI]\n\n; none\n", "[Quelta/MIDI]\nv\n=5\n"}) {
    config.write(content);
    SettingsKey key(kMidiKey);
    EXPECT_FALSE(key.openForQuery()) << content;
    EXPECT_FALSE(key.openForWrite()) << content;
    ASSERT_TRUE(key.create()) << content;
    EXPECT_EQ(key.getInt("param000"), std::nullopt);
    ASSERT_TRUE(key.setInt("param000", 102));
    ASSERT_TRUE(key.commit());
    SettingsKey again(kMidiKey);
    ASSERT_TRUE(again.openForQuery()) << content;
    EXPECT_EQ(again.getInt("param000"), 102);
  }
  // This is the file of the last round: its lines "v" and "=5" were dropped when the commit
  // rewrote it.
  EXPECT_EQ(config.read(), "[Quelta/MIDI]\nparam000=102\n");
}

// Values are written as plain text, and quotes are added where leading or trailing spaces would be
// lost in reading. An empty string is a value and stays distinct from a missing one. Sections
// stand in the order they were made, with a blank line between them.
TEST_F(SettingsStoreTest, ValuesRoundTripAsReadableText) {
  SettingsKey midi(kMidiKey);
  ASSERT_TRUE(midi.create());
  EXPECT_TRUE(midi.setInt("param000", 102));
  EXPECT_TRUE(midi.setInt("param001", 999));
  EXPECT_TRUE(midi.setInt("param002", -5));
  ASSERT_TRUE(midi.commit());
  SettingsKey bank(kMainKey);
  ASSERT_TRUE(bank.create());
  EXPECT_TRUE(bank.setString("defbankfile", "my bank.qlb"));
  EXPECT_TRUE(bank.setString("defbankdir", " /odd/ dir/ "));
  EXPECT_TRUE(bank.setString("empty", ""));
  ASSERT_TRUE(bank.commit());

  EXPECT_EQ(config.read(),
            "[Quelta/MIDI]\nparam000=102\nparam001=999\nparam002=-5\n\n"
            "[Quelta]\ndefbankfile=my bank.qlb\ndefbankdir=\" /odd/ dir/ \"\nempty=\n");

  SettingsKey again(kMainKey);
  ASSERT_TRUE(again.openForQuery());
  EXPECT_EQ(again.getString("defbankfile"), "my bank.qlb");
  EXPECT_EQ(again.getString("defbankdir"), " /odd/ dir/ ");
  EXPECT_EQ(again.getString("empty"), "");
  EXPECT_EQ(again.getString("missing"), std::nullopt);
  SettingsKey midiAgain(kMidiKey);
  ASSERT_TRUE(midiAgain.openForQuery());
  EXPECT_EQ(midiAgain.getInt("param000"), 102);
  EXPECT_EQ(midiAgain.getInt("param002"), -5);
}

TEST_F(SettingsStoreTest, UnstorableNamesAndTextsAreRefused) {
  SettingsKey key(kMainKey);
  EXPECT_FALSE(key.setString("a", "b")) << "not open";
  ASSERT_TRUE(key.create());
  // Each of these would read back as something else, such as a section header, a comment or a
  // different name, or has its spaces stripped.
  for (const char* name : {"", "a=b", "[x]", " lead", "trail ", ";c", "#c", "line\nbreak"})
    EXPECT_FALSE(key.setString(name, "v")) << name;
  // The text with a NUL needs its length of 3, or the string would end after "a". The last text is
  // not valid UTF-8.
  for (const std::string& text : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3), std::string("\xff")})
    EXPECT_FALSE(key.setString("name", text));
  // Inside a value, brackets, "=", ";" and "#" have no special meaning.
  EXPECT_TRUE(key.setString("name", "gr\xc3\xbc\xc3\x9f [=] ;#"));
  ASSERT_TRUE(key.commit());
  SettingsKey again(kMainKey);
  ASSERT_TRUE(again.openForQuery());
  EXPECT_EQ(again.getString("name"), "gr\xc3\xbc\xc3\x9f [=] ;#");
}

// A number must fill the whole value and fit 32 bits: 2147483647 is the last one accepted, and
// 2147483648 is missing rather than wrapped. Surrounding spaces, a plus sign, quotes and a
// trailing carriage return are tolerated; hexadecimal and trailing letters are not.
TEST_F(SettingsStoreTest, UnreadableValuesAreMissing) {
  struct Case {
    const char* line;
    std::optional<std::int32_t> value;
  };
  const Case cases[] = {
      {"v=102", 102},          {"  v  =  7  ", 7},      {"v=+12", 12},           {"v=-1", -1},
      {"v=2147483647", 2147483647}, {"v=2147483648", std::nullopt}, {"v=12abc", std::nullopt},
      {"v=0x10", std::nullopt}, {"v=", std::nullopt},    {"v=1 2", std::nullopt}, {"v=\"5\"", 5},
      {"v=1\r", 1},            {"v=\xff\xfe", std::nullopt}, {"v", std::nullopt},  {"=5", std::nullopt},
  };
  for (const Case& c : cases) {
    // The value w keeps the section from being empty, so that opening succeeds even where the
    // tested line is unusable.
    config.write(std::string("[Quelta/MIDI]\nw=0\n") + c.line + "\n");
    SettingsKey key(kMidiKey);
    ASSERT_TRUE(key.openForQuery()) << c.line;
    EXPECT_EQ(key.getInt("v"), c.value) << c.line;
  }
}

TEST_F(SettingsStoreTest, GarbledFilesNeverBreakReading) {
  std::string binary;
  // 7919 leaves 239 when divided by 256, which is odd, so the bytes run through all 256 values, 16
  // times over, and are the same on each run.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  struct Case {
    std::string content;
    bool opens;
    std::optional<std::int32_t> param000, param001;
  };
  // Damage must stay confined to its own line, so good lines after it are still read. A section
  // that appears twice is read as one, the later value winning (1, then 4), and values outside the
  // section do not count. The length 37 takes in the NUL and the whole line after it.
  const Case cases[] = {
      {binary, false, std::nullopt, std::nullopt},
      {"", false, std::nullopt, std::nullopt},
      {"[Quelta/MIDI", false, std::nullopt, std::nullopt},
      {"[Quelta/MIDI]\nparam000=10", true, 10, std::nullopt},  // truncated, no final line break
      {"[Quelta/MIDI]\nparam000=\xc3(\nparam001=3\n", true, std::nullopt, 3},
      {"param000=1\n[Quelta/MIDI]\nparam001=2\n", true, std::nullopt, 2},
      {"[Quelta/MIDI]\nparam000=1\n[Other]\nparam001=2\n[Quelta/MIDI]\nparam000=4\n", true, 4, std::nullopt},
      {"\xef\xbb\xbf; comment\r\n[Quelta/MIDI]\r\nparam000=6\r\n", true, 6, std::nullopt},
      {std::string("[Quelta/MIDI]\nparam000=1\0\nparam001=8\n", 37), true, std::nullopt, 8},
      {"[Quelta/MIDI]\n" + binary + "\nparam001=9\n", true, std::nullopt, 9},
  };
  for (const Case& c : cases) {
    config.write(c.content);
    SettingsKey key(kMidiKey);
    ASSERT_EQ(key.openForQuery(), c.opens) << ::testing::PrintToString(c.content.substr(0, 40));
    EXPECT_EQ(key.getInt("param000"), c.param000);
    EXPECT_EQ(key.getInt("param001"), c.param001);
  }
}

// Commit changes just the staged values: param000 and the other section stay, while lines that are
// no values disappear. The file mode is set to 0600 beforehand to show that rewriting does not
// fall back to a default mode.
TEST_F(SettingsStoreTest, CommitKeepsOtherValuesAndRewritesGarbageAway) {
  config.write("[Quelta]\ndefbankfile=a.qlb\ngarbage line\n\xff\xfe\n[Quelta/MIDI]\nparam000=1\nparam001=2\n");
  ASSERT_EQ(chmod(config.iniPath().c_str(), 0600), 0);
  SettingsKey key(kMidiKey);
  ASSERT_TRUE(key.openForWrite());
  EXPECT_TRUE(key.setInt("param001", 20));
  EXPECT_TRUE(key.setInt("param002", 30));
  // Reading goes to the values last loaded or committed, so a staged 20 does not hide the 2 until
  // commit succeeds.
  EXPECT_EQ(key.getInt("param001"), 2) << "staged values are not read back before commit";
  ASSERT_TRUE(key.commit());
  EXPECT_EQ(key.getInt("param001"), 20);
  EXPECT_EQ(config.read(), "[Quelta]\ndefbankfile=a.qlb\n\n[Quelta/MIDI]\nparam000=1\nparam001=20\nparam002=30\n");
  struct stat info {};
  ASSERT_EQ(stat(config.iniPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "the file keeps its permissions";
}

// Both keys are created before either writes, so the second knows nothing of param000. Its commit
// has to start from the file as it is then; writing out its own older view would lose the first
// one's value.
TEST_F(SettingsStoreTest, AnotherWritersValuesSurviveACommit) {
  SettingsKey first(kMidiKey), second(kMidiKey);
  ASSERT_TRUE(first.create());
  ASSERT_TRUE(second.create());
  first.setInt("param000", 1);
  second.setInt("param001", 2);
  ASSERT_TRUE(first.commit());
  ASSERT_TRUE(second.commit());
  SettingsKey reader(kMidiKey);
  ASSERT_TRUE(reader.openForQuery());
  EXPECT_EQ(reader.getInt("param000"), 1);
  EXPECT_EQ(reader.getInt("param001"), 2);
}

// Eight processes store 15 values each in the same section, 120 in all, and every one must be
// found at the end. Names carry the process number, so no two writers share a value: process 3
// stores 307 as p3_7.
TEST_F(SettingsStoreTest, ConcurrentProcessesAllStoreTheirValues) {
  constexpr int kProcesses = 8, kValuesEach = 15;
  std::vector<pid_t> children;
  for (int process = 0; process < kProcesses; ++process) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int i = 0; i < kValuesEach; ++i) {
        SettingsKey key(kMidiKey);
        // Until some process has published the section, opening fails and create() steps in.
        if (!key.openForWrite() && !key.create()) ++failures;
        const std::string name = "p" + std::to_string(process) + "_" + std::to_string(i);
        if (!key.setInt(name, process * 100 + i) || !key.commit()) ++failures;
      }
      // A commit can succeed while its write is still queued, and a queued write would be lost
      // when the process ends.
      if (!SettingsKey::waitForDeferredWrites(std::chrono::seconds(10))) ++failures;
      // _exit leaves without running the fixture's destructors in the child. The failure count is
      // at most 31 (two per round and one for the wait), so it fits an exit status.
      _exit(failures);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  SettingsKey key(kMidiKey);
  ASSERT_TRUE(key.openForQuery());
  for (int process = 0; process < kProcesses; ++process)
    for (int i = 0; i < kValuesEach; ++i)
      EXPECT_EQ(key.getInt("p" + std::to_string(process) + "_" + std::to_string(i)), process * 100 + i);
  for (const auto& entry : std::filesystem::directory_iterator(config.root + "/Vantry-audio")) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == "Quelta.ini" || name == "Quelta.ini.lock") << "left behind: " << name;
  }
}

TEST_F(SettingsStoreTest, FolderThatCannotBeMadeFailsCreate) {
  // A plain file where the vendor folder belongs: fails for every user, root included.
  std::ofstream(config.root + "/Vantry-audio") << "x";
  // The failed create() leaves the key closed, and a closed key refuses both staging and commit.
  SettingsKey key(kMidiKey);
  EXPECT_FALSE(key.create());
  EXPECT_FALSE(key.isOpen());
  EXPECT_FALSE(key.setInt("param000", 1));
  EXPECT_FALSE(key.commit());
}

// Write access is checked on opening, so the caller learns of it before staging values.
TEST_F(SettingsStoreTest, ReadOnlyFileIsNotWritten) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write read-only files";
  config.write("[Quelta/MIDI]\nparam000=1\n");
  chmod(config.iniPath().c_str(), 0444);
  SettingsKey key(kMidiKey);
  EXPECT_TRUE(key.openForQuery());
  EXPECT_FALSE(key.openForWrite());
  EXPECT_FALSE(key.create());
  EXPECT_EQ(config.read(), "[Quelta/MIDI]\nparam000=1\n");
}

// Opening a FIFO normally blocks until the other end is opened, which would hang the caller. The
// time limits catch that, first for the settings file itself and then for its lock file.
TEST_F(SettingsStoreTest, SomethingOtherThanAFileNeverBlocks) {
  std::filesystem::create_directories(config.root + "/Vantry-audio");
  ASSERT_EQ(mkfifo(config.iniPath().c_str(), 0644), 0);
  const auto start = std::chrono::steady_clock::now();
  SettingsKey key(kMidiKey);
  EXPECT_FALSE(key.openForQuery());
  EXPECT_FALSE(key.create());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  std::filesystem::remove(config.iniPath());
  std::filesystem::create_directories(config.iniPath());
  EXPECT_FALSE(key.openForQuery());
  EXPECT_FALSE(key.create());

  // Where the lock file belongs: a FIFO, then a folder.
  std::filesystem::remove(config.iniPath());
  ASSERT_EQ(mkfifo((config.iniPath() + ".lock").c_str(), 0644), 0);
  // Round 0 finds a FIFO as the lock file; its end swaps in a folder for round 1. Creating and
  // staging succeed without the lock, so the commit is the step that fails, and it must not write
  // unlocked.
  for (int round = 0; round < 2; ++round) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(key.create());
    ASSERT_TRUE(key.setInt("param000", 1));
    EXPECT_FALSE(key.commit()) << round;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(std::filesystem::exists(config.iniPath()));
    std::filesystem::remove(config.iniPath() + ".lock");
    std::filesystem::create_directories(config.iniPath() + ".lock");
  }
}

// A settings file may be a link into another folder. Replacing the link by a plain file would cut
// that tie, so the write has to reach the final target while the link keeps its text.
TEST_F(SettingsStoreTest, SymbolicLinksAreWrittenThroughAndStay) {
  const std::string dotfiles = config.root + "/dotfiles";
  std::filesystem::create_directories(dotfiles + "/deeper");
  std::filesystem::create_directories(config.root + "/Vantry-audio");
  struct Case {
    const char* name;
    std::string linkText;  // what the settings file's link points at
    std::string target;    // the file that must be written
    bool targetExists;
  };
  // The relative link is resolved from the folder that holds it, not from the working directory.
  // The chain leads through hop.ini to the target, so following a single link is not enough. The
  // dangling one points at a file that the commit must make.
  const Case cases[] = {
      {"absolute", dotfiles + "/quelta.ini", dotfiles + "/quelta.ini", true},
      {"relative", "../dotfiles/quelta.ini", dotfiles + "/quelta.ini", true},
      {"chain", dotfiles + "/hop.ini", dotfiles + "/deeper/quelta.ini", true},
      {"dangling", dotfiles + "/new.ini", dotfiles + "/new.ini", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(config.iniPath());
    // Clears the files and links of the round before and keeps the folders. Links are tested for
    // separately because a dangling one is not a regular file.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dotfiles))
      if (entry.is_regular_file() || entry.is_symlink()) std::filesystem::remove(entry.path());
    if (c.targetExists) std::ofstream(c.target) << "[Other]\nkept=1\n";
    if (std::string(c.name) == "chain") std::filesystem::create_symlink(c.target, dotfiles + "/hop.ini");
    std::filesystem::create_symlink(c.linkText, config.iniPath());

    SettingsKey key(kMidiKey);
    // The target holds another section or does not exist yet, so this key is not found either way.
    EXPECT_FALSE(key.openForQuery()) << c.name;
    ASSERT_TRUE(key.create()) << c.name;
    ASSERT_TRUE(key.setInt("param000", 102));
    ASSERT_TRUE(key.commit()) << c.name;

    EXPECT_TRUE(std::filesystem::is_symlink(config.iniPath())) << c.name;
    EXPECT_EQ(std::filesystem::read_symlink(config.iniPath()), c.linkText) << c.name;
    EXPECT_EQ(readText(c.target), std::string(c.targetExists ? "[Other]\nkept=1\n\n" : "") + "[Quelta/MIDI]\nparam000=102\n")
        << c.name;
    // Not even a lock file may appear beside the link; it belongs next to the target, as the check
    // below allows.
    EXPECT_EQ(filesIn(config.root + "/Vantry-audio"), std::set<std::string>{"Quelta.ini"}) << c.name;
    const std::string targetFolder = std::filesystem::path(c.target).parent_path();
    const std::string targetName = std::filesystem::path(c.target).filename();
    for (const std::string& name : filesIn(targetFolder))
      EXPECT_TRUE(name == targetName || name == targetName + ".lock" || name == "hop.ini" || name == "deeper")
          << c.name << " left behind: " << name;
    SettingsKey again(kMidiKey);
    ASSERT_TRUE(again.openForQuery()) << c.name;
    EXPECT_EQ(again.getInt("param000"), 102);
  }
}

// Each step of a write in turn: a child process dies right after it. Nothing
// but the settings file and its lock file may remain, the settings file is
// whole (old or new), and the next writer succeeds.
TEST_F(SettingsStoreTest, WriterKilledBetweenAnyTwoStepsLeavesOnlyTheFiles) {
  // Static so that the hook, a lambda without captures, can reach it. It is set before the fork,
  // and the child gets the value with its copy of the memory.
  static SettingsKey::WriteStep killAt;
  const std::string before = "[Quelta]\ndefbankfile=a.qlb\n\n[Quelta/MIDI]\nparam000=1\n";
  const std::string after = "[Quelta]\ndefbankfile=a.qlb\n\n[Quelta/MIDI]\nparam000=2\nparam001=3\n";
  const std::string fresh = "[Quelta/MIDI]\nparam000=2\nparam001=3\n";
  const std::set<std::string> allowed{"Quelta.ini", "Quelta.ini.lock"};
  for (const bool existing : {true, false}) {
    for (int step = 0; step < static_cast<int>(SettingsKey::WriteStep::Count); ++step) {
      const std::string folder = config.root + "/Vantry-audio";
      std::filesystem::remove_all(folder);
      if (existing) config.write(before);
      killAt = static_cast<SettingsKey::WriteStep>(step);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Installed in the child alone, so the parent's own commit further down runs through.
        SettingsKey::setWriteStepHook([](SettingsKey::WriteStep reached) {
          if (reached == killAt) raise(SIGKILL);
        });
        SettingsKey key(kMidiKey);
        const bool ok = key.create() && key.setInt("param000", 2) && key.setInt("param001", 3) && key.commit();
        _exit(ok ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      // Death by the signal also proves that the step was reached. A step that is skipped would
      // let the child exit normally and fail here.
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << step;
      for (const std::string& name : filesIn(folder))
        EXPECT_TRUE(allowed.count(name)) << "step " << step << " left behind: " << name;
      // The rename is the point where the new content takes over. A writer killed before it leaves
      // the old file, or none, and one killed at it or later leaves the new file complete.
      const bool renamed = step >= static_cast<int>(SettingsKey::WriteStep::Renamed);
      if (renamed)
        EXPECT_EQ(config.read(), existing ? after : fresh) << "step " << step;
      else if (existing)
        EXPECT_EQ(config.read(), before) << "step " << step;
      else
        EXPECT_FALSE(std::filesystem::exists(config.iniPath())) << "step " << step;

      // The next writer uses the other section. It must get past the dead writer's lock and leave
      // just the two allowed files.
      SettingsKey next(kMainKey);
      ASSERT_TRUE(next.create());
      ASSERT_TRUE(next.setString("defbankdir", "/d"));
      ASSERT_TRUE(next.commit()) << "step " << step;
      EXPECT_EQ(filesIn(folder), allowed) << "step " << step;
      SettingsKey midi(kMidiKey);
      // The MIDI section is there if the file had it from the start or if the killed writer got as
      // far as the rename.
      EXPECT_EQ(midi.openForQuery(), existing || renamed) << "step " << step;
    }
  }
}

// Another process holds the lock (a stuck writer): creating a key waits at
// most about kLockWaitOnCaller, later commits to the file none, and every
// value lands in commit order once the lock is free.
TEST_F(SettingsStoreTest, LockHeldByAnotherProcessNeverStallsTheCaller) {
  // The folder is made here because the holder opens the lock file itself, before any key has
  // created something.
  std::filesystem::create_directories(config.root + "/Vantry-audio");
  // Two pipes set the order: a byte on held says that the lock is taken, and a byte on release
  // lets the holder end, which frees the lock.
  int held[2], release[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open((config.iniPath() + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    char byte = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!write(held[1], &byte, 1);
    (void)!read(release[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  // Timing may begin only once the lock is surely held, so the test waits for the holder's byte;
  // "n" would mean that locking failed.
  ASSERT_EQ(read(held[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');

  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  SettingsKey midi(kMidiKey);
  ASSERT_TRUE(midi.create());
  ASSERT_TRUE(midi.setInt("param000", 1));
  // Success here means accepted, not written: the file does not exist yet, as checked below.
  EXPECT_TRUE(midi.commit());
  const auto firstWait = Clock::now() - start;
  // The lower bound shows that the lock really was in the way, and the factor 3 above leaves room
  // for a busy machine.
  EXPECT_GE(firstWait, SettingsKey::kLockWaitOnCaller);
  EXPECT_LT(firstWait, SettingsKey::kLockWaitOnCaller * 3);
  EXPECT_EQ(midi.getInt("param000"), 1) << "the instance goes on with its values";
  EXPECT_FALSE(std::filesystem::exists(config.iniPath()));

  start = Clock::now();
  std::vector<std::thread> instances;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i)
    instances.emplace_back([i, &failures] {
      SettingsKey bank(kMainKey);
      if (!bank.create() || !bank.setInt("t" + std::to_string(i), i) || !bank.commit()) ++failures;
    });
  for (std::thread& instance : instances) instance.join();
  ASSERT_TRUE(midi.setInt("param000", 2));
  EXPECT_TRUE(midi.commit());
  EXPECT_EQ(failures, 0);
  // Together the four threads and the MIDI key take less than one lock wait, so none of them can
  // have waited its full time.
  EXPECT_LT(Clock::now() - start, SettingsKey::kLockWaitOnCaller) << "five commits queued behind the first, none waits";
  // The lock is still held, so the queue cannot drain and the wait has to run out.
  EXPECT_FALSE(SettingsKey::waitForDeferredWrites(std::chrono::milliseconds(150)));

  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  // Once the holder is gone its lock is gone too, so the queued writes can go ahead.
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(SettingsKey::waitForDeferredWrites(std::chrono::seconds(10)));
  // rfind with position 0 tests for a prefix. The MIDI section comes first because it was
  // committed first, with the later 2 in place of 1. The comparison stops at the [Quelta] header
  // because the order of the four threads is open.
  EXPECT_EQ(config.read().rfind("[Quelta/MIDI]\nparam000=2\n\n[Quelta]\n", 0), 0u) << "in commit order";
  SettingsKey bank(kMainKey);
  ASSERT_TRUE(bank.openForQuery());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bank.getInt("t" + std::to_string(i)), i);
  EXPECT_EQ(filesIn(config.root + "/Vantry-audio"), (std::set<std::string>{"Quelta.ini", "Quelta.ini.lock"}));
  for (int fd : {held[0], held[1], release[0], release[1]}) close(fd);
}

}  // namespace
