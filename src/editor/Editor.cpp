/*
 * Builds the panel's controls from a layout table, turns their changes into parameter or tempo
 * changes, and refreshes the display, lamps and meter on each idle pass. User edits enter through
 * valueChanged. Changes from elsewhere are only flagged by setParameter and reach the controls at
 * the next idle. The control pointers are set in open and null once close has run, so the code
 * that uses them tests for null. The two hold flags and their times link both halves: an edit sets
 * them, and idle uses them to choose which number the display shows.
 */
#include "Editor.h"

#include <cmath>
#include <cstddef>

#include "TickCount.h"
#include "quelta/PanelLayout.h"

namespace {

// The first sixteen indices double as control tags, so getControl can be called with a parameter
// index. Index 3 is the exception: it has no control under its own tag and is shown by the two
// sliders.
enum : VstInt32 {
  kInputParam = 0,
  kOutputParam = 1,
  kMixParam = 2,
  kDelayTimeParam = 3,
  kDlyx2Param = 4,
  kDlyInvParam = 5,
  kFeedbackParam = 6,
  kHiCutParam = 7,
  kFbInvParam = 8,
  kManVcoParam = 9,
  kDepthParam = 10,
  kWaveformParam = 11,
  kRateParam = 12,
  kRptInfParam = 13,
  kPowerParam = 14,
  kClockModeParam = 15,
  kNumParam = 16,
  kDenParam = 17,
  kControlledParams = 16,  // 0 to 15 have a control
};

// Tags 21 to 29 belong to the digits, lamps and meter and appear as plain numbers below.
// valueChanged leaves tags from kFirstPanelTag up to the base class.
enum : long {
  kLeftSetTag = 19,
  kRightSetTag = 20,
  kSetSliderTag = 30,
  kDisplaySliderTag = 31,
  kFirstPanelTag = 32,
};

// The lengths 5 and 13 must match the step counts given to stepIndex in idle and the step sizes
// used by the set buttons in valueChanged.
constexpr int kNumerators[5] = {1, 3, 5, 7, 9};
constexpr int kDenominators[13] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96};

// The order in which open loads the bitmaps.
constexpr int kBitmapOrder[] = {128, 129, 131, 132, 133, 136, 149, 148, 147, 151, 150, 134, 135, 137,
                                152, 130, 155, 138, 139, 146, 140, 141, 142, 143, 144, 145, 153};
constexpr std::size_t kBitmapOrderCount = sizeof(kBitmapOrder) / sizeof(kBitmapOrder[0]);
constexpr int kBackgroundId = 128;
constexpr int kAboutPictureId = 129;

// The value a Control-click gives each knob.
float knobDefault(long tag) {
  switch (tag) {
    case kFeedbackParam:
    case kDepthParam:
    case kRateParam:
      return 0.0f;
    default:
      return 0.5f;
  }
}

// The square root in double precision, stored as float.
float rootOf(float value) { return static_cast<float>(std::sqrt(static_cast<double>(value))); }

CRect toRect(const quelta::PanelRect& r) { return CRect(r.left, r.top, r.right, r.bottom); }

}  // namespace

Editor::Editor(CPresetSystemEffect* effect, EditorMonitor* monitor, std::unique_ptr<FileDialogs> dialogs)
    : CPresetSystemEditor(effect, std::move(dialogs)), monitor(monitor) {
  // About 0.063, the peak level that reads -24 dB, which is the bottom of the meter's scale.
  meterFloor = std::pow(10.0f, -1.2f);
  // The time the meter takes to fall over its whole scale.
  meterFallMs = 500.0f;
  clockEditHold = false;
  delayEditHold = false;
  blinkOn = false;
  const std::uint32_t now = getTickCount();
  clockEditTime = now;
  delayEditTime = now;
  blinkTime = now;
  lastIdleTime = now;
  rect.top = 0;
  rect.left = 0;
  rect.bottom = quelta::kPanelHeight;
  rect.right = quelta::kPanelWidth;
  setKnobMode(kLinearMode);
}

