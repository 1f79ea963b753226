#pragma once
// The preset browser strip along the bottom of the editor window, and the
// base of the editor: the listener of every control in the window. Editor
// builds its window, frame and controls, then calls open to add the
// browser's fourteen controls; it hands every control change to
// valueChanged first and ends each idle pass with idle.
//
// The file commands start their dialog and return at once; idle completes
// them (PresetFileCommands), so the host's user-interface thread never waits
// for the user; meanwhile the button that started the dialog stays pressed.
// Bank and preset loads refresh the program menu and the name
// field through FileCommandView.
//
// Threads: the editor window's thread, except showProgramName,
// resetLearnButton and resetForgetButton, which may come from the audio or
// automation thread: off the window's thread they only store an atomic
// request that the next idle pass applies; they never draw, allocate or lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "AEffGUIEditor.h"
#include "CPresetSystemEffect.h"
#include "CPresetSystemListener.h"
#include "FileDialog.h"
#include "PresetBrowserControls.h"
#include "PresetFileCommands.h"

class CPresetSystemEditor : public AEffGUIEditor,
                            public CPresetSystemListener,
                            public PresetEditorLink,
                            public FileCommandView {
 public:
  // Loads the default bank (if one is registered) over the programs.
  // dialogs: the file dialogs of the commands; null takes the system's.
  explicit CPresetSystemEditor(CPresetSystemEffect* effect, std::unique_ptr<FileDialogs> dialogs = nullptr);
  ~CPresetSystemEditor() override;

  // AEffGUIEditor. open adds the browser's controls to the frame the derived
  // editor has made (its last step); false without a frame or an effect.
  // close (the derived editor's first step) ends a text edit or popup in
  // progress and forgets the controls; the derived editor destroys the frame,
  // which owns them.
  bool open(void* parentWindow) override;
  void close() override;
  // The controller display for the parameter under the pointer, the
  // pointer-over states, pending notifications and file commands.
  void idle() override;

  // Notifications of the effect (PresetEditorLink).
  virtual void showProgramName(int programIndex, const char* name) override;
  virtual void resetLearnButton() override;
  virtual void resetForgetButton() override;
  virtual void loadDefaultBank() override;

  // CPresetSystemListener: every control of the window reports here; tags
  // below 32 are the derived editor's.
  void valueChanged(CDrawContext* context, CControl* control) override;
  void loadBank(void* ownerWindow) override;
  void saveBank(void* ownerWindow) override;
  void chooseDefaultBank(void* ownerWindow) override;
  void loadPreset(void* ownerWindow) override;
  void savePreset(void* ownerWindow) override;
  void loadMidiSettings(void* ownerWindow) override;
  void saveMidiSettings(void* ownerWindow) override;
  void clearDefaultBank() override;

  // FileCommandView: after loads.
  void setProgramMenuEntry(int index, const char* name) override;
  void refreshCurrentProgram() override;

  // The about screen holds the controller display still while it shows.
  void setDisplayFreeze(bool frozen) { displayFreeze = frozen ? 1 : 0; }
  bool isDisplayFrozen() const { return displayFreeze != 0; }

  CPresetSystemEffect* getPresetEffect() const { return presetEffect; }
  // Null without an effect.
  PresetFileCommands* getFileCommands() const { return commands.get(); }
  // Where every file dialog opens, and the last file names (empty without an
  // effect).
  const std::string& getDialogDirectory() const;
  const std::string& getBankFileName() const;
  const std::string& getPresetFileName() const;
  const std::string& getMidiFileName() const;

  // Tags of the browser's controls.
  enum {
    kAboutTag = 32,
    kProgramNameTag = 33,
    kStepSwitchTag = 34,
    kLoadBankTag = 35,
    kSaveBankTag = 36,
    kLoadPresetTag = 37,
    kSavePresetTag = 38,
    kControllerDisplayTag = 39,
    kLearnTag = 40,
    kLoadMidiTag = 41,
    kSaveMidiTag = 42,
    kStoreMidiTag = 43,
    kForgetTag = 44,
    kProgramMenuTag = 45,
    kDefaultBankTag = 46,
  };

 protected:
  // The pointer-over state of one button (or half of the step switch).
  static void hover(CControl* control, const CRect& area, const CPoint& where, float hoverValue);
  void applyPendingNotifications();
  // The file button whose dialog is open shows its pressed frame until the
  // dialog closes.
  void noteDialogButton(CSaveLoadButton* button, bool wasOpen);
  void showDialogButton();
  bool onWindowThread() const;

  CPresetSystemEffect* presetEffect;
  std::unique_ptr<PresetFileCommands> commands;

  std::int32_t displayFreeze = 0;
  CTextEdit* programNameField = nullptr;
  COptionMenu* programMenu = nullptr;
  CPSRockerSwitch* programStepSwitch = nullptr;
  CSaveLoadButton* saveBankButton = nullptr;
  CSaveLoadButton* loadBankButton = nullptr;
  CSaveLoadButton* defaultBankButton = nullptr;
  CSaveLoadButton* savePresetButton = nullptr;
  CSaveLoadButton* loadPresetButton = nullptr;
  CRect programNameRect, programMenuRect, stepSwitchRect, stepSwitchLeftRect, stepSwitchRightRect;
  CRect loadBankRect, saveBankRect, defaultBankRect, loadPresetRect, savePresetRect;
  CParamDisplay* controllerDisplay = nullptr;
  CSaveLoadButton* saveMidiButton = nullptr;
  CSaveLoadButton* loadMidiButton = nullptr;
  CPSKickButton* storeMidiButton = nullptr;
  CPSOnOffButton* learnButton = nullptr;
  CPSOnOffButton* forgetButton = nullptr;
  CRect controllerDisplayRect, learnRect, loadMidiRect, saveMidiRect, storeMidiRect, forgetRect;
  CSaveLoadButton* dialogButton = nullptr;

  // Requests from other threads, applied by idle.
  std::atomic<bool> programNamePending{false};
  std::atomic<bool> learnResetPending{false};
  std::atomic<bool> forgetResetPending{false};
  std::atomic<std::thread::id> windowThread{};
};
