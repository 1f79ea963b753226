// The toolkit on the offscreen backend: an idle pass with nothing changed, a
// full redraw of the 870 x 101 panel, opening a frame that uses every strip
// (first: nothing decoded yet; second: another editor holds every strip), and
// the memory the decoded strips and a second editor take (counters, bytes).
// The machine may be shared: run with --benchmark_repetitions=5 and read the
// "_min" rows.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

#include <quelta/PanelLayout.h>

#include "AEffGUIEditor.h"
#include "OffscreenWindow.h"
#include "WindowFactory.h"

namespace {

class PanelEditor : public AEffGUIEditor {
 public:
  PanelEditor() : AEffGUIEditor(nullptr) {
    rect.right = quelta::kPanelWidth;
    rect.bottom = quelta::kPanelHeight;
  }
  // The panel: its background and one control for each strip-drawing control
  // of the editor and the browser, every strip loaded by resource ID.
  bool open(void* parent) override {
    AEffGUIEditor::open(parent);
    frame = new CFrame(CRect(0, 0, quelta::kPanelWidth, quelta::kPanelHeight), parent, this);
    auto* background = new CBitmap(128);
    frame->setBackground(background);
    auto addStrip = [this](int id, const quelta::PanelRect& r) {
      const quelta::BitmapInfo* info = quelta::findBitmapInfo(id);
      auto* bitmap = new CBitmap(id);
      frame->addView(new CMovieBitmap(CRect(r.left, r.top, r.right, r.bottom), nullptr, 0, info->frames,
                                      info->frameHeight(), bitmap));
      bitmap->forget();
    };
    for (const quelta::ControlLayout& control : quelta::kEditorControls)
      if (control.bitmapId != quelta::kNoBitmap) addStrip(control.bitmapId, control.rect);
    for (const quelta::ControlLayout& control : quelta::kBrowserControls)
      if (control.bitmapId != quelta::kNoBitmap && control.bitmapId != 128) addStrip(control.bitmapId, control.rect);
    // The two text fields, over pieces of the background.
    auto* name = new CTextEdit(CRect(127, 88, 238, 98), nullptr, 33, "Init", background);
    name->setBackOffset(CPoint(127, 88));
    frame->addView(name);
    auto* display = new CParamDisplay(CRect(722, 88, 808, 98), background);
    display->setBackOffset(CPoint(722, 88));
    frame->addView(display);
    auto* about = new CBitmap(129);
    frame->addView(new CSplashScreen(CRect(806, 15, 867, 39), nullptr, 32, about, CRect(0, 0, 870, 101)));
    about->forget();
    background->forget();
    frame->idle();  // the first draw
    return true;
  }
};

struct OffscreenBackend {
  OffscreenBackend() { toolkit::setWindowFactory(toolkit::offscreenWindowFactory); }
  ~OffscreenBackend() { toolkit::setWindowFactory(nullptr); }
};

// Registered first, so it runs first: the font setup and every strip's
// decoding are in it.
void OpenFirstInProcess(benchmark::State& state) {
  OffscreenBackend backend;
  for (auto _ : state) {
    PanelEditor editor;
    editor.open(nullptr);
    editor.close();
  }
}
BENCHMARK(OpenFirstInProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

void IdleNothingChanged(benchmark::State& state) {
  OffscreenBackend backend;
  PanelEditor editor;
  editor.open(nullptr);
  for (auto _ : state) editor.idle();
  editor.close();
}
BENCHMARK(IdleNothingChanged);

// One knob's value changes before each pass: the pass draws that knob.
void IdleOneKnobChanged(benchmark::State& state) {
  OffscreenBackend backend;
  PanelEditor editor;
  editor.open(nullptr);
  auto* knob = static_cast<CControl*>(editor.getFrame()->getViewAt(CPoint(120, 40)));
  float value = 0.0f;
  for (auto _ : state) {
    value = value < 1.0f ? value + 0.01f : 0.0f;
    knob->setValue(value);
    editor.idle();
  }
  editor.close();
}
BENCHMARK(IdleOneKnobChanged)->Unit(benchmark::kMicrosecond);

void FullRedraw(benchmark::State& state) {
  OffscreenBackend backend;
  PanelEditor editor;
  editor.open(nullptr);
  for (auto _ : state) {
    editor.getFrame()->setDirty(true);
    editor.getFrame()->idle();
  }
  editor.close();
}
BENCHMARK(FullRedraw)->Unit(benchmark::kMicrosecond);

void OpenFirst(benchmark::State& state) {
  OffscreenBackend backend;
  for (auto _ : state) {
    PanelEditor editor;  // no strip alive: every one decoded
    editor.open(nullptr);
    editor.close();
  }
}
BENCHMARK(OpenFirst)->Unit(benchmark::kMillisecond);

void OpenSecond(benchmark::State& state) {
  OffscreenBackend backend;
  PanelEditor first;
  first.open(nullptr);
  const int decoded = CBitmap::decodeCount();
  for (auto _ : state) {
    PanelEditor second;
    second.open(nullptr);
    second.close();
  }
  state.counters["decodes"] = CBitmap::decodeCount() - decoded;
  first.close();
}
BENCHMARK(OpenSecond)->Unit(benchmark::kMillisecond);

void Memory(benchmark::State& state) {
  OffscreenBackend backend;
  for (auto _ : state) {
    const std::size_t heapBefore = mallinfo2().uordblks;
    PanelEditor first;
    first.open(nullptr);
    const std::size_t heapFirst = mallinfo2().uordblks;
    PanelEditor second;
    second.open(nullptr);
    const std::size_t heapSecond = mallinfo2().uordblks;
    state.counters["strips_bytes"] = static_cast<double>(CBitmap::liveStripBytes());
    state.counters["first_editor_bytes"] = static_cast<double>(heapFirst - heapBefore);
    state.counters["second_editor_bytes"] = static_cast<double>(heapSecond - heapFirst);
    second.close();
    first.close();
  }
}
BENCHMARK(Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