Editor::~Editor() {
  // The strips are null until an opening has succeeded, so an editor that was never shown has
  // nothing to give back.
  for (CBitmap*& strip : keptStrips)
    if (strip != nullptr) {
      strip->forget();
      strip = nullptr;
    }
}

float Editor::parameter(VstInt32 index) { return effect != nullptr ? effect->getParameter(index) : 0.0f; }

bool Editor::isOn(VstInt32 index) { return stepIndex(parameter(index), 2) == 1; }

// Takes the square root of the delay time or tempo value, not the value itself. Does nothing while
// the window is closed.
void Editor::setBothSliders(float value) {
  if (setSlider != nullptr) setSlider->setValue(value);
  if (displaySlider != nullptr) displaySlider->setValue(value);
}

bool Editor::open(void* parentWindow) {
  if (frame != nullptr) close();
  AEffGUIEditor::open(parentWindow);
  // Requests from before this opening are covered by the values read below.
  pendingParameters.store(0, std::memory_order_relaxed);

  CBitmap* bitmaps[kBitmapOrderCount];
  auto bitmapOf = [&](int id) -> CBitmap* {
    for (std::size_t i = 0; i < kBitmapOrderCount; ++i)
      if (kBitmapOrder[i] == id) return bitmaps[i];
    return nullptr;
  };
  // Gives up the reference taken by open. The entry is cleared, so releasing the same id again
  // does nothing.
  auto release = [&](int id) {
    for (std::size_t i = 0; i < kBitmapOrderCount; ++i)
      if (kBitmapOrder[i] == id && bitmaps[i] != nullptr) {
        bitmaps[i]->forget();
        bitmaps[i] = nullptr;
      }
  };
  for (std::size_t i = 0; i < kBitmapOrderCount; ++i) bitmaps[i] = new CBitmap(kBitmapOrder[i]);

  frame = new MyFrame(CRect(0, 0, quelta::kPanelWidth, quelta::kPanelHeight), parentWindow, this);
  // Stays in force until every control exists and the base class has finished opening.
  frame->holdWindowCallbacks(true);
  frame->setBackground(bitmapOf(kBackgroundId));

  CControlListener* listener = this;
  // The sliders work on the square root of the delay time, which gives short delays more travel: a
  // parameter of 0.25 puts them at 0.5. valueChanged squares the position again.
  const float delayRoot = rootOf(parameter(kDelayTimeParam));
  for (const quelta::ControlLayout& layout : quelta::kEditorControls) {
    const CRect size = toRect(layout.rect);
    const long tag = layout.tag;
    CBitmap* bitmap = bitmapOf(layout.bitmapId);
    const quelta::BitmapInfo* info = quelta::findBitmapInfo(layout.bitmapId);
    // A control without bitmap information counts as a single frame of its own height.
    const int frames = info != nullptr ? info->frames : 1;
    const int frameHeight = info != nullptr ? info->frameHeight() : size.height();
    CControl* control = nullptr;
    switch (layout.controlClass) {
      case quelta::ControlClass::CMovieBitmap: {
        auto* movie = new CMovieBitmap(size, listener, tag, frames, frameHeight, bitmap, CPoint());
        switch (tag) {
          case 21: digit1 = movie; break;
          case 22: digit2 = movie; break;
          case 23: digit3 = movie; break;
          case 24: digit4 = movie; break;
          case 26: statusLeds = movie; break;
          case 27: bypassLed = movie; break;
          case 28: rateLed = movie; break;
          case 29: headroomMeter = movie; break;
          default: break;
        }
        control = movie;
        break;
      }
      case quelta::ControlClass::CAnimKnob2: {
        auto* knob = new CAnimKnob2(size, listener, tag, frames, frameHeight, bitmap, CPoint());
        switch (tag) {
          case kInputParam: inputKnob = knob; break;
          case kOutputParam: outputKnob = knob; break;
          case kFeedbackParam: feedbackKnob = knob; break;
          case kMixParam: mixKnob = knob; break;
          case kManVcoParam: manVcoKnob = knob; break;
          case kDepthParam: depthKnob = knob; break;
          case kWaveformParam: waveformKnob = knob; break;
          case kRateParam: rateKnob = knob; break;
          default: break;
        }
        control = knob;
        break;
      }
      case quelta::ControlClass::VantryOnOffButton: {
        auto* button = new VantryOnOffButton(size, listener, tag, bitmap);
        switch (tag) {
          case kHiCutParam: hiCutButton = button; break;
          case kFbInvParam: fbInvButton = button; break;
          case kDlyInvParam: dlyInvButton = button; break;
          case kRptInfParam: rptInfButton = button; break;
          case kDlyx2Param: dlyx2Button = button; break;
          case kPowerParam: powerButton = button; break;
          default: break;
        }
        control = button;
        break;
      }
      case quelta::ControlClass::VantrySwitch:
        modeSwitch = new VantrySwitch(size, listener, tag, frames, frameHeight, 2, bitmap, CPoint());
        control = modeSwitch;
        break;
      case quelta::ControlClass::VantryKickButton: {
        auto* button = new VantryKickButton(size, listener, tag, frameHeight, bitmap, CPoint());
        if (tag == kLeftSetTag)
          leftSetButton = button;
        else
          rightSetButton = button;
        control = button;
        break;
      }
      case quelta::ControlClass::CInvisibleSlider: {
        auto* slider = new CInvisibleSlider(size, listener, tag);
        if (tag == kSetSliderTag)
          setSlider = slider;
        else
          displaySlider = slider;
        control = slider;
        break;
      }
      case quelta::ControlClass::CAbout:
        aboutBox = new CAbout(size, listener, tag, bitmap, toRect(quelta::kAboutSplashRect), CPoint());
        control = aboutBox;
        break;
      default:
        break;
    }
    if (control == nullptr) continue;
    frame->addView(control);
    // Every strip serves one control; the background and the about picture
    // go once all controls exist.
    if (layout.bitmapId != kBackgroundId && layout.bitmapId != kAboutPictureId) release(layout.bitmapId);

    // Starting values are set only after the control has joined the frame. Controls tied to a
    // parameter read it directly, because open has just discarded the pending requests.
    switch (layout.controlClass) {
      case quelta::ControlClass::CAnimKnob2:
        control->setValue(parameter(tag));
        control->setDefaultValue(knobDefault(tag));
        control->setWheelInc(kKnobWheelStep);
        break;
      case quelta::ControlClass::VantryOnOffButton:
      case quelta::ControlClass::VantrySwitch:
        control->setValue(parameter(tag));
        break;
      case quelta::ControlClass::CInvisibleSlider:
        control->setValue(delayRoot);
        control->setWheelInc(kSliderWheelStep);
        break;
      default:
        // Only the bypass lamp can start lit, at 0.5 when the power is off. Digits, meter, buttons
        // and about box start at 0 until idle or the user changes them.
        control->setValue(tag == 27 && !isOn(kPowerParam) ? 0.5f : 0.0f);
        break;
    }
  }
  release(kAboutPictureId);
  release(kBackgroundId);

  CPresetSystemEditor::open(parentWindow);
  frame->holdWindowCallbacks(false);
  if (!frame->hasWindow()) {
    // No display or no such parent: the plug-in goes on without its window.
    close();
    return false;
  }
  // The first entry stands for the whole array. It is filled once, and only after a window exists,
  // so a failed opening leaves it empty.
  if (keptStrips[0] == nullptr)
    for (std::size_t i = 0; i < std::size(keptStrips); ++i) keptStrips[i] = new CBitmap(quelta::kBitmaps[i].id);
  return true;
}

