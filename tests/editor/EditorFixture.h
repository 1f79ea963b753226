#pragma once
// The whole editor on the real effect in an offscreen window, with a fake
// clock and a monitor whose values the test sets.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Editor.h"
#include "OffscreenWindow.h"
#include "TickCount.h"
#include "Vantry.h"
#include "WindowFactory.h"
#include "../support/RecordingHost.h"

namespace editor_test {

inline std::uint32_t editorNow = 5000;
inline std::uint32_t editorTicks() { return editorNow; }
inline void editorSleep(std::uint32_t milliseconds) { editorNow += milliseconds; }

class FakeMonitor : public EditorMonitor {
 public:
  void getMonitorState(float& phaseOut, float& peakOut, int& effectiveOut, int& nominalOut, bool& cycleOut) override {
    ++queries;
    phaseOut = phase;
    peakOut = peak;
    effectiveOut = effectiveMs;
    nominalOut = nominalMs;
    cycleOut = cycle;
  }
  float getTempo() const override { return tempo; }
  void setTempoFromEditor(float value) override {
    tempoSets.push_back(value);
    tempo = value * 400.0f < 40.0f ? 40.0f : value * 400.0f;
  }

  float phase = 0.0f;
  float peak = 0.0f;
  int effectiveMs = 2000;
  int nominalMs = 2000;
  bool cycle = false;
  float tempo = 120.0f;
  int queries = 0;
  std::vector<float> tempoSets;
};

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit::setWindowFactory(toolkit::offscreenWindowFactory);
    editorNow = 5000;
    setTickCountHook(editorTicks);
    setSleepHook(editorSleep);
    effect = std::make_unique<Vantry>(RecordingHost::callback);
    editor = std::make_unique<Editor>(effect.get(), &monitor);
  }
  void TearDown() override {
    if (editor->isOpen()) editor->close();
    editor.reset();
    effect.reset();
    setTickCountHook(nullptr);
    setSleepHook(nullptr);
    toolkit::setWindowFactory(nullptr);
  }

  void openEditor() {
    ASSERT_TRUE(editor->open(nullptr));
    frame = editor->getFrame();
    window = static_cast<toolkit::OffscreenWindow*>(frame->getWindow());
  }
  // One host idle call after ms milliseconds.
  void idleAfter(std::uint32_t ms) {
    editorNow += ms;
    editor->idle();
  }
  // A parameter change from elsewhere, reaching the editor under test as the
  // effect passes it to its own editor.
  void set(VstInt32 index, float value) {
    effect->setParameter(index, value);
    editor->setParameter(index, value);
  }
  float parameter(VstInt32 index) { return effect->getParameter(index); }
  // The four digits as text: '0'-'9', ' ' for blank, '?' otherwise.
  std::string digits() {
    std::string shown;
    for (long tag = 21; tag <= 24; ++tag) {
      const int frameShown = CMovieBitmap::frameFor(editor->getControl(tag)->getValue(), 12);
      shown += frameShown <= 9 ? static_cast<char>('0' + frameShown) : (frameShown == 10 ? ' ' : '?');
    }
    return shown;
  }
  void clickAt(const CRect& rect, unsigned modifiers = 0) {
    window->setModifiers(modifiers);
    window->click(rect.left + rect.width() / 2, rect.top + rect.height() / 2);
    window->setModifiers(0);
  }

  RecordingHost host;
  FakeMonitor monitor;
  std::unique_ptr<Vantry> effect;
  std::unique_ptr<Editor> editor;
  CFrame* frame = nullptr;
  toolkit::OffscreenWindow* window = nullptr;
};

}  // namespace editor_test
