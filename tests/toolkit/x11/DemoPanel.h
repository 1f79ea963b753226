#pragma once
// A frame with one control of every toolkit class, on the artwork's strips,
// for looking at the X11 backend (toolkit-demo) and for the window tests.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "CControls.h"
#include "CFrame.h"

class DemoPanel : public CControlListener {
 public:
  static constexpr int kWidth = 870, kHeight = 101;
  enum Tag : long { kKnob, kAnimKnob, kSwitch, kRocker, kKick, kOnOff, kMovie, kSplash, kDisplay, kText, kMenu };
  static constexpr long kMenuEntries = 17;

  // A frame in the host's window `parent` (null: a frame without a window).
  explicit DemoPanel(void* parent, AEffGUIEditor* editor = nullptr);
  ~DemoPanel() override;

  void valueChanged(CDrawContext* context, CControl* control) override;
  // (tag, value) of every report so far.
  std::vector<std::pair<long, float>> reports();

  CFrame* frame = nullptr;
  CKnob* knob = nullptr;
  CAnimKnob* animKnob = nullptr;
  CHorizontalSwitch* horizontalSwitch = nullptr;
  CRockerSwitch* rocker = nullptr;
  CKickButton* kick = nullptr;
  COnOffButton* onOff = nullptr;
  CMovieBitmap* movie = nullptr;
  CSplashScreen* splash = nullptr;
  CParamDisplay* display = nullptr;
  CTextEdit* textEdit = nullptr;
  COptionMenu* menu = nullptr;

 private:
  std::mutex reportsLock;
  std::vector<std::pair<long, float>> reported;
};
