#pragma once
// The editor base of the toolkit: the rectangle the host asks for, the frame
// while open, the host's idle calls, edit gestures and the throttled idle
// pass that controls run while they are held.
//
// Threads: the host's user-interface thread (or the window's own tick while
// the host sends no idle calls); setParameter from any thread.

#include "AEffEditor.h"
#include "AudioEffect.h"
#include "CFrame.h"
#include "CControls.h"

#include <cstdint>
#include <thread>

class AEffGUIEditor : public AEffEditor {
 public:
  explicit AEffGUIEditor(AudioEffect* effect);
  // Destroys a frame still open.
  ~AEffGUIEditor() override;

  bool getRect(ERect** rect) override;
  bool open(void* parentWindow) override;
  // Destroys the frame if the derived editor has not done so.
  void close() override;
  // The host's idle call handles the window's pending events and runs the
  // frame's redraw pass; inside a window event (a control's drag) only the
  // redraw pass runs.
  void idle() override;

  virtual bool onKeyDown(const toolkit::KeyEvent& key);
  virtual bool onKeyUp(const toolkit::KeyEvent& key);
  virtual bool onWheel(float distance);
  virtual bool setKnobMode(int mode);
  virtual void setParameter(VstInt32 index, float value);
  // The host's edit gesture for a parameter.
  virtual void beginEdit(VstInt32 index);
  virtual void endEdit(VstInt32 index);
  // One editor idle pass (idle), then the pending paints and the host's idle;
  // at most every kIdleRate ms. An early call waits kIdleWait ms and returns,
  // unless it came within kIdleLead ms of the due time.
  virtual void doIdleStuff();

  static constexpr std::uint32_t kIdleRate = 30;
  static constexpr std::uint32_t kIdleLead = 15;
  static constexpr std::uint32_t kIdleWait = 4;

  // The knob mode of every knob; kCircularMode until set.
  static int getKnobMode();

  CFrame* getFrame() const { return frame; }
  // The frame's window tick: the idle pass of an editor whose host sends no
  // idle calls.
  void tickIdle();

 protected:
  CFrame* frame = nullptr;
  ERect rect{};
  std::uint32_t lLastTicks;  // the due time of the next idle pass
  bool inIdleStuff = false;
  bool inHostIdle = false;
  bool hostIdleSeen = false;
  std::thread::id hostThread;
};