void Editor::close() {
  // The window's own tick (a host that sends no idle calls) runs the idle
  // pass on a thread of its own: it ends here, before any control goes.
  if (frame != nullptr && frame->hasWindow()) frame->getWindow()->hostIdleSeen();
  CPresetSystemEditor::close();
  // The pointers are cleared before the frame destroys the controls, so getControl answers null
  // instead of a dangling pointer.
  inputKnob = outputKnob = feedbackKnob = mixKnob = manVcoKnob = depthKnob = waveformKnob = rateKnob = nullptr;
  hiCutButton = fbInvButton = dlyInvButton = rptInfButton = dlyx2Button = powerButton = nullptr;
  headroomMeter = digit1 = digit2 = digit3 = digit4 = statusLeds = bypassLed = rateLed = nullptr;
  aboutBox = nullptr;
  leftSetButton = rightSetButton = nullptr;
  setSlider = displaySlider = nullptr;
  modeSwitch = nullptr;
  AEffGUIEditor::close();  // destroys the frame and with it every control
}

CControl* Editor::getControl(long tag) const {
  switch (tag) {
    case kInputParam: return inputKnob;
    case kOutputParam: return outputKnob;
    case kMixParam: return mixKnob;
    case kDlyx2Param: return dlyx2Button;
    case kDlyInvParam: return dlyInvButton;
    case kFeedbackParam: return feedbackKnob;
    case kHiCutParam: return hiCutButton;
    case kFbInvParam: return fbInvButton;
    case kManVcoParam: return manVcoKnob;
    case kDepthParam: return depthKnob;
    case kWaveformParam: return waveformKnob;
    case kRateParam: return rateKnob;
    case kRptInfParam: return rptInfButton;
    case kPowerParam: return powerButton;
    case kClockModeParam: return modeSwitch;
    case kLeftSetTag: return leftSetButton;
    case kRightSetTag: return rightSetButton;
    case 21: return digit1;
    case 22: return digit2;
    case 23: return digit3;
    case 24: return digit4;
    case 26: return statusLeds;
    case 27: return bypassLed;
    case 28: return rateLed;
    case 29: return headroomMeter;
    case kSetSliderTag: return setSlider;
    case kDisplaySliderTag: return displaySlider;
    case kFirstPanelTag: return aboutBox;
    default: return nullptr;
  }
}

