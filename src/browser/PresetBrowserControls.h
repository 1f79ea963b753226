#pragma once
// The preset browser's own controls. Each draws the frame of its strip that
// its value selects, so the browser can show a pointer-over state (the hover
// values its idle pass writes) beside the rest, pressed and on states:
//
//   file and store buttons  0 rest, 0.34 pointer over, 0.67 held (frames 0, 1, 2)
//   learn and forget        0 off, 0.34 pointer over, 2/3 on (frames 0, 1, 2)
//   step switch             0 rest, -0.5 / 0.5 pointer over the left / right
//                           half, -1 / 1 held there (frames 0, 1, 2, 3, 4)
//
// Mouse handling follows the toolkit's event model (CView.h): a press, one
// pass per later pointer event, an end or a cancel.
//
// Threads: the thread of the editor window; setValue from any thread.

#include "CControls.h"
#include "CPresetSystemListener.h"

namespace browser {
inline constexpr float kHoverValue = 0.34f;
inline constexpr float kPressedValue = 0.67f;
inline constexpr float kOnValue = static_cast<float>(2 / 3.0);
inline constexpr float kStepLeftHover = -0.5f;
inline constexpr float kStepRightHover = 0.5f;
inline constexpr float kStepLeftHeld = -1.0f;
inline constexpr float kStepRightHeld = 1.0f;

// trunc(value * 3 + 0.5): the frame of a file, store, learn or forget button.
int buttonFrameFor(float value);
// The frame of the step switch: 4 for 1, 3 for -1, 2 for 0.5, 1 for -0.5, else 0.
int rockerFrameFor(float value);
}  // namespace browser

// A file button: the press runs its file command (0 loadBank, 1 saveBank,
// 2 loadPreset, 3 savePreset, 4 loadMidiSettings, 5 saveMidiSettings,
// 6 chooseDefaultBank, or clearDefaultBank for exactly left button + Control)
// and shows the held frame until the release. It never reports a value.
class CSaveLoadButton : public CKickButton {
 public:
  CSaveLoadButton(CRect size, CPresetSystemListener* listener, long tag, CCoord heightOfOneImage, CBitmap* background,
                  const CPoint& offset, long command);
  ~CSaveLoadButton() override;

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseUp(CDrawContext* context, CPoint& where, long buttons) override;
  void onMouseCancel() override;

  long getCommand() const { return command; }
  // From the press to the release (or a cancelled drag).
  bool isHeld() const { return held; }

 protected:
  void release();

  long command;
  CPresetSystemListener* presetListener;
  bool held = false;
};

// The store-MIDI button: the press reports once, whether or not the pointer
// stays over the button; the release is not reported.
class CPSKickButton : public CKickButton {
 public:
  CPSKickButton(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage, CBitmap* background,
                const CPoint& offset = CPoint());
  ~CPSKickButton() override;

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseUp(CDrawContext* context, CPoint& where, long buttons) override;
  void onMouseCancel() override;

 protected:
  void release();

  bool held = false;
};

// The learn and forget buttons: a click toggles between off (0, or the hover
// value) and on (2/3), is drawn at once and reported.
class CPSOnOffButton : public COnOffButton {
 public:
  CPSOnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background);
  ~CPSOnOffButton() override;

  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where, long button = -1) override;
};

// The program step switch, always horizontal: held on the left half -1, on
// the right half 1 (the middle column belongs to the left), elsewhere the
// value at the press. Each change while held is reported; the release sets 0
// without a report.
class CPSRockerSwitch : public CRockerSwitch {
 public:
  CPSRockerSwitch(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
                  CBitmap* background, const CPoint& offset = CPoint(), long style = kHorizontal);
  ~CPSRockerSwitch() override;

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseUp(CDrawContext* context, CPoint& where, long buttons) override;
  void onMouseCancel() override;

  // The value a held switch takes with the pointer at where.
  float heldValueAt(const CPoint& where) const;

 protected:
  void trackPass(CDrawContext* context, const CPoint& where);
  void release();

  bool held = false;
  float lastSet = 0.0f;  // the value set by the last pass of this drag
};
