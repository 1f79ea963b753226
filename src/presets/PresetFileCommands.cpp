/*
 * Runs the bank, preset and midi-settings commands in two halves. startDialog builds the request,
 * notes the current program and marks the command as pending; a later idle polls for the answer
 * and hands an accepted path to complete, which does the file work. A load goes from bytes to a
 * record and then to the effect, so contents the reader rejects change no program or controller; a
 * save runs the other way. The default bank needs no dialog at load time: two settings values name
 * it, and its directory becomes the one the next dialog opens in.
 */
#include "PresetFileCommands.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "CPresetSystemEffect.h"
#include "FileAccess.h"
#include "MessageBox.h"
#include "PresetFiles.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"

namespace {

constexpr const char* kErrorCaption = "Error...";
// ChooseDefaultBank and clearDefaultBank write these two values and loadDefaultBankFile reads
// them; under a new name, choices stored earlier would no longer be found.
constexpr const char* kDefaultBankFileValue = "defbankfile";
constexpr const char* kDefaultBankDirectoryValue = "defbankdir";

// The part of a request that is fixed for a command; startDialog adds the directory, file name and
// owner window. The pointers refer to string literals, so they stay valid for the whole run.
struct DialogKind {
  FileDialogRequest::Mode mode;
  const char* title;
  const char* filterLabel;
  const char* filterPattern;
  const char* extension;
};

constexpr DialogKind kBankOpen{FileDialogRequest::Mode::Open, "Select bank to load...", "Vantry Banks", "*.qlb", "qlb"};
constexpr DialogKind kBankSave{FileDialogRequest::Mode::Save, "Save bank as...", "Vantry Banks", "*.qlb", "qlb"};
constexpr DialogKind kDefaultBank{FileDialogRequest::Mode::Open, "Select default bank...", "Vantry Banks", "*.qlb",
                                  "qlb"};
constexpr DialogKind kPresetOpen{FileDialogRequest::Mode::Open, "Select preset to load...", "Vantry Presets", "*.qlp",
                                 "qlp"};
constexpr DialogKind kPresetSave{FileDialogRequest::Mode::Save, "Save preset as...", "Vantry Presets", "*.qlp", "qlp"};
constexpr DialogKind kMidiOpen{FileDialogRequest::Mode::Open, "Select midi settings to load...", "Vantry Midi",
                               "*.qlm", "qlm"};
constexpr DialogKind kMidiSave{FileDialogRequest::Mode::Save, "Save midi settings as...", "Vantry Midi", "*.qlm",
                               "qlm"};

// A default bank that is not a bank is reported once per process: every
// instance a host or a scanner creates would show it again.
std::atomic<bool> defaultBankMessageShown{false};

void showError(const char* text) { showMessageBox(text, kErrorCaption, MessageIcon::Error); }

void showError(const std::string& text) { showError(text.c_str()); }

// Adds a slash only where one is missing: "/banks" and "/banks/" both give "/banks/a.qlb" for the
// name "a.qlb".
std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + '/' + name;
}

// Ends in a slash, the same form complete stores in dialogDirectory. The error_code overload turns
// a failed lookup into an empty string instead of a filesystem exception.
std::string workingDirectory() {
  std::error_code error;
  std::string directory = std::filesystem::current_path(error).string();
  if (error || directory.empty()) return {};
  if (directory.back() != '/') directory += '/';
  return directory;
}

// getName gets only a pointer to the record's 25-byte name array, so the program's name and its
// terminator must fit in that.
ProgramRecord recordOf(const CProgram& program) {
  ProgramRecord record;
  program.getName(record.name.data());
  for (int p = 0; p < kNumSoundParams; ++p) record.values[p] = program.getValue(p);
  return record;
}

// A value that is not a number or infinite leaves its parameter as it was.
void applyRecord(const ProgramRecord& record, CProgram& program) {
  program.setName(record.name.data());
  for (int p = 0; p < kNumSoundParams; ++p)
    if (std::isfinite(record.values[p])) program.setValue(p, record.values[p]);
}

}  // namespace

// dialogs may be null: startDialog and idle then return at once, while the default bank can still
// be loaded and cleared.
PresetFileCommands::PresetFileCommands(CPresetSystemEffect& effect, std::unique_ptr<FileDialogs> dialogs)
    : effect(effect), dialogs(std::move(dialogs)), dialogDirectory(workingDirectory()) {}

PresetFileCommands::~PresetFileCommands() = default;

// The view is borrowed, not owned, so it must be set to null before it is destroyed; each use
// tests for null first.
void PresetFileCommands::setView(FileCommandView* newView) { view = newView; }

bool PresetFileCommands::dialogOpen() const { return pending != Command::None; }