// Answers null for a tag whose control is not a knob, as well as for an unknown tag or a closed
// window.
CAnimKnob2* Editor::getKnob(long tag) const { return dynamic_cast<CAnimKnob2*>(getControl(tag)); }

// --- parameter changes from elsewhere ------------------------------------

void Editor::setParameter(VstInt32 index, float value) {
  // Keeps the shift below within 16 bits. Parameters 16 and 17 need no request, because idle reads
  // them afresh on each pass.
  if (index < 0 || index >= kControlledParams) return;
  // The value must be stored before its bit is set. The release here pairs with the acquire in
  // applyPendingParameters, so whoever sees the bit also sees this value or a newer one.
  if (index == kDelayTimeParam) pendingDelayValue.store(value, std::memory_order_relaxed);
  pendingParameters.fetch_or(1u << index, std::memory_order_release);
}

void Editor::applyPendingParameters() {
  // Takes all requests at once and clears them. Several changes to one parameter merge into one
  // update, and a request arriving after this line waits for the next pass.
  std::uint32_t pending = pendingParameters.exchange(0, std::memory_order_acquire);
  if (pending == 0 || frame == nullptr) return;
  // Walks the bits from the lowest and stops when none remain: a pending value of 10 (binary 1010)
  // updates parameters 1 and 3.
  for (VstInt32 index = 0; pending != 0; ++index, pending >>= 1) {
    if ((pending & 1u) == 0) continue;
    if (index == kDelayTimeParam) {
      setBothSliders(rootOf(pendingDelayValue.load(std::memory_order_relaxed)));
    } else if (CControl* control = getControl(index)) {
      // Reads the parameter's present value, which may be newer than the one that raised the
      // request.
      control->setValue(parameter(index));
    }
  }
}

