/*
 * Runs the browser on one thread under the test's full control. SetUp installs the offscreen
 * window factory and the clock hooks before it creates the effect and the editor; open() then
 * builds the window, and each idle() moves the clock on and runs one editor pass. TestEffect and
 * TestEditor note certain calls and pass them to their base classes, so a test can check both the
 * request and its result. The fixture and ScriptedDialogs share answers and dialogWaits by
 * reference, which lets a test change them while a dialog is open.
 */
#pragma once
// The preset browser in an offscreen window: an effect whose host records
// every call, an editor that builds a frame with a few plain parameter
// controls (as the real editor's would be) before the browser adds its own,
// scripted file dialogs, a fake clock and a throw-away settings folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../platform/TempConfig.h"
#include "CPresetSystemEditor.h"
#include "ControllerNames.h"
#include "FileDialog.h"
#include "OffscreenWindow.h"
#include "RecordingHost.h"
#include "TickCount.h"
#include "WindowFactory.h"

namespace browser_test {

inline std::uint32_t fakeNow = 1000;
inline std::uint32_t fakeTicks() { return fakeNow; }
// Returns at once and moves the fake clock instead, so code that waits sees the time pass.
inline void fakeSleep(std::uint32_t milliseconds) { fakeNow += milliseconds; }

class TestEffect : public CPresetSystemEffect {
 public:
  TestEffect() : CPresetSystemEffect(RecordingHost::callback) {}
  void processReplacing(float**, float**, VstInt32) override {}
  void selectProgram(VstInt32 index) override {
    // Noted before the base class acts, so the list holds the index asked for, even when it is the
    // program already selected.
    selected.push_back(index);
    CPresetSystemEffect::selectProgram(index);
  }
  void saveMidiMapToRegistry() override {
    ++midiMapSaves;
    CPresetSystemEffect::saveMidiMapToRegistry();
  }
  std::string name(int program) { return getProgramAt(program)->name(); }
  std::vector<VstInt32> selected;
  int midiMapSaves = 0;
};

// Answers each dialog with the next scripted path ("" cancels) on the first
// poll after its start.
class ScriptedDialogs : public FileDialogs {
 public:
  // waits: polls that find the dialog still open before each answer.
  ScriptedDialogs(std::deque<std::string>& answers, int& waits) : answers(answers), waits(waits) {}
  bool start(const FileDialogRequest&) override {
    // With no scripted answer a dialog fails to start, so a test that expects one must fill
    // answers first.
    if (running || answers.empty()) return false;
    running = true;
    return true;
  }
  std::optional<FileDialogResult> poll() override {
    if (!running) return std::nullopt;
    // Each poll uses up one wait: with 2, two polls return nothing and the third answers. The
    // count is not refilled afterwards.
    if (waits > 0) {
      --waits;
      return std::nullopt;
    }
    running = false;
    FileDialogResult result;
    // Copied before pop_front destroys the string.
    result.path = answers.front();
    result.accepted = !result.path.empty();
    answers.pop_front();
    return result;
  }
  bool busy() const override { return running; }

