/*
 * Runs the preset browser of a plug-in window: program name and menu, file buttons, and the MIDI
 * controller assignment controls. open() builds the controls on an existing frame, valueChanged()
 * turns user input into calls on the effect, and idle() polls the mouse for hover looks and the
 * controller display. Name and MIDI button notifications that arrive on another thread only set
 * atomic flags, which the next idle() applies. close() clears the control pointers, and a null
 * pointer is how the other methods know that there is no control to update.
 */
#include "CPresetSystemEditor.h"

#include "ControllerNames.h"
#include "quelta/PanelLayout.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

constexpr CColor kTextColor = {76, 76, 72, 255};
constexpr CColor kEditBackColor = {215, 214, 204, 255};
constexpr int kBackgroundBitmap = 128;
constexpr long kProgramMenuStyle = kNoDrawStyle | kCheckStyle;

// The file name getters return references, so the text they give without a commands object must
// outlive the call.
const std::string kNoText;

CRect toRect(const quelta::PanelRect& r) { return CRect(r.left, r.top, r.right, r.bottom); }

const quelta::ControlLayout& layoutOf(int tag) {
  for (const auto& control : quelta::kBrowserControls)
    if (control.tag == tag) return control;
  return quelta::kBrowserControls[0];  // every browser tag is in the table
}

CRect rectOf(int tag) { return toRect(layoutOf(tag).rect); }

// Gives 0 when the control's bitmap is not in kBitmaps.
CCoord frameHeightOf(int tag) {
  const auto& control = layoutOf(tag);
  for (const auto& bitmap : quelta::kBitmaps)
    if (bitmap.id == control.bitmapId) return bitmap.frameHeight();
  return 0;
}

// All four edges count as inside, so two areas that share an edge both contain a point on it;
// hover() has to cope with that for the halves of the step switch.
bool insideWithEdges(const CRect& rect, const CPoint& where) {
  return where.h >= rect.left && where.h <= rect.right && where.v >= rect.top && where.v <= rect.bottom;
}

void controllerNameConvert(float value, char* text) {
  const char* name = controllerNameForValue(value);
  // At most 255 bytes are copied and a terminator added, so the display's text buffer must hold
  // 256 bytes.
  const std::size_t length = strnlen(name, 255);
  std::memcpy(text, name, length);
  text[length] = '\0';
}

}  // namespace

CPresetSystemEditor::CPresetSystemEditor(CPresetSystemEffect* effect, std::unique_ptr<FileDialogs> dialogs)
    : AEffGUIEditor(effect), presetEffect(effect) {
  // Without an effect, commands stays null, which is why the methods below test it before use.
  if (presetEffect == nullptr) return;
  commands = std::make_unique<PresetFileCommands>(*presetEffect,
                                                  dialogs != nullptr ? std::move(dialogs) : createSystemFileDialogs());
  // The editor registers before the bank is loaded, so the effect already knows it while the
  // programs change.
  presetEffect->setPresetEditor(this);
  loadDefaultBank();
}

CPresetSystemEditor::~CPresetSystemEditor() {
  // Destroyed with the window still open: a name being typed or a drag in
  // progress ends while this listener still exists; the base destroys the
  // frame afterwards.
  if (frame != nullptr) {
    // The qualified name states what happens in a destructor anyway: an override in a derived
    // class is not reached, as that part is already gone.
    CPresetSystemEditor::close();
    frame->cancelMouseCapture();
  }
  // Otherwise the effect and the file commands would keep pointers to an editor that no longer
  // exists.
  if (presetEffect != nullptr) presetEffect->setPresetEditor(nullptr);
  if (commands != nullptr) commands->setView(nullptr);
}

const std::string& CPresetSystemEditor::getDialogDirectory() const {
  return commands != nullptr ? commands->getDialogDirectory() : kNoText;
}
const std::string& CPresetSystemEditor::getBankFileName() const {
  return commands != nullptr ? commands->getBankFileName() : kNoText;
}
const std::string& CPresetSystemEditor::getPresetFileName() const {
  return commands != nullptr ? commands->getPresetFileName() : kNoText;
}
const std::string& CPresetSystemEditor::getMidiFileName() const {
  return commands != nullptr ? commands->getMidiFileName() : kNoText;
}