void PresetFileCommands::loadBank(std::uintptr_t ownerWindow) { startDialog(Command::LoadBank, ownerWindow); }
void PresetFileCommands::saveBank(std::uintptr_t ownerWindow) { startDialog(Command::SaveBank, ownerWindow); }
void PresetFileCommands::chooseDefaultBank(std::uintptr_t ownerWindow) {
  startDialog(Command::ChooseDefaultBank, ownerWindow);
}
void PresetFileCommands::loadPreset(std::uintptr_t ownerWindow) { startDialog(Command::LoadPreset, ownerWindow); }
void PresetFileCommands::savePreset(std::uintptr_t ownerWindow) { startDialog(Command::SavePreset, ownerWindow); }
void PresetFileCommands::loadMidiSettings(std::uintptr_t ownerWindow) {
  startDialog(Command::LoadMidiSettings, ownerWindow);
}
void PresetFileCommands::saveMidiSettings(std::uintptr_t ownerWindow) {
  startDialog(Command::SaveMidiSettings, ownerWindow);
}

// Only one dialog runs at a time: a command that arrives while another is pending is dropped, not
// queued.
void PresetFileCommands::startDialog(Command command, std::uintptr_t ownerWindow) {
  if (!dialogs || pending != Command::None) return;
  // Each case that does not return sets both pointers, which the code below relies on. Loading,
  // saving and choosing a default bank share one remembered bank name; presets and midi settings
  // have their own.
  const DialogKind* kind = nullptr;
  const std::string* fileName = nullptr;
  switch (command) {
    case Command::LoadBank: kind = &kBankOpen, fileName = &bankFileName; break;
    case Command::SaveBank: kind = &kBankSave, fileName = &bankFileName; break;
    case Command::ChooseDefaultBank: kind = &kDefaultBank, fileName = &bankFileName; break;
    case Command::LoadPreset: kind = &kPresetOpen, fileName = &presetFileName; break;
    case Command::SavePreset: kind = &kPresetSave, fileName = &presetFileName; break;
    case Command::LoadMidiSettings: kind = &kMidiOpen, fileName = &midiFileName; break;
    case Command::SaveMidiSettings: kind = &kMidiSave, fileName = &midiFileName; break;
    case Command::None: return;
  }
  FileDialogRequest request;
  request.mode = kind->mode;
  request.title = kind->title;
  request.filterLabel = kind->filterLabel;
  request.filterPattern = kind->filterPattern;
  request.defaultExtension = kind->extension;
  request.initialDirectory = dialogDirectory;
  request.fileName = *fileName;
  request.ownerWindow = ownerWindow;
  // The preset goes into the program that was current when the user asked.
  notedProgram = effect.getCurrentProgram();
  // Set only when the dialog really started, so after a failed start the next command is not
  // blocked.
  if (dialogs->start(request)) pending = command;
}

void PresetFileCommands::idle() {
  if (pending == Command::None || !dialogs) return;
  const std::optional<FileDialogResult> result = dialogs->poll();
  if (!result) return;
  const Command command = pending;
  // Cleared before complete, which can return at many points and may show a message box, so no
  // outcome leaves later commands blocked. A cancelled dialog ends here with nothing else changed.
  pending = Command::None;
  if (result->accepted) complete(command, result->path);
}

