// The preset browser on the offscreen backend: one idle pass of an open
// browser with nothing to redraw (the frame's redraw pass, then the browser's
// controller display, notifications and pointer-over states), with the
// pointer over a parameter control and over a lit button. Settings go to a
// throw-away folder. Wall time: --benchmark_repetitions=5. Instructions per
// pass: valgrind --tool=callgrind --toggle-collect='AEffGUIEditor::idle()'
// --toggle-collect='CPresetSystemEditor::idle()' with one benchmark filtered,
// the total divided by 10002.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "CPresetSystemEditor.h"
#include "OffscreenWindow.h"
#include "WindowFactory.h"

namespace {

VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

class BenchEffect : public CPresetSystemEffect {
 public:
  BenchEffect() : CPresetSystemEffect(quietHost) {}
  void processReplacing(float**, float**, VstInt32) override {}
};

// Dialogs that never open: the benchmark runs no command.
class NoDialogs : public FileDialogs {
 public:
  bool start(const FileDialogRequest&) override { return false; }
  std::optional<FileDialogResult> poll() override { return std::nullopt; }
  bool busy() const override { return false; }
};

class BenchEditor : public CPresetSystemEditor {
 public:
  explicit BenchEditor(BenchEffect* effect) : CPresetSystemEditor(effect, std::make_unique<NoDialogs>()) {
    rect.right = 870;
    rect.bottom = 101;
  }
  bool open(void* parent) override {
    AEffGUIEditor::open(parent);
    frame = new CFrame(CRect(0, 0, 870, 101), parent, this);
    auto* background = new CBitmap(128);
    frame->setBackground(background);
    background->forget();
    for (int tag = 0; tag < 18; ++tag)
      frame->addView(new CMovieBitmap(CRect(10 + 40 * (tag % 16), 10 + 30 * (tag / 16), 40 + 40 * (tag % 16),
                                            30 + 30 * (tag / 16)),
                                      this, tag, 1, 1, nullptr));
    return CPresetSystemEditor::open(parent);
  }
  void close() override {
    CPresetSystemEditor::close();
    AEffGUIEditor::close();
  }
  void idle() override {
    AEffGUIEditor::idle();
    CPresetSystemEditor::idle();
  }
};

struct SettingsFolder {
  SettingsFolder() {
    char pattern[] = "/tmp/quelta-bench-XXXXXX";
    root = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  }
  ~SettingsFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::string root;
};

void idlePass(benchmark::State& state, int x, int y) {
  SettingsFolder settings;
  toolkit::setWindowFactory(toolkit::offscreenWindowFactory);
  {
    BenchEffect effect;
    effect.assignController(7, 74);
    BenchEditor editor(&effect);
    editor.open(nullptr);
    auto* window = static_cast<toolkit::OffscreenWindow*>(editor.getFrame()->getWindow());
    window->movePointer(x, y);
    editor.idle();
    editor.idle();
    for (auto _ : state) editor.idle();
    editor.close();
  }
  toolkit::setWindowFactory(nullptr);
}

void BM_BrowserIdleOverParameter(benchmark::State& state) { idlePass(state, 300, 20); }
void BM_BrowserIdleOverLitButton(benchmark::State& state) { idlePass(state, 340, 92); }

// A fixed count, so an instruction count divides by it: each run makes
// 10002 passes.
BENCHMARK(BM_BrowserIdleOverParameter)->Iterations(10000);
BENCHMARK(BM_BrowserIdleOverLitButton)->Iterations(10000);

}  // namespace
