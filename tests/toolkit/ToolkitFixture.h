#pragma once
// Offscreen frames for toolkit tests: a fake clock, an effect whose host
// records every call, an editor that opens a frame, a listener that records
// every report.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AEffGUIEditor.h"
#include "AudioEffectX.h"
#include "OffscreenWindow.h"
#include "TickCount.h"
#include "WindowFactory.h"
#include "../support/RecordingHost.h"

namespace toolkit_test {

inline std::uint32_t fakeNow = 1000;
inline std::vector<std::uint32_t> sleeps;
inline std::uint32_t fakeTicks() { return fakeNow; }
inline void fakeSleep(std::uint32_t milliseconds) {
  sleeps.push_back(milliseconds);
  fakeNow += milliseconds;
}

class TestEffect : public AudioEffectX {
 public:
  TestEffect() : AudioEffectX(RecordingHost::callback, 1, 36) {}
  void processReplacing(float**, float**, VstInt32) override {}
};

class TestEditor : public AEffGUIEditor {
 public:
  explicit TestEditor(AudioEffect* effect) : AEffGUIEditor(effect) {
    rect.right = 870;
    rect.bottom = 101;
  }
  bool open(void* parent) override {
    AEffGUIEditor::open(parent);
    frame = new CFrame(CRect(0, 0, 870, 101), parent, this);
    return frame->hasWindow();
  }
  void idle() override {
    ++idleCalls;
    AEffGUIEditor::idle();
  }
  int idleCalls = 0;
};

struct Report {
  long tag;
  float value;
  bool operator==(const Report&) const = default;
};

// Records every report and, as an editor does, redraws the control at once.
class RecordingListener : public CControlListener {
 public:
  void valueChanged(CDrawContext* context, CControl* control) override {
    reports.push_back({control->getTag(), control->getValue()});
    control->update(context);
  }
  std::vector<Report> reports;
  std::vector<float> values() const {
    std::vector<float> out;
    for (const Report& report : reports) out.push_back(report.value);
    return out;
  }
};

// A frame in an offscreen window, opened by an editor of the given class,
// with the clock faked (each idle pass due) and the host recording.
template <class Editor>
class OffscreenFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit::setWindowFactory(toolkit::offscreenWindowFactory);
    fakeNow = 1000;
    sleeps.clear();
    setTickCountHook(fakeTicks);
    setSleepHook(fakeSleep);
    editor = new Editor(&effect);
    ASSERT_TRUE(editor->open(nullptr));
    frame = editor->getFrame();
    window = static_cast<toolkit::OffscreenWindow*>(frame->getWindow());
  }
  void TearDown() override {
    if (editor != nullptr) editor->close();
    delete editor;
    setTickCountHook(nullptr);
    setSleepHook(nullptr);
    toolkit::setWindowFactory(nullptr);
  }

  // Adds a view and draws everything once, so later changes stand alone.
  template <class View>
  View* add(View* view) {
    frame->addView(view);
    frame->idle();
    return view;
  }

  std::vector<HostCall> edits() const { return host.callsOf({audioMasterBeginEdit, audioMasterEndEdit}); }

  RecordingHost host;
  TestEffect effect;
  Editor* editor = nullptr;
  CFrame* frame = nullptr;
  toolkit::OffscreenWindow* window = nullptr;
  RecordingListener listener;
};

// The toolkit's own frame, opened by a test editor.
class ToolkitTest : public OffscreenFrameTest<TestEditor> {
 protected:
  // The idle rate elapses, so the next doIdleStuff runs a pass.
  void elapse(std::uint32_t milliseconds = 40) { fakeNow += milliseconds; }
};

inline HostCall begin(VstInt32 tag) { return {audioMasterBeginEdit, tag, 0, 0.0f}; }
inline HostCall end(VstInt32 tag) { return {audioMasterEndEdit, tag, 0, 0.0f}; }

}  // namespace toolkit_test