void PresetFileCommands::complete(Command command, const std::string& path) {
  // Splits after the last slash: "/a/b.qlb" gives "/a/" and "b.qlb". Both parts are remembered
  // before the file is touched, so the next dialog starts there even if the load or save fails.
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  dialogDirectory = directory;
  switch (command) {
    case Command::LoadBank:
    case Command::SaveBank: bankFileName = name; break;
    case Command::ChooseDefaultBank: bankFileName = path; break;
    case Command::LoadPreset:
    case Command::SavePreset: presetFileName = name; break;
    case Command::LoadMidiSettings:
    case Command::SaveMidiSettings: midiFileName = name; break;
    case Command::None: return;
  }
  // A path without a slash has no directory and one ending in a slash has no name; neither is a
  // whole file path, so the command stops.
  if (directory.empty() || name.empty()) return;
  const std::string file = directory + name;

  std::vector<std::uint8_t> bytes;
  std::string failure;
  switch (command) {
    case Command::LoadBank: {
      // A file that cannot be read ends the load without a message; the message below is for
      // contents that readBankFile rejects.
      if (!readFileStart(file, kBankFileBytes, bytes)) return;
      BankRecord bank;
      if (const FileReadError error = readBankFile(bytes, bank); error != FileReadError::None)
        return showError(fileReadErrorMessage(error));
      // The menu text is taken from the program after the record is applied, so it shows the name
      // the program actually holds.
      for (int i = 0; i < kNumPrograms; ++i) {
        applyRecord(bank.programs[i], *effect.getProgramAt(i));
        if (view) view->setProgramMenuEntry(i, effect.getProgramAt(i)->name());
      }
      // Selected after all programs are filled, so program 0 comes up with its new values; the
      // view is refreshed last and sees the new selection.
      effect.selectProgram(0);
      if (view) view->refreshCurrentProgram();
      return;
    }
    case Command::SaveBank: {
      BankRecord bank;
      for (int i = 0; i < kNumPrograms; ++i) bank.programs[i] = recordOf(*effect.getProgramAt(i));
      if (!replaceFile(file, writeBankFile(bank), failure))
        showError("The bank could not be saved to \"" + file + "\": " + failure);
      return;
    }
    case Command::ChooseDefaultBank: {
      // Only readability is tested before the choice is stored; whether the contents are a bank is
      // found, and reported, by loadDefaultBankFile below.
      if (!isReadableFile(file)) return;
      SettingsKey key(kSettingsKeyPath);
      // The chain stops at the first failure, so commit runs only after both values were set and a
      // new file name is not committed with an old directory.
      if (!key.create() || !key.setString(kDefaultBankFileValue, name) ||
          !key.setString(kDefaultBankDirectoryValue, directory) || !key.commit())
        return showError("The default bank could not be stored in the settings (" +
                         (key.filePath().empty() ? std::string("no settings folder") : key.filePath()) +
                         "); the default bank is unchanged.");
      // Closed first because loadDefaultBankFile opens the same key path itself to read the values
      // back.
      key.close();
      loadDefaultBankFile(true);
      return;
    }
    case Command::LoadPreset: {
      if (!readFileStart(file, kPresetFileBytes, bytes)) return;
      ProgramRecord program;
      if (const FileReadError error = readPresetFile(bytes, program); error != FileReadError::None)
        return showError(fileReadErrorMessage(error));
      // If the user asked on program 3 and moved to 5 while the dialog was open, the preset still
      // goes into 3, which is then selected.
      CProgram* target = effect.getProgramAt(notedProgram);
      if (!target) return;
      applyRecord(program, *target);
      if (view) view->setProgramMenuEntry(notedProgram, target->name());
      effect.selectProgram(notedProgram);
      if (view) view->refreshCurrentProgram();
      return;
    }
    case Command::SavePreset: {
      // Read when the dialog is answered, not taken from notedProgram: in the same case, 5 would
      // be saved.
      const CProgram* current = effect.getProgramAt(effect.getCurrentProgram());
      if (!current) return;
      if (!replaceFile(file, writePresetFile(recordOf(*current)), failure))
        showError("The preset could not be saved to \"" + file + "\": " + failure);
      return;
    }
    case Command::LoadMidiSettings: {
      if (!readFileStart(file, kMidiSettingsFileBytes, bytes)) return;
      MidiSettingsRecord settings;
      if (const FileReadError error = readMidiSettingsFile(bytes, settings); error != FileReadError::None)
        return showError(fileReadErrorMessage(error));
      // Each parameter takes the entry at its own index, so the file replaces the whole map and is
      // not merged into it.
      for (int p = 0; p < kNumSoundParams; ++p) effect.assignController(p, settings.controllers[p]);
      return;
    }
    case Command::SaveMidiSettings: {
      MidiSettingsRecord settings;
      for (int p = 0; p < kNumSoundParams; ++p) settings.controllers[p] = effect.getControllerOfParameter(p);
      if (!replaceFile(file, writeMidiSettingsFile(settings), failure))
        showError("The midi settings could not be saved to \"" + file + "\": " + failure);
      return;
    }
    case Command::None: return;
  }
}

// Changes only the stored settings; the loaded programs and the remembered directory and file
// names stay as they are.
void PresetFileCommands::clearDefaultBank() {
  SettingsKey key(kSettingsKeyPath);
  if (!key.create() || !key.setString(kDefaultBankFileValue, "") || !key.setString(kDefaultBankDirectoryValue, "") ||
      !key.commit())
    showError("The default bank could not be cleared in the settings (" +
              (key.filePath().empty() ? std::string("no settings folder") : key.filePath()) + ").");
}

void PresetFileCommands::loadDefaultBank() { loadDefaultBankFile(false); }

void PresetFileCommands::loadDefaultBankFile(bool afterChoice) {
  std::string fileName;
  SettingsKey key(kSettingsKeyPath);
  if (key.openForQuery()) {
    if (const auto directory = key.getString(kDefaultBankDirectoryValue)) dialogDirectory = *directory;
    if (const auto file = key.getString(kDefaultBankFileValue)) fileName = *file;
    key.close();
  }
  // Without a stored file name there is no default bank, and the effect keeps its programs.
  if (dialogDirectory.empty() || fileName.empty()) return;

  std::vector<std::uint8_t> bytes;
  if (!readFileStart(joinPath(dialogDirectory, fileName), kBankFileBytes, bytes)) return;
  BankRecord bank;
  // With afterChoice set, exchange is not evaluated, so a message after a choice does not use up
  // the one for later instances. exchange returns the old value atomically, so of several threads
  // only one sees false.
  if (const FileReadError error = readBankFile(bytes, bank); error != FileReadError::None) {
    // The user who just chose the file is always told; instances created later once per process.
    if (afterChoice || !defaultBankMessageShown.exchange(true)) showError(fileReadErrorMessage(error));
    return;
  }
  for (int i = 0; i < kNumPrograms; ++i) {
    applyRecord(bank.programs[i], *effect.getProgramAt(i));
    if (view) view->setProgramMenuEntry(i, effect.getProgramAt(i)->name());
  }
  // The current program number is kept here, unlike after LoadBank; only its display is renewed.
  if (view) view->refreshCurrentProgram();
}
