/*
 * Builds a frame with a background and a set of the toolkit's controls, and keeps a log of what
 * they report. The constructor makes the frame first, then the strips, then the controls that draw
 * from them. All controls but the display name the panel as their listener, so a change reaches
 * valueChanged, which appends the control's tag and value. The log is shared under a mutex, so
 * another thread may read it while the controls are in use.
 */
#include "DemoPanel.h"

#include <string>

namespace {

// The frame takes over the new control's reference.
template <typename Control>
Control* add(CFrame* frame, Control* control) {
  frame->addView(control);
  return control;
}

}  // namespace

DemoPanel::DemoPanel(void* parent, AEffGUIEditor* editor) {
  frame = new CFrame(CRect(0, 0, kWidth, kHeight), parent, editor);
  auto* background = new CBitmap(128);
  frame->setBackground(background);
  background->forget();

  // The knob and the animated knob share this strip, which is why the panel holds its references
  // until all controls are built.
  auto* knobStrip = new CBitmap(131);
  auto* switchStrip = new CBitmap(155);
  auto* stepStrip = new CBitmap(997);
  auto* kickStrip = new CBitmap(138);
  auto* onOffStrip = new CBitmap(147);
  auto* digitStrip = new CBitmap(140);
  auto* aboutPicture = new CBitmap(129);

  // The knob without a handle bitmap draws a line on the input knob's frame 0.
  knob = add(frame, new CKnob(CRect(109, 25, 144, 60), this, kKnob, knobStrip, nullptr));
  animKnob = add(frame, new CAnimKnob(CRect(154, 25, 189, 60), this, kAnimKnob, 101, 35, knobStrip));
  horizontalSwitch = add(frame, new CHorizontalSwitch(CRect(457, 23, 472, 33), this, kSwitch, 2, 10, 2, switchStrip));
  rocker = add(frame, new CRockerSwitch(CRect(255, 75, 279, 86), this, kRocker, 11, stepStrip));
  kick = add(frame, new CKickButton(CRect(431, 33, 457, 59), this, kKick, 26, kickStrip));
  onOff = add(frame, new COnOffButton(CRect(247, 44, 270, 70), this, kOnOff, onOffStrip));
  movie = add(frame, new CMovieBitmap(CRect(511, 32, 525, 52), this, kMovie, 12, 20, digitStrip));
  display = add(frame, new CParamDisplay(CRect(600, 70, 680, 84)));
  display->setTag(kDisplay);
  display->setValue(0.25f);
  textEdit = add(frame, new CTextEdit(CRect(690, 70, 800, 84), this, kText, "Preset"));
  menu = add(frame, new COptionMenu(CRect(20, 75, 120, 89), this, kMenu));
  for (long i = 0; i < kMenuEntries; ++i) menu->addEntry(("Entry " + std::to_string(i + 1)).c_str());
  menu->setCurrent(0);
  splash = add(frame, new CSplashScreen(CRect(806, 15, 867, 39), this, kSplash, aboutPicture,
                                        CRect(0, 0, kWidth, kHeight)));

  for (CBitmap* strip : {knobStrip, switchStrip, stepStrip, kickStrip, onOffStrip, digitStrip, aboutPicture})
    strip->forget();
  // Drawn whole once built: this is also where the window's own tick (a host
  // without idle calls) takes over the views.
  frame->setDirty(true);
}

// The control pointers kept in the panel are only borrowed: the frame owns the controls.
DemoPanel::~DemoPanel() { frame->forget(); }

void DemoPanel::valueChanged(CDrawContext*, CControl* control) {
  std::lock_guard lock(reportsLock);
  reported.emplace_back(control->getTag(), control->getValue());
}

std::vector<std::pair<long, float>> DemoPanel::reports() {
  std::lock_guard lock(reportsLock);
  // The copy is made before the lock is released, so the caller's list no longer changes.
  return reported;
}