// Relaxed order is enough because only the thread's identity is compared; no other data is handed
// over through this variable.
bool CPresetSystemEditor::onWindowThread() const {
  return windowThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

bool CPresetSystemEditor::open(void* parentWindow) {
  (void)parentWindow;
  // The frame has to exist before this call; it is not created here.
  if (frame == nullptr || presetEffect == nullptr) return false;
  // Recorded before anything below can trigger a notification, so that resetLearnButton() and
  // resetForgetButton() called on this thread set the buttons directly.
  windowThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  // Requests from before this window concern the controls of no window; both
  // MIDI modes end below anyway.
  programNamePending.store(false, std::memory_order_relaxed);
  learnResetPending.store(false, std::memory_order_relaxed);
  forgetResetPending.store(false, std::memory_order_relaxed);
  presetEffect->learnButtonResetPending.store(false, std::memory_order_relaxed);
  presetEffect->forgetButtonResetPending.store(false, std::memory_order_relaxed);

  // Shared by the name field and the controller display. This method holds its own reference until
  // forget() at the end, after both have been built with it.
  auto* background = new CBitmap(kBackgroundBitmap);

  programNameRect = rectOf(kProgramNameTag);
  programMenuRect = rectOf(kProgramMenuTag);
  stepSwitchRect = rectOf(kStepSwitchTag);
  stepSwitchLeftRect = toRect(quelta::kStepSwitchLeftHalf);
  stepSwitchRightRect = toRect(quelta::kStepSwitchRightHalf);
  loadBankRect = rectOf(kLoadBankTag);
  saveBankRect = rectOf(kSaveBankTag);
  defaultBankRect = rectOf(kDefaultBankTag);
  loadPresetRect = rectOf(kLoadPresetTag);
  savePresetRect = rectOf(kSavePresetTag);
  controllerDisplayRect = rectOf(kControllerDisplayTag);
  learnRect = rectOf(kLearnTag);
  loadMidiRect = rectOf(kLoadMidiTag);
  saveMidiRect = rectOf(kSaveMidiTag);
  storeMidiRect = rectOf(kStoreMidiTag);
  forgetRect = rectOf(kForgetTag);
  // The controller display follows the mouse again, even if it was frozen when the window was last
  // closed.
  displayFreeze = 0;

  CPresetSystemListener* listener = this;
  const int current = presetEffect->getCurrentProgram();
  // Zero-filled, so the name is an empty string if the effect has no such program.
  char name[CProgram::kNameBytes] = {};
  if (CProgram* program = presetEffect->getProgramAt(current)) program->getName(name);

  programNameField = new CTextEdit(programNameRect, listener, kProgramNameTag, name, background, 0);
  // Offsetting by the field's own position makes it show the part of the panel picture that lies
  // beneath it.
  programNameField->setBackOffset(CPoint(programNameRect.left, programNameRect.top));
  programNameField->setBackColor(kEditBackColor);
  programNameField->setFont(kNormalFontVerySmall);
  programNameField->setFontColor(kTextColor);
  programNameField->setFrameColor(kTextColor);
  programNameField->setHoriAlign(kCenterText);
  frame->addView(programNameField);

  programMenu = new COptionMenu(programMenuRect, listener, kProgramMenuTag, nullptr, nullptr, 0);
  // Entry k belongs to program k. valueChanged() and setProgramMenuEntry() use the same number for
  // both, so the menu must not be sorted or filtered.
  for (int k = 0; k < kNumPrograms; ++k) {
    char entry[CProgram::kNameBytes] = {};
    if (CProgram* program = presetEffect->getProgramAt(k)) program->getName(entry);
    programMenu->addEntry(entry, k);
  }
  // As many items per column as there are programs keeps the popup in one column.
  programMenu->setNbItemsPerColumn(kNumPrograms);
  programMenu->setStyle(kProgramMenuStyle);
  programMenu->setCurrent(current);
  frame->addView(programMenu);

  auto* stepBitmap = new CBitmap(layoutOf(kStepSwitchTag).bitmapId);
  programStepSwitch = new CPSRockerSwitch(stepSwitchRect, listener, kStepSwitchTag, frameHeightOf(kStepSwitchTag),
                                          stepBitmap, CPoint(0, 0), kHorizontal);
  frame->addView(programStepSwitch);
  stepBitmap->forget();

  // Builds one file button. Its picture, frame height and command come from the layout table, so a
  // new button needs a table entry with its tag. The frame takes over the button; the returned
  // pointer is only for access, and forget() drops the local reference to the bitmap.
  auto fileButton = [&](int tag, const CRect& area) {
    auto* bitmap = new CBitmap(layoutOf(tag).bitmapId);
    auto* button = new CSaveLoadButton(area, listener, tag, frameHeightOf(tag), bitmap, CPoint(0, 0),
                                       layoutOf(tag).command);
    frame->addView(button);
    bitmap->forget();
    return button;
  };
  loadBankButton = fileButton(kLoadBankTag, loadBankRect);
  saveBankButton = fileButton(kSaveBankTag, saveBankRect);
  defaultBankButton = fileButton(kDefaultBankTag, defaultBankRect);
  loadPresetButton = fileButton(kLoadPresetTag, loadPresetRect);
  savePresetButton = fileButton(kSavePresetTag, savePresetRect);

  auto* learnBitmap = new CBitmap(layoutOf(kLearnTag).bitmapId);
  auto* storeBitmap = new CBitmap(layoutOf(kStoreMidiTag).bitmapId);
  auto* forgetBitmap = new CBitmap(layoutOf(kForgetTag).bitmapId);

  controllerDisplay = new CParamDisplay(controllerDisplayRect, background, 0);
  controllerDisplay->setTag(kControllerDisplayTag);
  // The display holds a number, not a text: idle() encodes a controller with
  // controllerDisplayValue(), and this function turns the value into a name for drawing.
  controllerDisplay->setStringConvert(controllerNameConvert);
  controllerDisplay->setHoriAlign(kCenterText);
  controllerDisplay->setFont(kNormalFontVerySmall);
  controllerDisplay->setFontColor(kTextColor);
  controllerDisplay->setFrameColor(kTextColor);
  controllerDisplay->setBackOffset(CPoint(controllerDisplayRect.left, controllerDisplayRect.top));
  frame->addView(controllerDisplay);

  learnButton = new CPSOnOffButton(learnRect, listener, kLearnTag, learnBitmap);
  frame->addView(learnButton);

  loadMidiButton = fileButton(kLoadMidiTag, loadMidiRect);
  saveMidiButton = fileButton(kSaveMidiTag, saveMidiRect);

  storeMidiButton = new CPSKickButton(storeMidiRect, listener, kStoreMidiTag, frameHeightOf(kStoreMidiTag),
                                      storeBitmap, CPoint(0, 0));
  frame->addView(storeMidiButton);

  forgetButton = new CPSOnOffButton(forgetRect, listener, kForgetTag, forgetBitmap);
  frame->addView(forgetButton);
  learnBitmap->forget();
  storeBitmap->forget();
  forgetBitmap->forget();

  // Connected only now, when the controls that the commands may want to update exist.
  if (commands != nullptr) commands->setView(this);

  // A MIDI mode left on while the window was closed ends; the notifications
  // set both buttons to 0.
  presetEffect->stopMidiLearn();
  presetEffect->stopMidiForget();

  background->forget();
  return true;
}

void CPresetSystemEditor::close() {
  // A name being typed is taken as if the user had pressed Return; a popup
  // still open goes with its menu.
  if (programNameField != nullptr && programNameField->isEditing()) programNameField->looseFocus();
  if (programMenu != nullptr && programMenu->isPopupOpen()) programMenu->closePopup();
  // Disconnected before the controls go, so the commands no longer report to a window that is
  // closing.
  if (commands != nullptr) commands->setView(nullptr);
  // The pointers are only cleared, not deleted, because the controls belong to the frame. From
  // here on idle() stops early and the update methods skip the controls.
  programNameField = nullptr;
  programMenu = nullptr;
  programStepSwitch = nullptr;
  saveBankButton = nullptr;
  loadBankButton = nullptr;
  defaultBankButton = nullptr;
  savePresetButton = nullptr;
  loadPresetButton = nullptr;
  controllerDisplay = nullptr;
  saveMidiButton = nullptr;
  loadMidiButton = nullptr;
  storeMidiButton = nullptr;
  learnButton = nullptr;
  forgetButton = nullptr;
  // A file dialog may outlast the window; showDialogButton() must not touch the button that opened
  // it.
  dialogButton = nullptr;
}

void CPresetSystemEditor::valueChanged(CDrawContext*, CControl* control) {
  if (presetEffect == nullptr || control == nullptr) return;
  windowThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  const float value = control->getValue();
  switch (control->getTag()) {
    case kAboutTag:
      // While this is set, idle() leaves the display alone as long as the mouse is over some view.
      displayFreeze = displayFreeze != 0 ? 0 : 1;
      break;
    case kProgramNameTag: {
      auto* field = dynamic_cast<CTextEdit*>(control);
      if (field == nullptr || programMenu == nullptr) break;
      // One byte more than the longest text, for the terminator.
      char text[CTextEdit::kMaxTextBytes + 1] = {};
      field->getText(text);
      // The menu entry is changed as well, because choosing an entry later renames the program to
      // the entry's text.
      programMenu->setEntry(programMenu->getCurrent(), text);
      presetEffect->renameCurrentProgram(text);
      break;
    }
    case kStepSwitchTag: {
      int k = presetEffect->getCurrentProgram();
      // Only the two held values move the program. Released and hover values leave through the
      // break, so letting go does not step again.
      if (value == browser::kStepRightHeld)
        ++k;
      else if (value == browser::kStepLeftHeld)
        --k;
      else
        break;
      // The ends do not wrap: stepping left from program 0 gives -1, which becomes 0, and that
      // program is selected again.
      if (k < 0) k = 0;
      if (k > kNumPrograms - 1) k = kNumPrograms - 1;
      if (programMenu != nullptr) programMenu->setCurrent(k);
      if (programNameField != nullptr) {
        char name[CProgram::kNameBytes] = {};
        presetEffect->getProgramAt(k)->getName(name);
        programNameField->setText(name);
      }
      presetEffect->selectProgram(k);
      break;
    }
    case kLearnTag:
      // Learn and forget exclude each other, so each button first ends the other mode.
      presetEffect->stopMidiForget();
      // The hover value is only the look of an unlit button under the mouse, so it counts as off.
      if (value == 0.0f || value == browser::kHoverValue)
        presetEffect->stopMidiLearn();
      else
        presetEffect->startMidiLearn();
      break;
    case kStoreMidiTag:
      // Zero is the released state and stores nothing.
      if (value != 0.0f) presetEffect->saveMidiMapToRegistry();
      break;
    case kForgetTag:
      presetEffect->stopMidiLearn();
      if (value == 0.0f || value == browser::kHoverValue)
        presetEffect->stopMidiForget();
      else
        presetEffect->startMidiForget();
      break;
    case kProgramMenuTag: {
      auto* menu = dynamic_cast<COptionMenu*>(control);
      if (menu == nullptr) break;
      const long k = menu->getCurrent();
      // The index comes from the control and is checked before it reaches the menu entries or the
      // effect.
      if (k < 0 || k >= kNumPrograms) break;
      char text[256] = {};
      if (!menu->getEntry(k, text)) break;
      // Selecting must come first, since the rename applies to the current program; the other way
      // round, the previous program would get the chosen one's name.
      presetEffect->selectProgram(static_cast<VstInt32>(k));
      presetEffect->renameCurrentProgram(text);
      if (programNameField != nullptr) programNameField->setText(text);
      break;
    }
    default:
      break;
  }
}

// Switches only between 0 and the given hover value, so a pressed or lit control keeps its look.
// The step switch is tested twice with different values. Moving from its left to its right half,
// the first call clears the left look and the second sets the right one. Moving back, the right
// look is cleared in one pass and the left one appears in the next.
void CPresetSystemEditor::hover(CControl* control, const CRect& area, const CPoint& where, float hoverValue) {
  if (control == nullptr) return;
  const float value = control->getValue();
  const bool over = insideWithEdges(area, where);
  if (over && value == 0.0f)
    control->setValue(hoverValue);
  else if (!over && value == hoverValue)
    control->setValue(0.0f);
}

void CPresetSystemEditor::applyPendingNotifications() {
  // Both flags are consumed on every pass.
  const bool ownLearnReset = learnResetPending.exchange(false, std::memory_order_relaxed);
  // The effect's flag is the left operand and the editor's own was taken before, so the short
  // circuit of || skips neither exchange. A flag left standing would switch the button off again
  // in a later pass.
  const bool learnReset =
      presetEffect->learnButtonResetPending.exchange(false, std::memory_order_relaxed) || ownLearnReset;
  if (learnReset && learnButton != nullptr) learnButton->setValue(0.0f);
  const bool ownForgetReset = forgetResetPending.exchange(false, std::memory_order_relaxed);
  const bool forgetReset =
      presetEffect->forgetButtonResetPending.exchange(false, std::memory_order_relaxed) || ownForgetReset;
  if (forgetReset && forgetButton != nullptr) forgetButton->setValue(0.0f);
  // The name is read from the effect now rather than kept from the notification, so several
  // requests between two passes collapse into one update with the latest name.
  if (programNamePending.exchange(false, std::memory_order_relaxed)) {
    char name[CProgram::kNameBytes] = {};
    if (CProgram* program = presetEffect->getProgramAt(presetEffect->getCurrentProgram())) program->getName(name);
    if (programMenu != nullptr) programMenu->setEntry(programMenu->getCurrent(), name);
    if (programNameField != nullptr) programNameField->setText(name);
  }
}

void CPresetSystemEditor::idle() {
  if (presetEffect == nullptr) return;
  windowThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  if (commands != nullptr) {
    // Comes before showDialogButton() so that a dialog that ends in this pass releases its button
    // at once.
    commands->idle();
    showDialogButton();
  }
  // Done before the early return below, so waiting requests are used up even when the display does
  // not exist.
  applyPendingNotifications();
  if (frame == nullptr || controllerDisplay == nullptr) return;

  CPoint where;
  frame->getCurrentMouseLocation(where);

  // A modal view takes precedence over whatever lies under the mouse.
  CView* view = frame->getModalView();
  if (view == nullptr) view = frame->getViewAt(where);
  if (view == nullptr) {
    // Off every view the display is emptied even while it is frozen.
    controllerDisplay->setValue(controllerDisplayValue(kControllerNameNone));
  } else if (displayFreeze == 0) {
    long parameter = -1;
    if (auto* control = dynamic_cast<CControl*>(view)) {
      const long tag = control->getTag();
      // Tags 30 and 31 both stand for parameter 3. Other tags name their parameter directly if
      // they are below kNumSoundParams; the rest leave -1, which shows no controller.
      if (tag == 30 || tag == 31)
        parameter = 3;
      else if (tag >= 0 && tag < kNumSoundParams)
        parameter = tag;
    }
    if (parameter < 0) {
      controllerDisplay->setValue(controllerDisplayValue(kControllerNameNone));
    } else {
      VstInt32 controller = presetEffect->getControllerOfParameter(static_cast<VstInt32>(parameter));
      // A parameter without a controller gets its own display code, distinct from the one used
      // when no parameter is under the mouse.
      if (controller == kNotAssigned) controller = kControllerNameNotAssigned;
      controllerDisplay->setValue(controllerDisplayValue(controller));
    }
  }

  hover(loadBankButton, loadBankRect, where, browser::kHoverValue);
  hover(saveBankButton, saveBankRect, where, browser::kHoverValue);
  hover(defaultBankButton, defaultBankRect, where, browser::kHoverValue);
  hover(loadPresetButton, loadPresetRect, where, browser::kHoverValue);
  hover(savePresetButton, savePresetRect, where, browser::kHoverValue);
  // Left before right, so on the shared edge the left look wins when the switch was at 0: the
  // second call then finds a value other than 0.
  hover(programStepSwitch, stepSwitchLeftRect, where, browser::kStepLeftHover);
  hover(programStepSwitch, stepSwitchRightRect, where, browser::kStepRightHover);
  hover(loadMidiButton, loadMidiRect, where, browser::kHoverValue);
  hover(saveMidiButton, saveMidiRect, where, browser::kHoverValue);
  hover(storeMidiButton, storeMidiRect, where, browser::kHoverValue);
  hover(learnButton, learnRect, where, browser::kHoverValue);
  hover(forgetButton, forgetRect, where, browser::kHoverValue);
}

// The program index is ignored and the name goes to the menu's current entry. On another thread
// the name is not kept either; only a flag is set, and applyPendingNotifications() fetches the
// name from the effect.
void CPresetSystemEditor::showProgramName(int, const char* name) {
  if (!onWindowThread()) {
    programNamePending.store(true, std::memory_order_relaxed);
    return;
  }
  if (name == nullptr) name = "";
  if (programMenu != nullptr) programMenu->setEntry(programMenu->getCurrent(), name);
  if (programNameField != nullptr) programNameField->setText(name);
}

// Controls may be touched only on the window's thread; elsewhere the request waits for the next
// idle().
void CPresetSystemEditor::resetLearnButton() {
  if (!onWindowThread())
    learnResetPending.store(true, std::memory_order_relaxed);
  else if (learnButton != nullptr)
    learnButton->setValue(0.0f);
}

void CPresetSystemEditor::resetForgetButton() {
  if (!onWindowThread())
    forgetResetPending.store(true, std::memory_order_relaxed);
  else if (forgetButton != nullptr)
    forgetButton->setValue(0.0f);
}

void CPresetSystemEditor::loadDefaultBank() {
  if (commands != nullptr) commands->loadDefaultBank();
}

namespace {
std::uintptr_t ownerHandle(void* ownerWindow) { return reinterpret_cast<std::uintptr_t>(ownerWindow); }
}  // namespace

void CPresetSystemEditor::loadBank(void* ownerWindow) {
  if (commands == nullptr) return;
  // Remembered before the command runs, because afterwards an open dialog could just as well be an
  // earlier one. The other file methods follow the same pattern.
  const bool wasOpen = commands->dialogOpen();
  commands->loadBank(ownerHandle(ownerWindow));
  noteDialogButton(loadBankButton, wasOpen);
}
void CPresetSystemEditor::saveBank(void* ownerWindow) {
  if (commands == nullptr) return;
  const bool wasOpen = commands->dialogOpen();
  commands->saveBank(ownerHandle(ownerWindow));
  noteDialogButton(saveBankButton, wasOpen);
}
void CPresetSystemEditor::chooseDefaultBank(void* ownerWindow) {
  if (commands == nullptr) return;
  const bool wasOpen = commands->dialogOpen();
  commands->chooseDefaultBank(ownerHandle(ownerWindow));
  noteDialogButton(defaultBankButton, wasOpen);
}
void CPresetSystemEditor::loadPreset(void* ownerWindow) {
  if (commands == nullptr) return;
  const bool wasOpen = commands->dialogOpen();
  commands->loadPreset(ownerHandle(ownerWindow));
  noteDialogButton(loadPresetButton, wasOpen);
}
void CPresetSystemEditor::savePreset(void* ownerWindow) {
  if (commands == nullptr) return;
  const bool wasOpen = commands->dialogOpen();
  commands->savePreset(ownerHandle(ownerWindow));
  noteDialogButton(savePresetButton, wasOpen);
}
void CPresetSystemEditor::loadMidiSettings(void* ownerWindow) {
  if (commands == nullptr) return;
  const bool wasOpen = commands->dialogOpen();
  commands->loadMidiSettings(ownerHandle(ownerWindow));
  noteDialogButton(loadMidiButton, wasOpen);
}
void CPresetSystemEditor::saveMidiSettings(void* ownerWindow) {
  if (commands == nullptr) return;
  const bool wasOpen = commands->dialogOpen();
  commands->saveMidiSettings(ownerHandle(ownerWindow));
  noteDialogButton(saveMidiButton, wasOpen);
}
void CPresetSystemEditor::clearDefaultBank() {
  // No button is noted here, unlike in the methods above, so none is shown pressed for this
  // command.
  if (commands != nullptr) commands->clearDefaultBank();
}

// A press while another dialog is open starts nothing and changes nothing.
void CPresetSystemEditor::noteDialogButton(CSaveLoadButton* button, bool wasOpen) {
  // If the command finished or failed without leaving a dialog open, no button is remembered.
  // Callers have already checked commands.
  if (!wasOpen && commands->dialogOpen()) dialogButton = button;
}

void CPresetSystemEditor::showDialogButton() {
  // While the user still holds the button, its look is left to the button itself.
  if (dialogButton == nullptr || dialogButton->isHeld()) return;
  if (commands->dialogOpen()) {
    const float value = dialogButton->getValue();
    // Keeps the button pressed as long as its dialog is open. hover() does not undo this, since
    // the pressed value is neither 0 nor the hover value.
    if (value == 0.0f || value == browser::kHoverValue) dialogButton->setValue(browser::kPressedValue);
  } else {
    // Only the pressed look is taken back. With the value at 0, hover() can highlight the button
    // again in the same idle() pass.
    if (dialogButton->getValue() == browser::kPressedValue) dialogButton->setValue(0.0f);
    dialogButton = nullptr;
  }
}

void CPresetSystemEditor::setProgramMenuEntry(int index, const char* name) {
  // An index outside the program range is ignored, as is a call while no window is open.
  if (programMenu != nullptr && index >= 0 && index < kNumPrograms) programMenu->setEntry(index, name);
}

// Brings menu and name field into line with the effect after its current program or that program's
// name has changed. If the effect returns no program, both show an empty name.
void CPresetSystemEditor::refreshCurrentProgram() {
  if (presetEffect == nullptr) return;
  const int current = presetEffect->getCurrentProgram();
  char name[CProgram::kNameBytes] = {};
  if (CProgram* program = presetEffect->getProgramAt(current)) program->getName(name);
  if (programMenu != nullptr) {
    programMenu->setCurrent(current);
    programMenu->setEntry(current, name);
  }
  if (programNameField != nullptr) programNameField->setText(name);
}