 private:
  std::deque<std::string>& answers;
  int& waits;
  bool running = false;
};

// A plain control standing for one of the editor's controls.
inline constexpr long kPlainTags[] = {0, 3, 7, 9, 15, 17, 21, 30, 31};
// Squares of 30 pixels in steps of 40: index 0 spans 10 to 40 and index 8 spans 330 to 360. They
// end at y = 40, clear of the browser's controls further down.
inline CRect plainRect(int index) { return CRect(10 + 40 * index, 10, 40 + 40 * index, 40); }

class TestEditor : public CPresetSystemEditor {
 public:
  TestEditor(TestEffect* effect, std::unique_ptr<FileDialogs> dialogs)
      : CPresetSystemEditor(effect, std::move(dialogs)) {
    rect.right = 870;
    rect.bottom = 101;
  }
  // The order matters: CPresetSystemEditor::open returns false without a frame, so the frame comes
  // first. Adding the plain controls before that call gives them view indices 0 to 8, on which the
  // layout test relies.
  bool open(void* parent) override {
    AEffGUIEditor::open(parent);
    frame = new CFrame(CRect(0, 0, 870, 101), parent, this);
    auto* background = new CBitmap(128);
    frame->setBackground(background);
    background->forget();
    for (int i = 0; i < static_cast<int>(std::size(kPlainTags)); ++i)
      frame->addView(new CMovieBitmap(plainRect(i), this, kPlainTags[i], 1, 1, nullptr));
    return CPresetSystemEditor::open(parent);
  }
  // Undoes open in reverse, the browser's part first.
  void close() override {
    CPresetSystemEditor::close();
    AEffGUIEditor::close();
  }
  // As the editor's own idle: the redraw pass, then the browser's.
  void idle() override {
    AEffGUIEditor::idle();
    CPresetSystemEditor::idle();
  }
  void clearDefaultBank() override {
    commandsRun.push_back("clearDefaultBank");
    CPresetSystemEditor::clearDefaultBank();
  }
  void chooseDefaultBank(void* owner) override {
    commandsRun.push_back("chooseDefaultBank");
    CPresetSystemEditor::chooseDefaultBank(owner);
  }
  void saveBank(void* owner) override {
    commandsRun.push_back("saveBank");
    // Read while the command runs, since the button's value may be different once the click is
    // over. -1 stands for a missing button.
    valueDuringCommand = saveBankButton != nullptr ? saveBankButton->getValue() : -1.0f;
    CPresetSystemEditor::saveBank(owner);
  }

  CTextEdit* nameField() const { return programNameField; }
  COptionMenu* menu() const { return programMenu; }
  CPSRockerSwitch* stepSwitch() const { return programStepSwitch; }
  CParamDisplay* display() const { return controllerDisplay; }
  CPSOnOffButton* learn() const { return learnButton; }
  CPSOnOffButton* forget() const { return forgetButton; }

  std::vector<std::string> commandsRun;
  float valueDuringCommand = -1.0f;
};

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit::setWindowFactory(toolkit::offscreenWindowFactory);
    fakeNow = 1000;
    setTickCountHook(fakeTicks);
    setSleepHook(fakeSleep);
    effect = std::make_unique<TestEffect>();
    editor = std::make_unique<TestEditor>(effect.get(), std::make_unique<ScriptedDialogs>(answers, dialogWaits));
  }
  void TearDown() override {
    // A test may have destroyed the editor or closed its window already, so both are checked.
    if (editor != nullptr && editor->getFrame() != nullptr) editor->close();
    // The editor goes before the effect because it was built with a raw pointer to it. The hooks
    // stay in place until both are gone.
    editor.reset();
    effect.reset();
    setTickCountHook(nullptr);
    setSleepHook(nullptr);
    toolkit::setWindowFactory(nullptr);
  }

  // A failed ASSERT leaves only this helper, not the test that called it.
  void open() {
    ASSERT_TRUE(editor->open(nullptr));
    frame = editor->getFrame();
    window = static_cast<toolkit::OffscreenWindow*>(frame->getWindow());
    ASSERT_NE(window, nullptr);
    idle();
  }
  // Control pointers taken earlier must be fetched again after this.
  void reopen() {
    editor->close();
    open();
  }
  // One idle pass of the editor, due.
  void idle() {
    fakeNow += 40;
    editor->idle();
  }
  // Searches the frame's direct children and returns the first control with the tag, or null when
  // there is none. The frame has to be open.
  CControl* control(long tag) const {
    for (int i = 0; i < frame->getNbViews(); ++i)
      if (auto* found = dynamic_cast<CControl*>(frame->getView(i)); found != nullptr && found->getTag() == tag)
        return found;
    return nullptr;
  }
  static CPoint centre(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
  void moveTo(const CPoint& where) { window->movePointer(where.h, where.v); }
  std::string shownController() const { return controllerNameForValue(editor->display()->getValue()); }

  // Members are built in this order and destroyed in reverse, so the settings folder and the host
  // outlast the effect and the editor.
  TempConfig config;
  RecordingHost host;
  std::deque<std::string> answers;
  int dialogWaits = 0;
  std::unique_ptr<TestEffect> effect;
  std::unique_ptr<TestEditor> editor;
  // Borrowed from the editor and set by open(); not to be used after the editor closes.
  CFrame* frame = nullptr;
  toolkit::OffscreenWindow* window = nullptr;
};

}  // namespace browser_test