// --- control changes -----------------------------------------------------

void Editor::valueChanged(CDrawContext* context, CControl* control) {
  CPresetSystemEditor::valueChanged(context, control);
  if (control == nullptr || effect == nullptr) return;
  const long tag = control->getTag();
  // The about box and higher tags, like negative ones, have already had their handling in the base
  // class call above.
  if (tag >= kFirstPanelTag || tag < 0) return;
  auto* presets = getPresetEffect();
  const float value = control->getValue();
  const bool repeatOn = isOn(kRptInfParam);

  if (tag == kClockModeParam) {
    if (repeatOn) {
      // The mode cannot change while infinite repeat is on.
      control->setValue(parameter(kClockModeParam));
      return;
    }
    // Ends both holds, so the display switches to the new mode's reading at the next idle pass.
    clockEditHold = false;
    delayEditHold = false;
    effect->setParameterAutomated(kClockModeParam, value);
    // In clock mode the sliders show the tempo as a fraction of 400: 120 gives 0.3 and a position
    // of about 0.548. The fallback 0.3 matches the tempo of 120 that idle assumes without a
    // monitor.
    const float root = value == 0.0f ? rootOf(parameter(kDelayTimeParam))
                                     : rootOf(monitor != nullptr ? monitor->getTempo() / 400.0f : 0.3f);
    setBothSliders(root);
    return;
  }

  if (tag == kLeftSetTag || tag == kRightSetTag) {
    // Drops a tempo reading left from a slider edit, so in clock mode the fraction being stepped
    // is visible at once.
    clockEditHold = false;
    auto* button = static_cast<VantryKickButton*>(control);
    // A value of 0 is the release or sliding off the button. It changes no parameter and only
    // redraws.
    if (!repeatOn && value != 0.0f && presets != nullptr) {
      const bool left = tag == kLeftSetTag;
      if (!isOn(kClockModeParam)) {
        delayEditHold = true;
        delayEditTime = getTickCount();
        // A plain click moves the parameter by 0.0003125, Shift by 0.003125 and Control by
        // 0.03125.
        const float change = button->step / 3200.0f;
        float x = left ? parameter(kDelayTimeParam) - change : parameter(kDelayTimeParam) + change;
        if (x < 0.0f) x = 0.0f;
        if (x > 1.0f) x = 1.0f;
        presets->setParameterAndNotify(kDelayTimeParam, x);
        setBothSliders(rootOf(parameter(kDelayTimeParam)));
      } else {
        // In clock mode the left button steps the numerator and the right one the denominator.
        // Each step is one part in five or in thirteen.
        const VstInt32 index = left ? kNumParam : kDenParam;
        const float stepSize = left ? 0.2f : 1.0f / 13.0f;
        const float v = parameter(index);
        float r;
        // Here the modifiers choose the direction, not the size: a plain click goes up, Shift or
        // Control goes down. Both ends wrap: a numerator value of 0.9 becomes 1.1 and then 0,
        // while 0.1 going down becomes -0.1 and then 1.
        if (button->step == 1.0f) {
          r = v + stepSize;
          if (r > 1.0f) r = 0.0f;
        } else {
          r = v - stepSize;
          if (r < 0.0f) r = 1.0f;
        }
        presets->setParameterAndNotify(index, r);
      }
    }
    control->update(context);
    return;
  }

  if (tag == kSetSliderTag || tag == kDisplaySliderTag) {
    if (repeatOn) {
      control->setValue(rootOf(parameter(kDelayTimeParam)));
      return;
    }
    const float s = value;
    // Undoes the square root the sliders work in: position 0.5 gives 0.25.
    float x = s * s;
    if (!isOn(kClockModeParam)) {
      delayEditHold = true;
      delayEditTime = getTickCount();
      // Only the set slider is kept off the extreme ends, between about 0.00016 and 0.99984. The
      // display slider can reach exactly 0 and 1.
      if (tag == kSetSliderTag) {
        if (x < kSetSliderMin) x = kSetSliderMin;
        if (x > kSetSliderMax) x = kSetSliderMax;
      }
      if (presets != nullptr) presets->setParameterAndNotify(kDelayTimeParam, x);
    } else {
      // In clock mode the sliders edit the tempo. The hold makes idle show it in place of the note
      // fraction.
      clockEditHold = true;
      clockEditTime = getTickCount();
      if (monitor != nullptr) monitor->setTempoFromEditor(x);
    }
    // Both sliders stand for the same quantity, so the one not being dragged follows to the same
    // position.
    CInvisibleSlider* other = tag == kSetSliderTag ? displaySlider : setSlider;
    if (other != nullptr) other->setValue(s);
    control->update(context);
    return;
  }

  // What remains are the knobs and on/off buttons, whose tag is the parameter index. The lamps and
  // digits have higher tags and change nothing.
  if (tag < kControlledParams) {
    effect->setParameterAutomated(tag, value);
    control->update(context);
  }
}

