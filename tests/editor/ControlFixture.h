#pragma once
// The editor's controls alone in an offscreen MyFrame, with the toolkit
// tests' fake clock, recording host and recording listener.

#include "../toolkit/ToolkitFixture.h"
#include "AboutScreen.h"
#include "CustomControls.h"

namespace editor_test {

using namespace toolkit_test;

class FrameEditor : public AEffGUIEditor {
 public:
  explicit FrameEditor(AudioEffect* effect) : AEffGUIEditor(effect) {
    rect.right = 870;
    rect.bottom = 101;
  }
  bool open(void* parent) override {
    AEffGUIEditor::open(parent);
    frame = new MyFrame(CRect(0, 0, 870, 101), parent, this);
    return frame->hasWindow();
  }
};

class ControlTest : public OffscreenFrameTest<FrameEditor> {
 protected:
  void SetUp() override {
    OffscreenFrameTest::SetUp();
    if (HasFatalFailure()) return;
    editor->setKnobMode(kLinearMode);  // as the editor sets it
  }
  void TearDown() override {
    editor->setKnobMode(kCircularMode);
    OffscreenFrameTest::TearDown();
  }

  // A knob of the editor's kind: the input knob's strip and place.
  CAnimKnob2* addKnob(float value, float defaultValue = 0.5f) {
    auto* strip = new CBitmap(131);
    auto* knob = add(new CAnimKnob2(CRect(109, 25, 144, 60), &listener, 0, 101, 35, strip, CPoint()));
    strip->forget();
    knob->setValue(value);
    knob->setDefaultValue(defaultValue);
    knob->setWheelInc(0.03125f);
    frame->idle();
    return knob;
  }
  // Moves the pointer by (dx, dy) per step, steps times.
  void walk(int dx, int dy, int steps) {
    for (int i = 0; i < steps; ++i) {
      const toolkit::InputState at = window->queryInput();
      window->movePointer(at.x + dx, at.y + dy);
    }
  }
};

}  // namespace editor_test
