#pragma once
// The preset browser's file commands: bank, preset and MIDI-settings files
// loaded and saved through the platform's file dialogs, and the default bank
// kept in the settings store. The preset browser forwards its commands here.
//
// A dialog command starts its dialog and returns at once; idle() collects the
// answer and completes the command. Files are opened by their whole path: the
// process's working directory is never changed. Loads write the bank through
// CProgram::setName/setValue and the controller map through assignController.
//
// Threads: the editor's user-interface thread (the constructor and
// loadDefaultBank also on the thread that creates the plug-in).

#include <cstdint>
#include <memory>
#include <string>

#include "FileDialog.h"

class CPresetSystemEffect;

class FileCommandView {  // the preset browser, while its window is open
 public:
  virtual ~FileCommandView() = default;
  virtual void setProgramMenuEntry(int index, const char* name) = 0;  // one entry of the program menu
  virtual void refreshCurrentProgram() = 0;  // after a bank or preset load: the menu's current entry and the name field
};

class PresetFileCommands {
 public:
  PresetFileCommands(CPresetSystemEffect& effect, std::unique_ptr<FileDialogs> dialogs);
  ~PresetFileCommands();
  PresetFileCommands(const PresetFileCommands&) = delete;
  PresetFileCommands& operator=(const PresetFileCommands&) = delete;

  void setView(FileCommandView* view);  // null when the window is closed

  // The dialog commands start their dialog and return at once; the command finishes in idle().
  void loadBank(std::uintptr_t ownerWindow);
  void saveBank(std::uintptr_t ownerWindow);
  void chooseDefaultBank(std::uintptr_t ownerWindow);
  void loadPreset(std::uintptr_t ownerWindow);
  void savePreset(std::uintptr_t ownerWindow);
  void loadMidiSettings(std::uintptr_t ownerWindow);
  void saveMidiSettings(std::uintptr_t ownerWindow);
  void clearDefaultBank();

  // Synchronous; at the editor object's construction and after a new choice.
  void loadDefaultBank();
  // Collects a finished dialog and completes its command.
  void idle();

  bool dialogOpen() const;
  const std::string& getDialogDirectory() const { return dialogDirectory; }
  const std::string& getBankFileName() const { return bankFileName; }
  const std::string& getPresetFileName() const { return presetFileName; }
  const std::string& getMidiFileName() const { return midiFileName; }

 private:
  enum class Command { None, LoadBank, SaveBank, ChooseDefaultBank, LoadPreset, SavePreset, LoadMidiSettings, SaveMidiSettings };

  void startDialog(Command command, std::uintptr_t ownerWindow);
  void complete(Command command, const std::string& path);
  void loadDefaultBankFile(bool afterChoice);

  CPresetSystemEffect& effect;
  std::unique_ptr<FileDialogs> dialogs;
  FileCommandView* view = nullptr;
  Command pending = Command::None;
  int notedProgram = 0;

  std::string dialogDirectory;
  std::string bankFileName;
  std::string presetFileName;
  std::string midiFileName;
};