// --- the display ---------------------------------------------------------

void Editor::showNumber(float value) {
  if (digit1 == nullptr || digit2 == nullptr || digit3 == nullptr || digit4 == nullptr) return;
  // Values an int cannot hold (NaN included) show as 0.
  const int n = value > -2147483648.0f && value < 2147483648.0f ? static_cast<int>(value) : 0;
  int r = n;
  // Positions that the number does not reach keep the blank frame.
  float a = kBlankDigit, b = kBlankDigit, c = kBlankDigit;
  if (n >= 1000) {
    const float quotient = static_cast<float>(n) / 1000.0f;
    const int thousands = static_cast<int>(std::floor(quotient));
    a = digitValue(thousands);
    r = n - 1000 * thousands;
  }
  // The tests use n and not the remainder, so zeros inside a number stay visible: 1005 shows 1, 0,
  // 0, 5, while 42 shows two blanks, 4 and 2.
  if (n >= 100) {
    const int hundreds = r / 100;
    b = digitValue(hundreds);
    r -= 100 * hundreds;
  }
  if (n >= 10) {
    const int tens = r / 10;
    c = digitValue(tens);
    r -= 10 * tens;
  }
  digit1->setValue(a);
  digit2->setValue(b);
  digit3->setValue(c);
  // The last digit is set even for 0, so the display shows a single 0 and not four blanks.
  digit4->setValue(digitValue(r));
}

void Editor::blankDisplay() {
  if (digit1 == nullptr || digit2 == nullptr || digit3 == nullptr || digit4 == nullptr) return;
  digit1->setValue(kBlankDigit);
  digit2->setValue(kBlankDigit);
  digit3->setValue(kBlankDigit);
  digit4->setValue(kBlankDigit);
}

