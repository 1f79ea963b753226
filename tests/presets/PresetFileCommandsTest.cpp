/*
 * Drives the preset file commands from dialog to disk and checks the files, the effect, the menu
 * entries and the message boxes that result. The fixture gives a test its own temporary folder and
 * a Script that supplies dialog answers and collects the requests. An Instance ties an effect, a
 * view and the commands together, and run() takes one command through its dialog: queue the
 * answer, start the command, let idle() finish it. DefaultBankTest adds the stored default bank,
 * which an Instance loads while it is constructed, so settings written earlier in a test decide
 * what a later Instance starts with.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../platform/TempConfig.h"
#include "CPresetSystemEffect.h"
#include "MessageBox.h"
#include "PresetFileCommands.h"
#include "PresetFiles.h"
#include "RecordingHost.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Opens the effect to the tests: name() and value() read any program by index, so a check need not
// select the program first and thereby change the state under test.
struct TestEffect : CPresetSystemEffect {
  TestEffect() : CPresetSystemEffect(RecordingHost::callback) {}
  void processReplacing(float**, float**, VstInt32) override {}
  std::string name(int program) { return getProgramAt(program)->name(); }
  float value(int program, int parameter) { return getProgramAt(program)->getValue(parameter); }
};

// Answers each dialog with the next scripted path ("" cancels) on the first poll after start.
class ScriptedDialogs : public FileDialogs {
 public:
  // Lives outside the dialog object because the commands own their dialogs through a unique_ptr.
  // The test keeps the Script and can still queue answers and read requests after handing the
  // dialogs over.
  struct Script {
    std::deque<std::string> answers;
    std::vector<FileDialogRequest> requests;
  };
  explicit ScriptedDialogs(Script& script) : script(script) {}
  // Refuses to start while a dialog is running or when no answer is queued. A refused start leaves
  // no request behind, so the size of requests counts the dialogs that really opened.
  bool start(const FileDialogRequest& request) override {
    if (running || script.answers.empty()) return false;
    script.requests.push_back(request);
    running = true;
    return true;
  }
  // Yields one result per start and nullopt otherwise. The answer stays in the queue until this
  // call, so the request is recorded before its answer is consumed.
  std::optional<FileDialogResult> poll() override {
    if (!running) return std::nullopt;
    running = false;
    FileDialogResult result;
    result.path = script.answers.front();
    // An empty answer stands for a cancelled dialog, so accepted is derived from the path and
    // needs no script field of its own.
    result.accepted = !result.path.empty();
    script.answers.pop_front();
    return result;
  }
  bool busy() const override { return running; }

 private:
  Script& script;
  bool running = false;
};

// Keeps the latest text sent for each menu index and counts the refreshes, so a test can tell that
// the view was informed and not just the effect changed.
struct RecordingView : FileCommandView {
  void setProgramMenuEntry(int index, const char* name) override { entries[index] = name; }
  void refreshCurrentProgram() override { ++refreshes; }
  std::string entries[kNumPrograms];
  int refreshes = 0;
};

// At namespace scope because recordMessage is a free function with no fixture to write into. It
// outlives a single test, which is why SetUp clears it.
std::vector<std::string> shownMessages;
// Flattens a message to one string, caption first, as in "Error... Not a bank file! (error)". The
// suffix appears only for the error icon, so comparing strings also checks the icon.
void recordMessage(const char* text, const char* caption, MessageIcon icon) {
  shownMessages.push_back(std::string(caption) + " " + text + (icon == MessageIcon::Error ? " (error)" : ""));
}

// A file that cannot be opened gives an empty vector, so a missing file shows up as a failed size
// check.
Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file's content. The temporary stream is closed at the end of the statement,
// so the bytes are on their way to the file before the next command reads it.
void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Appends the low byte first, whatever the byte order of the machine: 0x3E800000 becomes 00 00 80
// 3E.
void putWord(Bytes& out, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
}

class PresetFileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a pointer to a literal, because mkdtemp overwrites the six X
    // characters in place.
    char pattern[] = "/tmp/quelta-files-XXXXXX";
    folder = std::string(mkdtemp(pattern)) + "/";
    shownMessages.clear();
    // Installed before a test body builds an Instance, since loading the default bank in its
    // constructor can already show a message.
    setMessageBoxHook(recordMessage);
  }
  void TearDown() override {
    // Removes the hook first, so later messages no longer reach recordMessage. The error code
    // overload of remove_all keeps a failed cleanup from throwing.
    setMessageBoxHook(nullptr);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // A fresh instance: the effect and the commands as the editor constructs them.
  struct Instance {
    // The view is set before the default bank is loaded; the other way round, the menu entries
    // sent during loading would have no view to go to.
    explicit Instance(ScriptedDialogs::Script& script)
        : commands(effect, std::make_unique<ScriptedDialogs>(script)) {
      commands.setView(&view);
      commands.loadDefaultBank();
    }
    // The order of these members matters: commands is built last because it is given the effect,
    // and destroyed first, while effect and view still exist.
    TestEffect effect;
    RecordingView view;
    PresetFileCommands commands;
  };

  // Takes a member pointer so one helper serves load, save and choose commands. It expects the
  // dialog to be open after the command and closed after a single idle(), which is where the file
  // work happens.
  template <typename Command>
  void run(Instance& instance, Command command, const std::string& answer) {
    // Queued before the command runs, because start() refuses when there is no answer.
    script.answers.push_back(answer);
    (instance.commands.*command)(0x2a);
    EXPECT_TRUE(instance.commands.dialogOpen());
    instance.commands.idle();
    EXPECT_FALSE(instance.commands.dialogOpen());
  }

  // A fixture member, so it is built before SetUp and before any Instance can look at the
  // settings. Its root is the directory the last test puts XDG_CONFIG_HOME back to.
  TempConfig config;
  std::string folder;
  // Shared by the Instances of one test, whose dialogs hold a reference to it. Being a fixture
  // member, it outlives those local objects, and requests accumulate across them.
  ScriptedDialogs::Script script;
};

TEST_F(PresetFileCommandsTest, FreshBankSavesToItsExactBytes) {
  Instance instance(script);
  run(instance, &PresetFileCommands::saveBank, folder + "fresh.qlb");
  const Bytes saved = readBytes(folder + "fresh.qlb");
  // 5 header bytes plus 17 programs of 24 name bytes and 18 four-byte values: 5 + 17 * 96 = 1637.
  ASSERT_EQ(saved.size(), 1637u);
  Bytes expected = {0x41, 0x54, 0x4C, 0x51, 0x37, '*', 'i', 'n', 'i', 't'};
  // Pads the name with zeros to its full 24 bytes, so the first value starts at offset 29.
  expected.resize(5 + 24, 0);
  for (const float value : kFactoryBank[0].values) {
    // Copies the bits of the float instead of converting its value, then lets putWord fix the byte
    // order.
    std::uint32_t word;
    std::memcpy(&word, &value, 4);
    putWord(expected, word);
  }
  // 101 bytes cover the header and program 0: 5 + 24 + 72. The remaining 16 programs are checked
  // here by total size only.
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 101), expected);
  EXPECT_TRUE(shownMessages.empty());
}

TEST_F(PresetFileCommandsTest, DialogsGetTheirKindAndOpenInTheLastDirectory) {
  fs::create_directories(folder + "sub");
  Instance instance(script);
  // With no default bank stored, the first dialog is expected to open in the process's working
  // directory, written with a trailing slash.
  const std::string startDirectory = fs::current_path().string() + "/";
  run(instance, &PresetFileCommands::saveMidiSettings, folder + "sub/map.qlm");
  run(instance, &PresetFileCommands::loadBank, "");  // cancelled
  run(instance, &PresetFileCommands::savePreset, folder + "one.qlp");
  ASSERT_EQ(script.requests.size(), 3u);
  const FileDialogRequest& first = script.requests[0];
  EXPECT_EQ(first.mode, FileDialogRequest::Mode::Save);
  EXPECT_EQ(first.title, "Save midi settings as...");
  EXPECT_EQ(first.filterLabel, "Vantry Midi");
  EXPECT_EQ(first.filterPattern, "*.qlm");
  EXPECT_EQ(first.defaultExtension, "qlm");
  EXPECT_EQ(first.initialDirectory, startDirectory);
  // The window handle that run() passes to the command must arrive unchanged in the request.
  EXPECT_EQ(first.ownerWindow, 0x2au);
  EXPECT_EQ(script.requests[1].title, "Select bank to load...");
  EXPECT_EQ(script.requests[1].initialDirectory, folder + "sub/");
  EXPECT_EQ(script.requests[2].initialDirectory, folder + "sub/") << "a cancelled dialog moves nothing";
  EXPECT_EQ(instance.commands.getDialogDirectory(), folder);
  EXPECT_EQ(instance.commands.getMidiFileName(), "map.qlm");
  EXPECT_EQ(instance.commands.getPresetFileName(), "one.qlp");
  EXPECT_EQ(fs::current_path().string() + "/", startDirectory) << "the working directory is never changed";

  run(instance, &PresetFileCommands::saveMidiSettings, folder + "again.qlm");
  // The request was recorded when the dialog started, so it carries the name from the earlier save
  // and not "again.qlm", the answer to this one.
  EXPECT_EQ(script.requests.back().fileName, "map.qlm") << "the last name is pre-filled";
}

TEST_F(PresetFileCommandsTest, BankRoundTripMakesProgramZeroCurrent) {
  Instance instance(script);
  // Fills the 24-byte name field completely, leaving no room for a terminating zero in the file.
  const std::string longName = "abcdefghijklmnopqrstuvwx";  // 24 characters
  instance.effect.getProgramAt(4)->setName(longName.c_str());
  instance.effect.getProgramAt(4)->setValue(6, 0.125f);
  run(instance, &PresetFileCommands::saveBank, folder + "round.qlb");

  Instance other(script);
  // Moves away from program 0 first; otherwise the later check that loading selects program 0
  // would pass without any change.
  other.effect.selectProgram(7);
  run(other, &PresetFileCommands::loadBank, folder + "round.qlb");
  EXPECT_EQ(other.effect.name(4), longName);
  EXPECT_EQ(other.effect.value(4, 6), 0.125f);
  EXPECT_EQ(other.view.entries[4], longName);
  EXPECT_EQ(other.view.entries[16], kFactoryBank[16].name);
  EXPECT_EQ(other.effect.getCurrentProgram(), 0);
  EXPECT_GT(other.view.refreshes, 0);
  EXPECT_EQ(other.commands.getBankFileName(), "round.qlb");
}

TEST_F(PresetFileCommandsTest, BadFilesChangeNothing) {
  Instance instance(script);
  run(instance, &PresetFileCommands::saveBank, folder + "good.qlb");
  Bytes bank = readBytes(folder + "good.qlb");
  // Offset 5 follows the signature and the type byte. The altered name would reveal a loader that
  // copied programs before noticing that the file is one byte short.
  bank[5] = 'X';  // program 0's name

  Bytes truncated(bank.begin(), bank.end() - 1);
  writeBytes(folder + "short.qlb", truncated);
  // Has the full length of a preset, 101 bytes, so its type byte is what makes it unfit as a bank.
  Bytes preset = {'A', 'T', 'L', 'Q', 0x21};
  preset.resize(101, 0);
  writeBytes(folder + "preset.qlp", preset);
  writeBytes(folder + "qlta.qlm", {'Q', 'L', 'T', 'A', 0x0B});
  fs::create_directories(folder + "dir.qlb");
  // Opening a pipe for reading normally blocks until a writer opens the other end, and this one
  // has no writer. A loader that simply opened it would hang the test.
  mkfifo((folder + "fifo.qlb").c_str(), 0600);

  struct Case {
    void (PresetFileCommands::*command)(std::uintptr_t);
    std::string file;
    // An empty list expects silence: paths that are missing, or are not regular files, fail
    // without a message, unlike files with wrong content.
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {&PresetFileCommands::loadBank, "short.qlb", {"Error... Invalid file format! (error)"}},
      {&PresetFileCommands::loadBank, "preset.qlp", {"Error... Not a bank file! (error)"}},
      {&PresetFileCommands::loadMidiSettings, "qlta.qlm", {"Error... Invalid file format! (error)"}},
      {&PresetFileCommands::loadPreset, "good.qlb", {"Error... Not a preset file! (error)"}},
      {&PresetFileCommands::loadBank, "missing.qlb", {}},
      {&PresetFileCommands::loadBank, "dir.qlb", {}},
      {&PresetFileCommands::loadBank, "fifo.qlb", {}},  // never waits for a writer
  };
  // Taken once before the loop, so an unwanted change by one case also shows in the cases after
  // it.
  const int controller = instance.effect.getControllerOfParameter(0);
  for (const Case& c : cases) {
    shownMessages.clear();
    run(instance, c.command, folder + c.file);
    EXPECT_EQ(shownMessages, c.messages) << c.file;
    EXPECT_EQ(instance.effect.name(0), "*init") << c.file;
    EXPECT_EQ(instance.effect.getControllerOfParameter(0), controller) << c.file;
  }
}

TEST_F(PresetFileCommandsTest, PresetGoesIntoTheCurrentProgramOnly) {
  Bytes preset = {'A', 'T', 'L', 'Q', 0x21, 'n', 'e', 'w'};
  preset.resize(29, 0);
  // Eighteen words bring the file to 101 bytes; the zero word after them makes it 105.
  for (int p = 0; p < kNumSoundParams; ++p) putWord(preset, 0x3E800000u);  // 0.25
  putWord(preset, 0);                                                       // extra bytes are ignored
  const std::uint32_t nan = 0x7FC00000u, infinity = 0xFF800000u, big = 0x40000000u;  // NaN, -inf, 2.0
  // Parameter p sits at 29 + 4 * p, so these three writes replace the values at offsets 29, 33 and
  // 37.
  std::memcpy(&preset[29 + 4 * 0], &nan, 4);
  std::memcpy(&preset[29 + 4 * 1], &infinity, 4);
  std::memcpy(&preset[29 + 4 * 2], &big, 4);
  writeBytes(folder + "new.qlp", preset);

  Instance instance(script);
  instance.effect.selectProgram(9);
  // Read after program 9 is selected and before loading, since the two non-finite values must
  // leave exactly these behind.
  const float before0 = instance.effect.value(9, 0), before1 = instance.effect.value(9, 1);
  run(instance, &PresetFileCommands::loadPreset, folder + "new.qlp");
  EXPECT_EQ(instance.effect.getCurrentProgram(), 9);
  EXPECT_EQ(instance.effect.name(9), "new");
  EXPECT_EQ(instance.view.entries[9], "new");
  EXPECT_EQ(instance.effect.value(9, 0), before0) << "NaN leaves the parameter alone";
  EXPECT_EQ(instance.effect.value(9, 1), before1) << "an infinity leaves the parameter alone";
  EXPECT_EQ(instance.effect.value(9, 2), 1.0f) << "other values are limited";
  EXPECT_EQ(instance.effect.value(9, 3), 0.25f);
  // The neighbours on both sides keep their factory names, which would expose a load into the
  // wrong slot.
  EXPECT_EQ(instance.effect.name(8), kFactoryBank[8].name);
  EXPECT_EQ(instance.effect.name(10), kFactoryBank[10].name);

  run(instance, &PresetFileCommands::savePreset, folder + "back.qlp");
  const Bytes saved = readBytes(folder + "back.qlp");
  // The four extra bytes of the loaded file are not carried over: 105 bytes were read, 101 are
  // written.
  ASSERT_EQ(saved.size(), 101u);
  EXPECT_EQ(saved[4], 0x21);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&saved[5])), "new");
}

TEST_F(PresetFileCommandsTest, MidiSettingsRoundTrip) {
  Instance instance(script);
  instance.effect.assignController(0, 7);
  // Leaves one parameter without a controller, so the round trip covers the unassigned value as
  // well as a real number.
  instance.effect.assignController(5, kNotAssigned);
  run(instance, &PresetFileCommands::saveMidiSettings, folder + "map.qlm");
  // 5 header bytes and 18 four-byte controller numbers: 5 + 72 = 77.
  EXPECT_EQ(readBytes(folder + "map.qlm").size(), 77u);

  Instance other(script);
  run(other, &PresetFileCommands::loadMidiSettings, folder + "map.qlm");
  for (int p = 0; p < kNumSoundParams; ++p)
    EXPECT_EQ(other.effect.getControllerOfParameter(p), instance.effect.getControllerOfParameter(p)) << p;
}

TEST_F(PresetFileCommandsTest, SavesReplaceWholeFilesAndReportFailures) {
  Instance instance(script);
  writeBytes(folder + "old.qlb", {1, 2, 3});
  // Set explicitly because the mode of a newly created file depends on the umask. A save that
  // swaps in a new file has to carry this mode over.
  chmod((folder + "old.qlb").c_str(), 0640);
  run(instance, &PresetFileCommands::saveBank, folder + "old.qlb");
  EXPECT_EQ(readBytes(folder + "old.qlb").size(), 1637u);
  struct stat info {};
  stat((folder + "old.qlb").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
  // Must run before taken.qlp is created, as it counts the entries of the whole folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file left";

  // A directory under the target name makes the save fail, and a missing parent directory does the
  // same for the next one.
  fs::create_directories(folder + "taken.qlp");
  run(instance, &PresetFileCommands::savePreset, folder + "taken.qlp");
  run(instance, &PresetFileCommands::saveMidiSettings, folder + "no/such/dir/map.qlm");
  // Two messages for three saves: the successful replacement reported nothing.
  ASSERT_EQ(shownMessages.size(), 2u);
  EXPECT_THAT(shownMessages[0], ::testing::StartsWith("Error... The preset could not be saved to"));
  EXPECT_THAT(shownMessages[1], ::testing::HasSubstr("No such file or directory"));
}

TEST_F(PresetFileCommandsTest, LongPathsAreWhole) {
  // Beyond 260 bytes, with a multi-byte character across the old limit.
  std::string deep = folder;
  while (deep.size() < 250) deep += "folder-\xC3\xA9/";
  // The folder is 25 bytes long and the loop adds 10 at a time, ending at 255. The second accented
  // letter here then takes bytes 259 and 260 counted from zero, so a cut after 260 bytes would
  // split it. The finished directory has 306 bytes.
  deep += "d\xC3\xA9j\xC3\xA0-vu-" + std::string(40, 'x') + "/";
  fs::create_directories(deep);
  Instance instance(script);
  run(instance, &PresetFileCommands::saveBank, deep + "long.qlb");
  run(instance, &PresetFileCommands::loadBank, deep + "long.qlb");
  EXPECT_EQ(readBytes(deep + "long.qlb").size(), 1637u);
  EXPECT_EQ(instance.commands.getDialogDirectory(), deep);
  EXPECT_TRUE(shownMessages.empty());
}

class DefaultBankTest : public PresetFileCommandsTest {
 protected:
  // Uses a short-lived Instance, so the instance under test shares nothing with it but the file.
  // Program 6 gets a name too, which lets a test see that more than the first program was loaded.
  void saveBankNamed(const std::string& path, const char* firstName) {
    Instance maker(script);
    maker.effect.getProgramAt(0)->setName(firstName);
    maker.effect.getProgramAt(6)->setName("six");
    run(maker, &PresetFileCommands::saveBank, path);
  }
  // Opens the key afresh on each call to read the stored state. nullopt means the key could not be
  // opened or gave no string, which differs from a stored empty string.
  std::optional<std::string> stored(const char* name) {
    SettingsKey key(kSettingsKeyPath);
    if (!key.openForQuery()) return std::nullopt;
    return key.getString(name);
  }
};

TEST_F(DefaultBankTest, AChosenBankStartsEveryNewInstance) {
  fs::create_directories(folder + "banks");
  saveBankNamed(folder + "banks/mine.qlb", "mine");
  {
    Instance chooser(script);
    chooser.effect.selectProgram(6);
    run(chooser, &PresetFileCommands::chooseDefaultBank, folder + "banks/mine.qlb");
    EXPECT_EQ(script.requests.back().title, "Select default bank...");
    EXPECT_EQ(chooser.effect.name(0), "mine");
    EXPECT_EQ(chooser.view.entries[6], "six");
    EXPECT_EQ(chooser.effect.getCurrentProgram(), 6) << "loading the default selects no program";
    // Choosing a default reports the whole path here, while a plain bank load reports the bare
    // file name and a fresh instance that loaded the default reports none.
    EXPECT_EQ(chooser.commands.getBankFileName(), folder + "banks/mine.qlb");
  }
  // The chosen path is stored in two parts, and the directory keeps its trailing slash so that the
  // two can be joined directly.
  EXPECT_EQ(stored("defbankfile"), "mine.qlb");
  EXPECT_EQ(stored("defbankdir"), folder + "banks/");

  Instance fresh(script);
  EXPECT_EQ(fresh.effect.name(0), "mine");
  EXPECT_EQ(fresh.view.entries[0], "mine");
  EXPECT_EQ(fresh.commands.getDialogDirectory(), folder + "banks/");
  EXPECT_EQ(fresh.commands.getBankFileName(), "");

  fresh.commands.clearDefaultBank();
  // Clearing leaves values that read back as empty strings, so an empty file name has to mean that
  // no default is set.
  EXPECT_EQ(stored("defbankfile"), "");
  EXPECT_EQ(stored("defbankdir"), "");
  EXPECT_EQ(fresh.effect.name(0), "mine") << "clearing leaves the bank in memory";
  Instance cleared(script);
  EXPECT_EQ(cleared.effect.name(0), "*init");
  EXPECT_EQ(cleared.commands.getDialogDirectory(), "");
  EXPECT_TRUE(shownMessages.empty());
}

TEST_F(DefaultBankTest, DirectoryWithoutFileOnlyMovesTheDialogs) {
  SettingsKey key(kSettingsKeyPath);
  // Writes the settings directly to get a directory with an empty file name. The chain stops at
  // the first step that fails, and the assertion then ends the test.
  ASSERT_TRUE(key.create() && key.setString("defbankdir", folder) && key.setString("defbankfile", "") && key.commit());
  Instance fresh(script);
  EXPECT_EQ(fresh.effect.name(0), "*init");
  EXPECT_EQ(fresh.commands.getDialogDirectory(), folder);
}

TEST_F(DefaultBankTest, ADefaultThatIsNotABankIsReportedOncePerProcess) {
  // Just the five header bytes of a preset. The expected message is about the kind of file, so the
  // type is judged before the length.
  writeBytes(folder + "fake.qlb", {'A', 'T', 'L', 'Q', 0x21});
  {
    Instance chooser(script);
    run(chooser, &PresetFileCommands::chooseDefaultBank, folder + "fake.qlb");
    EXPECT_EQ(shownMessages, std::vector<std::string>{"Error... Not a bank file! (error)"})
        << "the user who chose it is told";
  }
  shownMessages.clear();
  Instance first(script);
  Instance second(script);
  // At most one, not exactly one: the single report per process may have been used up before these
  // two instances were built.
  EXPECT_LE(shownMessages.size(), 1u);
  EXPECT_EQ(second.effect.name(0), "*init");
}

TEST_F(DefaultBankTest, AChoiceThatCannotBeStoredIsReported) {
  saveBankNamed(folder + "old.qlb", "old");
  saveBankNamed(folder + "new.qlb", "new");
  Instance instance(script);
  run(instance, &PresetFileCommands::chooseDefaultBank, folder + "old.qlb");
  // Confirms the old default is loaded and stored, as the final check relies on it.
  ASSERT_EQ(instance.effect.name(0), "old");

  // A plain file where the settings folder belongs makes every write fail.
  writeBytes(config.root + "/blocked", {1});
  // The path runs through a plain file, so no directory can be created below it.
  setenv("XDG_CONFIG_HOME", (config.root + "/blocked/config").c_str(), 1);
  // A third name, different from "old" and "new", so that loading either bank would be visible.
  instance.effect.getProgramAt(0)->setName("edited");
  run(instance, &PresetFileCommands::chooseDefaultBank, folder + "new.qlb");
  // Restored before the assertions, because a failing ASSERT returns at once and stored() below
  // must read the real settings again.
  setenv("XDG_CONFIG_HOME", config.root.c_str(), 1);
  ASSERT_EQ(shownMessages.size(), 1u);
  EXPECT_THAT(shownMessages[0], ::testing::StartsWith("Error... The default bank could not be stored"));
  EXPECT_EQ(instance.effect.name(0), "edited") << "neither the old default nor the new one replaces the bank";
  EXPECT_EQ(stored("defbankfile"), "old.qlb");
}

}  // namespace
