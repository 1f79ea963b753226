/*
 * Checks the preset browser from the outside: tests move the pointer, click or type in an
 * offscreen window, run idle passes and compare control values, program names and recorded calls.
 * Clicks use window coordinates that fall inside the rectangles of kLayout, so moving a control
 * means changing both. Much of the browser's work waits for the idle pass, including hover values,
 * dialog answers and notifications from other threads, which is why idle() stands between an
 * action and its check. The point (5, 60) serves throughout as a place with no control under it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "BrowserFixture.h"
#include "Text.h"

namespace browser_test {
namespace {

// The font caches go at the end, so the leak checker sees only ours.
class FontCaches : public ::testing::Environment {
 public:
  // Runs after the last test, when no control needs the fonts any more.
  void TearDown() override { toolkit::releaseTextResources(); }
};
// Initialising this variable registers the environment before the tests start. GoogleTest takes
// ownership and deletes it, so it needs no cleanup here.
[[maybe_unused]] ::testing::Environment* const fontCaches = ::testing::AddGlobalTestEnvironment(new FontCaches);

// Turns a class into a plain function pointer, which lets a table row name the type it expects.
template <class T>
bool is(CView* view) {
  return dynamic_cast<T*>(view) != nullptr;
}

// The expected state of one browser control right after opening.
struct LayoutRow {
  long tag;
  CRect rect;
  int bitmap;  // 0: none
  bool (*hasClass)(CView*);
  int command;  // CSaveLoadButton only
};

// In stacking order, after the editor's controls.
const LayoutRow kLayout[] = {
    {33, {127, 88, 238, 98}, 128, is<CTextEdit>, -1},
    {45, {239, 88, 250, 98}, 0, is<COptionMenu>, -1},
    {34, {255, 88, 279, 99}, 997, is<CPSRockerSwitch>, -1},
    {35, {334, 86, 359, 100}, 993, is<CSaveLoadButton>, 0},
    {36, {360, 86, 384, 100}, 994, is<CSaveLoadButton>, 1},
    {46, {386, 86, 411, 100}, 989, is<CSaveLoadButton>, 6},
    {37, {69, 86, 94, 100}, 998, is<CSaveLoadButton>, 2},
    {38, {95, 86, 120, 100}, 999, is<CSaveLoadButton>, 3},
    {39, {722, 88, 808, 98}, 128, is<CParamDisplay>, -1},
    {40, {817, 86, 831, 100}, 996, is<CPSOnOffButton>, -1},
    {41, {644, 86, 669, 100}, 991, is<CSaveLoadButton>, 4},
    {42, {670, 86, 695, 100}, 992, is<CSaveLoadButton>, 5},
    {43, {696, 86, 721, 100}, 995, is<CPSKickButton>, -1},
    {44, {834, 86, 848, 100}, 990, is<CPSOnOffButton>, -1},
};

// Selecting and renaming happen before the window opens, so the controls have to read the effect's
// state rather than be told of a change.
TEST_F(BrowserTest, OpenBuildsTheStripFromTheCurrentProgram) {
  effect->selectProgram(5);
  effect->renameCurrentProgram("Slow Tape");
  open();

  // The plain controls occupy indices 0 to 8, so row i of the table is view 9 + i, and 9 + 14
  // makes 23 views in all.
  const int first = static_cast<int>(std::size(kPlainTags));
  ASSERT_EQ(frame->getNbViews(), first + static_cast<int>(std::size(kLayout)));
  for (int i = 0; i < static_cast<int>(std::size(kLayout)); ++i) {
    const LayoutRow& row = kLayout[i];
    SCOPED_TRACE("tag " + std::to_string(row.tag));
    auto* view = dynamic_cast<CControl*>(frame->getView(first + i));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(row.hasClass(view));
    EXPECT_EQ(view->getTag(), row.tag);
    const CRect& r = view->getViewSize();
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
              std::vector<int>({row.rect.left, row.rect.top, row.rect.right, row.rect.bottom}));
    if (row.bitmap == 0)
      EXPECT_EQ(view->getBackground(), nullptr);
    else
      EXPECT_EQ(view->getBackground()->getResourceId(), row.bitmap);
    // The controller display is left out because its value stands for a controller, not for a
    // button state.
    if (row.tag != 39) {
      EXPECT_EQ(view->getValue(), row.tag == 45 ? 5.0f : 0.0f);  // the menu's value is its current entry
    }
    if (row.command >= 0) {
      EXPECT_EQ(static_cast<CSaveLoadButton*>(view)->getCommand(), row.command);
    }
    // The controller display only shows something, so it reports to no listener.
    EXPECT_EQ(view->getListener(), row.tag == 39 ? nullptr : static_cast<CControlListener*>(editor.get()));
  }

  EXPECT_EQ(editor->nameField()->getTextString(), "Slow Tape");
  // The offset equals the field's top left corner. Both fields use bitmap 128, as the window
  // background does, so each shows the part of the picture it covers.
  EXPECT_EQ(editor->nameField()->getOffset(), CPoint(127, 88));
  EXPECT_EQ(editor->display()->getOffset(), CPoint(722, 88));
  COptionMenu* menu = editor->menu();
  ASSERT_EQ(menu->getNbEntries(), 17);
  for (int k = 0; k < 17; ++k) EXPECT_EQ(menu->getEntryText(k), effect->name(k));
  EXPECT_EQ(menu->getCurrent(), 5);
  EXPECT_EQ(menu->getStyle(), 0x1400);
  EXPECT_EQ(menu->getNbItemsPerColumn(), 17);
  // One image is as high as the switch itself, 99 - 88 = 11 rows.
  EXPECT_EQ(editor->stepSwitch()->getHeightOfOneImage(), 11);
}

TEST_F(BrowserTest, OpenWithoutFrameOrEffectBuildsNothing) {
  // The qualified name skips TestEditor::open, which would have created a frame.
  EXPECT_FALSE(editor->CPresetSystemEditor::open(nullptr));
  CPresetSystemEditor lonely(nullptr);
  EXPECT_FALSE(lonely.CPresetSystemEditor::open(nullptr));
  // Without an effect the idle pass and a control message must still return without touching one.
  lonely.idle();
  CControl any(CRect(0, 0, 1, 1), nullptr, 34);
  lonely.valueChanged(nullptr, &any);
}

// One pointer position, the assignment made beforehand and the text expected. A parameter of -1
// means no assignment is made, and controller is then ignored.
struct PointerCase {
  const char* what;
  long overTag;  // -1: the background
  long parameter;
  int controller;
  const char* shown;
};

// Controller 0 is a real assignment with a name of its own, so the row for parameter 17 makes sure
// that 0 is not taken for "none". Tags 30 and 31 both lead to parameter 3.
const PointerCase kPointerCases[] = {
    {"an assigned parameter", 7, 7, 74, "brightness"},
    {"an unassigned parameter", 9, 9, kNotAssigned, "not assigned"},
    {"the first drag area stands for the delay time", 30, 3, 3, "control 3"},
    {"the second drag area too", 31, 3, 3, "control 3"},
    {"the last sound parameter", 17, 17, 0, "bank sel MSB"},
    {"an editor control that is no parameter", 21, -1, 0, ""},
    {"a browser button", 35, -1, 0, ""},
    {"the window background", -1, -1, 0, ""},
};

TEST_F(BrowserTest, ControllerDisplayNamesTheControllerOfTheParameterUnderThePointer) {
  open();
  for (const PointerCase& c : kPointerCases) {
    SCOPED_TRACE(c.what);
    if (c.parameter >= 0) {
      // Clearing first removes whatever the effect had assigned, which the row without a
      // controller depends on.
      effect->clearParameterAssignment(c.parameter);
      if (c.controller != kNotAssigned) effect->assignController(c.parameter, c.controller);
    }
    moveTo(c.overTag >= 0 ? centre(control(c.overTag)->getViewSize()) : CPoint(5, 60));
    idle();
    EXPECT_EQ(shownController(), c.shown);
  }
}

// Parameters 7 and 9 get different texts, so the display shows which of them was read last.
TEST_F(BrowserTest, TheAboutScreenFreezesTheControllerDisplay) {
  open();
  effect->assignController(7, 74);
  effect->clearParameterAssignment(9);
  // Not part of the window: passing a control with tag 32 to valueChanged is enough to toggle the
  // about screen.
  CControl about(CRect(0, 0, 1, 1), nullptr, 32);

  moveTo(centre(control(7)->getViewSize()));
  idle();
  editor->valueChanged(nullptr, &about);  // the about screen opens
  EXPECT_TRUE(editor->isDisplayFrozen());
  moveTo(centre(control(9)->getViewSize()));
  idle();
  // The pointer is already over parameter 9, yet the text of parameter 7 stays.
  EXPECT_EQ(shownController(), "brightness");

  editor->valueChanged(nullptr, &about);  // and closes
  EXPECT_FALSE(editor->isDisplayFrozen());
  // The pointer has not moved since, so this pass has to look up what lies beneath it again.
  idle();
  EXPECT_EQ(shownController(), "not assigned");
}

TEST_F(BrowserTest, ButtonsLightWhileThePointerIsOverThem) {
  open();
  struct Hover {
    long tag;
    CPoint where;
    float lit;
  };
  // Some points lie exactly on an edge. (384, 100) is the bottom right corner of button 36 and
  // still counts as inside, as does (386, 86), the top left corner of button 46. The step switch
  // spans 255 to 279: x = 267 belongs to the left half with -0.5, and 268 to the right with 0.5.
  const Hover cases[] = {
      {35, {340, 90}, 0.34f},  {36, {384, 100}, 0.34f}, {46, {386, 86}, 0.34f}, {37, {80, 92}, 0.34f},
      {38, {100, 92}, 0.34f},  {41, {650, 92}, 0.34f},  {42, {680, 92}, 0.34f}, {43, {700, 92}, 0.34f},
      {40, {820, 92}, 0.34f},  {44, {840, 92}, 0.34f},  {34, {260, 92}, -0.5f}, {34, {267, 92}, -0.5f},
      {34, {268, 92}, 0.5f},   {34, {279, 99}, 0.5f},
  };
  for (const Hover& c : cases) {
    SCOPED_TRACE("tag " + std::to_string(c.tag) + " at " + std::to_string(c.where.h));
    moveTo(c.where);
    idle();
    EXPECT_EQ(control(c.tag)->getValue(), c.lit);
    moveTo(CPoint(5, 60));
    idle();
    EXPECT_EQ(control(c.tag)->getValue(), 0.0f);
  }

  // A switched-on button keeps its value wherever the pointer goes.
  editor->learn()->setValue(browser::kOnValue);
  moveTo(CPoint(820, 92));
  idle();
  moveTo(CPoint(5, 60));
  idle();
  EXPECT_EQ(editor->learn()->getValue(), browser::kOnValue);
}

// At program 16 the right half is clicked and at program 0 the left, so each step would leave the
// range of 0 to 16.
TEST_F(BrowserTest, StepSwitchStopsAtBothEnds) {
  struct End {
    int program;
    CPoint half;
  };
  for (const End& c : {End{16, {270, 92}}, End{0, {258, 92}}}) {
    SCOPED_TRACE(c.program);
    effect->selectProgram(c.program);
    // The first round finds no window and opens one; the second needs a fresh one so that the menu
    // starts from the new program.
    if (editor->getFrame() == nullptr)
      open();
    else
      reopen();
    effect->selected.clear();
    window->click(c.half.h, c.half.v);
    // The step is held at the end, but the program is still selected once more: the list has one
    // entry, not none.
    EXPECT_EQ(effect->selected, std::vector<VstInt32>({c.program}));
    EXPECT_EQ(editor->menu()->getCurrent(), c.program);
    EXPECT_EQ(editor->nameField()->getTextString(), effect->name(c.program));
    EXPECT_EQ(editor->stepSwitch()->getValue(), 0.0f);
  }
}

// Traced from program 5: the press on the left gives 4, entering the right half gives 5 and
// returning to the left gives 4. Resting on a half or leaving the switch adds no step.
TEST_F(BrowserTest, StepSwitchStepsOncePerHalfEntered) {
  effect->selectProgram(5);
  open();
  effect->selected.clear();
  moveTo(CPoint(258, 92));
  idle();  // the left half lights
  window->press();
  EXPECT_EQ(effect->getCurrentProgram(), 4);
  // A pressed half has twice its hover value, -1 against -0.5.
  EXPECT_EQ(editor->stepSwitch()->getValue(), -1.0f);
  moveTo(CPoint(259, 93));  // held still on the same half
  moveTo(CPoint(300, 60));  // out of the switch: the value at the press
  EXPECT_EQ(editor->stepSwitch()->getValue(), -0.5f);
  moveTo(CPoint(275, 92));  // onto the right half
  moveTo(CPoint(258, 92));  // and back onto the left
  window->release();
  EXPECT_EQ(effect->selected, std::vector<VstInt32>({4, 5, 4}));
  EXPECT_EQ(editor->stepSwitch()->getValue(), 0.0f);
  EXPECT_EQ(editor->nameField()->getTextString(), effect->name(4));
}

// Learn and forget exclude each other, and the effect can end a mode by itself. The steps build on
// one another: each click starts from the mode the previous one left.
TEST_F(BrowserTest, LearnAndForgetButtonsFollowTheEffectsModes) {
  open();
  const CPoint learnAt(824, 92), forgetAt(840, 92);

  moveTo(learnAt);
  idle();
  window->click(learnAt.h, learnAt.v);
  EXPECT_TRUE(effect->isLearnActive());
  EXPECT_EQ(editor->learn()->getValue(), browser::kOnValue);

  // Forget ends learning first.
  window->click(forgetAt.h, forgetAt.v);
  EXPECT_FALSE(effect->isLearnActive());
  EXPECT_TRUE(effect->isForgetActive());
  EXPECT_EQ(editor->learn()->getValue(), 0.0f);
  EXPECT_EQ(editor->forget()->getValue(), browser::kOnValue);

  // And learning ends forgetting.
  window->click(learnAt.h, learnAt.v);
  EXPECT_FALSE(effect->isForgetActive());
  EXPECT_TRUE(effect->isLearnActive());
  EXPECT_EQ(editor->forget()->getValue(), 0.0f);

  // A click on the lit learn button ends learning although the idle pass
  // gives it the hover value before the browser is told.
  window->click(learnAt.h, learnAt.v);
  EXPECT_FALSE(effect->isLearnActive());
  EXPECT_EQ(editor->learn()->getValue(), 0.0f);

  // A learned controller darkens the button without a click.
  window->click(learnAt.h, learnAt.v);
  // Touching parameter 7 while learning makes it the one the next controller message is assigned
  // to.
  effect->setParameter(7, 0.5f);
  VstMidiEvent cc{};
  cc.type = kVstMidiType;
  cc.byteSize = sizeof(VstMidiEvent);
  // A control change on the first MIDI channel: controller 74 with value 64.
  cc.midiData[0] = static_cast<char>(0xB0);
  cc.midiData[1] = 74;
  cc.midiData[2] = 64;
  VstEvents events{};
  events.numEvents = 1;
  // The cast works because both records begin with the same four fields.
  events.events[0] = reinterpret_cast<VstEvent*>(&cc);
  effect->processEvents(&events);
  EXPECT_FALSE(effect->isLearnActive());
  // Off the button, so that the value expected is 0 and not the hover value.
  moveTo(CPoint(5, 60));
  idle();
  EXPECT_EQ(editor->learn()->getValue(), 0.0f);
  EXPECT_EQ(effect->getControllerOfParameter(7), 74);

  // A mode left on while the window is closed ends with the next open.
  window->click(forgetAt.h, forgetAt.v);
  ASSERT_TRUE(effect->isForgetActive());
  reopen();
  EXPECT_FALSE(effect->isForgetActive());
  EXPECT_FALSE(effect->isLearnActive());
  EXPECT_EQ(editor->learn()->getValue(), 0.0f);
  EXPECT_EQ(editor->forget()->getValue(), 0.0f);
}

// The button is released far outside, at (500, 60). The press must still count, and pressing and
// releasing together must not count twice.
TEST_F(BrowserTest, StoreMidiButtonStoresOncePerPressEvenWhenDraggedOff) {
  open();
  moveTo(CPoint(700, 92));
  window->press();
  EXPECT_EQ(control(43)->getValue(), browser::kPressedValue);
  moveTo(CPoint(500, 60));
  window->release();
  EXPECT_EQ(effect->midiMapSaves, 1);
  EXPECT_EQ(control(43)->getValue(), 0.0f);
}

// Follows one save from the press to the written file, holding the dialog open in between. Button
// 36 saves and button 35 loads.
TEST_F(BrowserTest, FileButtonsStayPressedWhileTheirDialogIsOpen) {
  // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/quelta-browser-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  open();
  answers.push_back(folder + "/held.qlb");
  dialogWaits = 1000;  // until the test lets it answer
  moveTo(CPoint(370, 92));
  window->press();
  EXPECT_EQ(editor->valueDuringCommand, browser::kPressedValue);
  EXPECT_EQ(control(36)->getValue(), browser::kPressedValue);
  window->release();
  // The release itself sets the button to 0; the next idle pass puts the pressed value back
  // because the dialog is still open.
  EXPECT_EQ(control(36)->getValue(), 0.0f);
  EXPECT_TRUE(control(36)->isDirty());
  moveTo(CPoint(380, 95));
  idle();
  EXPECT_EQ(control(36)->getValue(), browser::kPressedValue);  // the dialog is still open

  // The click leaves the pointer on button 35, which therefore shows the hover value, while 36
  // stays pressed without the pointer.
  window->click(340, 92);  // another file button meanwhile starts nothing
  idle();
  EXPECT_EQ(control(36)->getValue(), browser::kPressedValue);
  EXPECT_EQ(control(35)->getValue(), browser::kHoverValue);

  moveTo(CPoint(380, 95));
  // With no waits left the next poll answers, so one idle pass both receives the path and writes
  // the file.
  dialogWaits = 0;
  idle();  // the answer: saved
  EXPECT_TRUE(std::filesystem::exists(folder + "/held.qlb"));
  EXPECT_EQ(control(36)->getValue(), browser::kHoverValue);
  std::filesystem::remove_all(folder);
}

// The modifiers must be exactly Control. Adding Shift chooses a bank again instead of clearing it.
TEST_F(BrowserTest, DefaultBankButtonClearsWithControlOnly) {
  open();

  struct Modifiers {
    unsigned bits;
    const char* command;
  };
  // No answer is scripted, so the dialog behind chooseDefaultBank does not start and cannot
  // disturb the next round.
  for (const Modifiers& c : {Modifiers{0, "chooseDefaultBank"}, Modifiers{toolkit::kInputControl, "clearDefaultBank"},
                             Modifiers{toolkit::kInputControl | toolkit::kInputShift, "chooseDefaultBank"}}) {
    editor->commandsRun.clear();
    window->setModifiers(c.bits);
    window->click(390, 92);
    window->setModifiers(0);
    EXPECT_EQ(editor->commandsRun, std::vector<std::string>({c.command}));
    EXPECT_EQ(control(46)->getValue(), 0.0f);
    answers.clear();
    idle();
  }
}

// A stored name holds 24 characters, so the 30 typed ones are kept up to "x". The field and the
// menu show the whole text until reopening reads the name back from the program.
TEST_F(BrowserTest, TypedNameIsShownWholeAndStoredCut) {
  effect->selectProgram(2);
  open();
  const std::string typed = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
  window->click(180, 92);
  ASSERT_TRUE(editor->nameField()->isEditing());
  window->key(toolkit::Key::End);
  // More than any stored name is long, so the field ends up empty whatever it held; the surplus
  // keystrokes change nothing.
  for (int i = 0; i < 40; ++i) window->key(toolkit::Key::Backspace);
  window->typeText(typed);
  window->key(toolkit::Key::Return);
  EXPECT_EQ(editor->nameField()->getTextString(), typed);
  EXPECT_EQ(editor->menu()->getEntryText(2), typed);
  EXPECT_EQ(effect->name(2), typed.substr(0, 24));

  reopen();
  EXPECT_EQ(editor->nameField()->getTextString(), typed.substr(0, 24));
  EXPECT_EQ(editor->menu()->getEntryText(2), typed.substr(0, 24));
}

// The entry is changed in the menu alone, so the program can get the new name only through the
// pick.
TEST_F(BrowserTest, MenuPickSelectsAndRenamesWithTheEntryText) {
  open();
  editor->menu()->setEntry(9, "Picked Entry");
  effect->selected.clear();
  editor->menu()->choose(9);
  EXPECT_EQ(effect->selected, std::vector<VstInt32>({9}));
  EXPECT_EQ(effect->name(9), "Picked Entry");
  EXPECT_EQ(editor->nameField()->getTextString(), "Picked Entry");
}

// Saves one set of names, changes them and loads the file back. The names differ at each stage, so
// a text left over from an earlier stage shows up.
TEST_F(BrowserTest, BankLoadRefreshesTheMenuAndTheNameField) {
  char pattern[] = "/tmp/quelta-browser-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string bank = folder + "/saved.qlb";
  effect->selectProgram(3);
  open();
  // Set directly on the programs, past the editor, so the saved file has to come from the effect
  // and not from what the window shows.
  effect->getProgramAt(0)->setName("Zero Saved");
  effect->getProgramAt(3)->setName("Three Saved");
  answers.push_back(bank);
  window->click(370, 92);  // save the bank
  idle();
  ASSERT_TRUE(std::filesystem::exists(bank));

  effect->getProgramAt(0)->setName("Zero Renamed");
  effect->getProgramAt(3)->setName("Three Renamed");
  // Differs from both the saved and the current name, so the menu passes only if it is filled
  // again after the load.
  editor->menu()->setEntry(0, "stale");
  answers.push_back(bank);
  window->click(340, 92);  // load it
  idle();
  // Loading selects program 0, although program 3 was current.
  EXPECT_EQ(effect->getCurrentProgram(), 0);
  EXPECT_EQ(editor->menu()->getCurrent(), 0);
  EXPECT_EQ(editor->menu()->getEntryText(0), "Zero Saved");
  EXPECT_EQ(editor->menu()->getEntryText(3), "Three Saved");
  EXPECT_EQ(editor->nameField()->getTextString(), "Zero Saved");
  std::filesystem::remove_all(folder);
}

// Closes the window in the middle of a text edit, an open popup and a held switch, then destroys
// the editor during another edit. Text typed so far must reach the program, and the next window
// must start clean.
TEST_F(BrowserTest, ClosingDuringAnEditOrAPopupLosesNothing) {
  open();
  window->click(180, 92);
  ASSERT_TRUE(editor->nameField()->isEditing());
  window->key(toolkit::Key::End);
  window->typeText("!");
  // Worked out before closing, because the close is what renames the program.
  const std::string expected = effect->name(0) + "!";
  editor->close();
  EXPECT_EQ(effect->name(0), expected.substr(0, 24));

  open();
  window->click(244, 92);  // the menu's popup
  ASSERT_TRUE(editor->menu()->isPopupOpen());
  editor->close();
  open();
  EXPECT_EQ(editor->menu()->getNbEntries(), 17);

  moveTo(CPoint(258, 92));
  window->press();  // the step switch held
  editor->close();
  open();
  // The press was not released before closing, and the new switch must not inherit it.
  EXPECT_EQ(editor->stepSwitch()->getValue(), 0.0f);

  // The editor destroyed with its window open, mid-edit.
  window->click(180, 92);
  window->key(toolkit::Key::End);
  window->typeText("?");
  // Copied now, since the field is gone once the editor is destroyed.
  const std::string typed = editor->nameField()->getEditText();
  // TearDown finds a null editor afterwards and skips closing. The effect is still alive, so its
  // name can be checked.
  editor.reset();
  EXPECT_EQ(effect->name(0), typed.substr(0, 24));
}

// A call from another thread must leave the controls alone; the idle pass on the window's thread
// applies the change.
TEST_F(BrowserTest, NotificationsFromOtherThreadsWaitForTheIdlePass) {
  open();
  moveTo(CPoint(5, 60));
  window->click(824, 92);
  // Off the button again, so that the idle pass does not replace the value with the hover value.
  moveTo(CPoint(5, 60));
  ASSERT_EQ(editor->learn()->getValue(), browser::kOnValue);
  std::thread other([&] {
    editor->resetLearnButton();
    char name[] = "From The Host";
    effect->setProgramName(name);
  });
  // Joining first makes the order certain: both calls are complete, yet the next two checks still
  // see the old state.
  other.join();
  EXPECT_EQ(editor->learn()->getValue(), browser::kOnValue);
  EXPECT_NE(editor->nameField()->getTextString(), "From The Host");
  idle();
  EXPECT_EQ(editor->learn()->getValue(), 0.0f);
  EXPECT_EQ(editor->nameField()->getTextString(), "From The Host");
  EXPECT_EQ(editor->menu()->getEntryText(0), "From The Host");
}

// Compares the pixels in the window with one image of the control's bitmap, in which the images
// lie one below the other.
TEST_F(BrowserTest, ControlsDrawTheFrameTheirValueSelects) {
  open();
  struct Frame {
    long tag;
    float value;
    int frame;
  };
  // The buttons have three images and the step switch five. 0.25 is no value the switch normally
  // takes and falls back to image 0.
  const Frame cases[] = {{35, 0.0f, 0},  {35, 0.34f, 1}, {35, 0.67f, 2}, {40, 0.34f, 1}, {40, 2 / 3.0f, 2},
                         {34, -0.5f, 1}, {34, 0.5f, 2},  {34, -1.0f, 3}, {34, 1.0f, 4},  {34, 0.25f, 0}};
  for (const Frame& c : cases) {
    SCOPED_TRACE("tag " + std::to_string(c.tag) + " value " + std::to_string(c.value));
    CControl* view = control(c.tag);
    view->setValue(c.value);
    // Draws without the browser's own idle pass, which could replace the value according to where
    // the pointer is.
    frame->idle();
    CBitmap* strip = view->getBackground();
    const CRect& r = view->getViewSize();
    const int frameHeight = strip->getHeight() / (c.tag == 34 ? 5 : 3);
    const auto* pixels = cairo_image_surface_get_data(strip->getSurface());
    const int stride = cairo_image_surface_get_stride(strip->getSurface());
    int same = 0, total = 0;
    for (int y = 0; y < r.height(); ++y)
      for (int x = 0; x < r.width(); ++x, ++total) {
        std::uint32_t expected;
        // Rows are stride bytes apart and a pixel has 4 bytes. Image 2 starts 2 * frameHeight rows
        // down; memcpy reads the pixel without an alignment or aliasing problem.
        std::memcpy(&expected, pixels + (c.frame * frameHeight + y) * stride + x * 4, 4);
        // The window's pixels are opaque, so the alpha byte of the bitmap's pixel is forced to
        // 0xff before comparing.
        same += window->pixel(r.left + x, r.top + y) == (expected | 0xff000000u);
      }
    // A tenth of the pixels may differ. For button 35, 25 by 14 pixels make 350, of which more
    // than 315 must match.
    EXPECT_GT(same, total * 9 / 10);
  }
}

// Under ThreadSanitizer: notifications from another thread while the window
// thread runs idle passes.
TEST_F(BrowserTest, NotificationsRaceNothingWithTheIdlePass) {
  open();
  std::atomic<bool> done{false};
  // Sends 2000 rounds of notifications while this thread keeps running idle passes, so that the
  // two overlap often.
  std::thread other([&] {
    for (int i = 0; i < 2000; ++i) {
      editor->resetLearnButton();
      editor->resetForgetButton();
      editor->showProgramName(0, "ignored: read from the program");
    }
    done.store(true);
  });
  while (!done.load()) idle();
  other.join();
  // A notification may arrive after the last pass in the loop; this one picks it up before the
  // checks.
  idle();
  EXPECT_EQ(editor->learn()->getValue(), 0.0f);
  EXPECT_EQ(editor->nameField()->getTextString(), effect->name(0));
}

}  // namespace
}  // namespace browser_test