void Editor::idle() {
  // Comes before the redraw pass, so changes from elsewhere are drawn in this same pass.
  applyPendingParameters();
  AEffGUIEditor::idle();
  // Returning here also leaves lastIdleTime untouched. The first pass after the about screen
  // therefore counts the whole gap as elapsed time for the meter's fall.
  if (aboutBox != nullptr && aboutBox->getValue() != 0.0f) return;

  const std::uint32_t now = getTickCount();
  float phase = 0.0f, peak = 0.0f;
  int effectiveMs = 0, nominalMs = 0;
  bool cycleFlag = false;
  float tempo = 120.0f;
  if (monitor != nullptr) {
    monitor->getMonitorState(phase, peak, effectiveMs, nominalMs, cycleFlag);
    tempo = monitor->getTempo();
  }
  const int numerator = kNumerators[stepIndex(parameter(kNumParam), 5)];
  const int denominator = kDenominators[stepIndex(parameter(kDenParam), 13)];

  // The order of these branches is the display's priority: a tempo being edited, then the note
  // fraction in clock mode, then a delay time being edited, then the delay in effect.
  if (clockEditHold) {
    // The unsigned difference stays right when the 32-bit tick count wraps. The pass that ends the
    // hold still shows the tempo once.
    if (now - clockEditTime > kHoldMs) clockEditHold = false;
    showNumber(tempo);
  } else if (isOn(kClockModeParam)) {
    if (digit1 != nullptr && digit2 != nullptr && digit3 != nullptr && digit4 != nullptr) {
      // The second digit is a fixed gap between numerator and denominator: 3/8 shows 3, blank,
      // blank, 8, and 7/16 shows 7, blank, 1, 6.
      digit1->setValue(digitValue(numerator));
      digit2->setValue(kBlankDigit);
      digit3->setValue(denominator >= 10 ? digitValue(denominator / 10) : kBlankDigit);
      digit4->setValue(digitValue(denominator - 10 * (denominator / 10)));
    }
    // A whole note lasts 240000 / tempo milliseconds, so 1/4 at 120 gives 500.
    const double synced =
        static_cast<double>(numerator) * 240000.0 / (static_cast<double>(denominator) * static_cast<double>(tempo));
    // Above 3200 ms the fraction blinks. For example, 9/1 at 120 gives 18000 ms.
    if (std::trunc(synced) > 3200.0) {
      // Switches between shown and dark every half second at most, as idle passes allow. The
      // digits were already set above, so the dark phase overwrites them.
      if (now - blinkTime >= kHoldMs) {
        blinkOn = !blinkOn;
        blinkTime = now;
      }
      if (blinkOn) blankDisplay();
    }
  } else if (delayEditHold) {
    // While the hold lasts, the nominal time is shown, and afterwards the effective one.
    showNumber(static_cast<float>(nominalMs));
    if (now - delayEditTime >= kHoldMs) delayEditHold = false;
  } else {
    showNumber(static_cast<float>(effectiveMs));
  }

  if (rateLed != nullptr) {
    const float sine = std::sin(phase);
    // Maps the sine from -1 to 1 onto the lamp's range of 0 to 1.
    rateLed->setValue(0.5f + 0.5f * sine);
  }
  if (statusLeds != nullptr) {
    // The three lamps share one strip, with each combination as a binary number from 0 to 7. Hi
    // cut and the cycle flag together make 5, which is shown as 5/7.
    const int lamps = (isOn(kHiCutParam) ? 1 : 0) + (isOn(kRptInfParam) ? 2 : 0) + (cycleFlag ? 4 : 0);
    statusLeds->setValue(static_cast<float>(lamps) / 7.0f);
  }
  if (headroomMeter != nullptr) {
    float reading = -24.0f;
    // Quieter peaks stay at -24, which also keeps a peak of 0 away from the logarithm.
    if (peak > meterFloor) {
      reading = 20.0f * std::log10(peak);
      if (reading > 0.0f) reading = 0.0f;
    }
    // Scales -24 to 0 dB onto 0 to 1: a peak of 0.25 is about -12 dB and lands near 0.5.
    const float target = reading / 24.0f + 1.0f;
    // The fall depends on time and not on the number of passes: 50 ms lowers the meter by a tenth
    // of its scale.
    const float elapsed = static_cast<float>(now - lastIdleTime) / meterFallMs;
    float fallen = headroomMeter->getValue() - elapsed;
    // Written as a negated comparison so that NaN also ends up as 0.
    if (!(fallen > 0.0f)) fallen = 0.0f;
    // The meter jumps up to a louder peak at once but sinks gradually to a quieter one.
    headroomMeter->setValue(target > fallen ? target : fallen);
  }
  if (bypassLed != nullptr) bypassLed->setValue(isOn(kPowerParam) ? 0.0f : 0.5f);
  lastIdleTime = now;

  CPresetSystemEditor::idle();
}
