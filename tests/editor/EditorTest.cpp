// The editor window on the real effect, offscreen: the layout it builds,
// what its controls do to the parameters, the LED display, lamps and meter
// in the idle pass, the about screen, and closing and reopening.

#include <cmath>
#include <thread>

#include "EditorFixture.h"
#include "quelta/PanelLayout.h"

using namespace editor_test;

// The text face is made once per process and kept: fontconfig's configuration
// and the patterns cairo keeps for it are never freed, by design.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this function by its name, which is why it has C linkage and default
  // visibility. A "leak:" line drops reports whose stack passes through a matching module,
  // function or file name.
  return "leak:libfontconfig.so\n";
}

namespace {

// Maps the class named in the layout table to a run-time type check. A class without a case here
// answers false, so a table entry of a new kind fails the layout test until a case is added.
bool hasClass(CView* view, quelta::ControlClass controlClass) {
  switch (controlClass) {
    case quelta::ControlClass::CMovieBitmap: return dynamic_cast<CMovieBitmap*>(view) != nullptr;
    case quelta::ControlClass::CAnimKnob2: return dynamic_cast<CAnimKnob2*>(view) != nullptr;
    case quelta::ControlClass::VantryOnOffButton: return dynamic_cast<VantryOnOffButton*>(view) != nullptr;
    case quelta::ControlClass::VantrySwitch: return dynamic_cast<VantrySwitch*>(view) != nullptr;
    case quelta::ControlClass::VantryKickButton: return dynamic_cast<VantryKickButton*>(view) != nullptr;
    case quelta::ControlClass::CInvisibleSlider: return dynamic_cast<CInvisibleSlider*>(view) != nullptr;
    case quelta::ControlClass::CAbout: return dynamic_cast<CAbout*>(view) != nullptr;
    default: return false;
  }
}

// Looks the tag up in the editor's own table, whose order gives left, top, right, bottom. An
// unknown tag yields a default rectangle instead of a failure, so a mistyped tag shows up only as
// a click in the wrong place.
CRect rectOf(long tag) {
  for (const quelta::ControlLayout& layout : quelta::kEditorControls)
    if (layout.tag == tag) return CRect(layout.rect.left, layout.rect.top, layout.rect.right, layout.rect.bottom);
  return CRect();
}

}  // namespace

// --- open, close ---------------------------------------------------------

TEST_F(EditorTest, OpenBuildsTheTwentyEightControlsOfTheTable) {
  ERect* size = nullptr;
  ASSERT_TRUE(editor->getRect(&size));
  // ERect lists top and left before bottom and right, unlike CRect, so the panel of 870 by 101
  // pixels appears here with its height first.
  EXPECT_EQ((std::vector<int>{size->top, size->left, size->bottom, size->right}), (std::vector<int>{0, 0, 101, 870}));

  set(14, 0.0f);  // power off: the bypass lamp starts lit
  set(3, 0.25f);
  openEditor();
  EXPECT_NE(dynamic_cast<MyFrame*>(frame), nullptr);
  ASSERT_NE(frame->getBackground(), nullptr);
  EXPECT_EQ(frame->getBackground()->getResourceId(), 128);
  // At least this many, not exactly: the frame may hold further views, but the table's controls
  // must come first and in table order, because the loop uses the table index as the view index.
  ASSERT_GE(frame->getNbViews(), static_cast<int>(quelta::kEditorControlCount));
  for (std::size_t i = 0; i < quelta::kEditorControlCount; ++i) {
    const quelta::ControlLayout& layout = quelta::kEditorControls[i];
    SCOPED_TRACE(layout.member);
    auto* control = dynamic_cast<CControl*>(frame->getView(static_cast<int>(i)));
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(hasClass(control, layout.controlClass));
    EXPECT_EQ(control->getTag(), layout.tag);
    EXPECT_EQ(control->getViewSize(), rectOf(layout.tag));
    EXPECT_EQ(editor->getControl(layout.tag), control);
    if (layout.bitmapId == quelta::kNoBitmap) {
      EXPECT_EQ(control->getBackground(), nullptr);
    } else {
      ASSERT_NE(control->getBackground(), nullptr);
      EXPECT_EQ(control->getBackground()->getResourceId(), layout.bitmapId);
      EXPECT_EQ(control->getBackground()->getNbReference(), 1);  // open gave its reference back
    }
    float expected = 0.0f;
    switch (layout.controlClass) {
      case quelta::ControlClass::CAnimKnob2: {
        expected = parameter(layout.tag);
        // These three knobs rest at zero and the others at the middle. The default is what a
        // Control-click restores, as the test of knob 6 further down relies on.
        const bool zeroDefault = layout.tag == 6 || layout.tag == 10 || layout.tag == 12;
        EXPECT_EQ(control->getDefaultValue(), zeroDefault ? 0.0f : 0.5f);
        EXPECT_EQ(control->getWheelInc(), 0.03125f);
        auto* knob = static_cast<CAnimKnob2*>(control);
        EXPECT_EQ(knob->getNumSubPixmaps(), 101);
        EXPECT_EQ(knob->getHeightOfOneImage(), layout.rect.height());
        break;
      }
      case quelta::ControlClass::VantryOnOffButton:
      case quelta::ControlClass::VantrySwitch:
        expected = parameter(layout.tag);
        break;
      case quelta::ControlClass::CInvisibleSlider:
        // The sliders hold the square root of the delay parameter. The test set parameter 3 to
        // 0.25, whose root is exactly 0.5, so the exact comparison below holds.
        expected = 0.5f;  // √0.25
        EXPECT_EQ(control->getWheelInc(), 0.0012539185f);
        break;
      default:
        // Tag 27 is the bypass lamp, lit at 0.5 because parameter 14 was set to 0 before opening.
        // The remaining lamps, the meter and the about control start at 0.
        expected = layout.tag == 27 ? 0.5f : 0.0f;
        break;
    }
    EXPECT_EQ(control->getValue(), expected);
  }
  EXPECT_EQ(editor->getAboutBox()->getDisplayArea(), CRect(0, 0, 870, 101));
  // The pointer over the LED display reaches the slider, not the digits.
  EXPECT_EQ(frame->getViewAt(CPoint(520, 40)), editor->getControl(31));
}

TEST_F(EditorTest, BypassLampStartsDarkWithThePowerOn) {
  set(14, 1.0f);
  openEditor();
  EXPECT_EQ(editor->getControl(27)->getValue(), 0.0f);
}

TEST_F(EditorTest, ReopeningBuildsFreshControlsWithTheValuesOfThatMoment) {
  openEditor();
  // The count is compared after reopening, so views left over from the first opening or missing
  // from the second would show.
  const int views = frame->getNbViews();
  editor->close();
  EXPECT_EQ(editor->getControl(0), nullptr);
  EXPECT_EQ(editor->getFrame(), nullptr);
  // The editor keeps every strip for its next opening, and gives them back when it goes.
  EXPECT_EQ(CBitmap::liveStripCount(), static_cast<int>(std::size(quelta::kBitmaps)));
  set(0, 0.125f);
  editor->setParameter(0, 0.125f);  // closed: nothing to set, nothing breaks
  openEditor();
  EXPECT_EQ(frame->getNbViews(), views);
  EXPECT_EQ(editor->getControl(0)->getValue(), 0.125f);
  editor->close();
  // The new editor is constructed before the assignment destroys the old one. The count of zero
  // therefore shows both that the old editor released its strips and that a new one holds none
  // before it is opened.
  editor = std::make_unique<Editor>(effect.get(), &monitor);
  EXPECT_EQ(CBitmap::liveStripCount(), 0);
}

TEST_F(EditorTest, ClosingMidDragEndsTheGestureAndKeepsTheValue) {
  openEditor();
  const CRect knob = rectOf(6);
  window->movePointer(knob.left + 17, knob.top + 17);
  window->press();
  // Thirty one-pixel steps upwards, from 16 pixels below the knob's top edge to 13 above it. The
  // drag must go on after the pointer has left the knob.
  for (int i = 0; i < 30; ++i) window->movePointer(knob.left + 17, knob.top + 16 - i);
  const float dragged = parameter(6);
  EXPECT_GT(dragged, 0.0f);
  // Clearing here removes the begin-edit of the press, so the list checked below holds just what
  // close sends: one end-edit for parameter 6.
  host.calls.clear();
  editor->close();
  EXPECT_EQ(host.callsOf({audioMasterBeginEdit, audioMasterEndEdit}),
            (std::vector<HostCall>{{audioMasterEndEdit, 6, 0, 0.0f}}));
  EXPECT_EQ(parameter(6), dragged);
  openEditor();
  EXPECT_EQ(editor->getControl(6)->getValue(), dragged);
  window->release();  // a release for a window that is new: nothing happens
}

TEST_F(EditorTest, OpenWithoutAWindowAnswersFalseAndLeavesNothingOpen) {
  // A factory that returns null stands for a window that cannot be made. Open must then undo its
  // work: no frame, no strips held, and idle and parameter changes still harmless.
  toolkit::setWindowFactory([](std::uintptr_t, int, int, toolkit::WindowClient*) -> std::unique_ptr<toolkit::Window> {
    return nullptr;
  });
  EXPECT_FALSE(editor->open(reinterpret_cast<void*>(0x1234)));
  EXPECT_EQ(editor->getFrame(), nullptr);
  EXPECT_FALSE(editor->isOpen());
  EXPECT_EQ(CBitmap::liveStripCount(), 0);
  editor->idle();
  set(2, 0.3f);
  EXPECT_EQ(parameter(2), 0.3f);
}

// --- controls to parameters ----------------------------------------------

TEST_F(EditorTest, KnobsAndButtonsSetTheirParametersAndTellTheHost) {
  openEditor();
  const CRect mix = rectOf(2);
  set(2, 0.5f);
  // A parameter set from outside reaches its control in an idle pass. Without this one the drag
  // would start from the knob's earlier value instead of 0.5.
  idleAfter(40);
  host.calls.clear();
  window->movePointer(mix.left + 17, mix.top + 17);
  window->press();
  // One pixel is worth 0.001, so 100 single steps raise 0.5 to 0.6. The tolerance below absorbs
  // the rounding of a hundred small additions.
  for (int i = 1; i <= 100; ++i) window->movePointer(mix.left + 17, mix.top + 17 - i);
  window->release();
  EXPECT_NEAR(parameter(2), 0.6f, 1e-4f);
  const auto automation = host.callsOf({audioMasterAutomate});
  ASSERT_FALSE(automation.empty());
  EXPECT_EQ(automation.back().index, 2);
  EXPECT_NEAR(automation.back().opt, 0.6f, 1e-4f);

  set(6, 0.7f);
  idleAfter(40);
  clickAt(rectOf(6), toolkit::kInputControl);  // Control-click: the feedback knob's default
  EXPECT_EQ(parameter(6), 0.0f);

  set(7, 0.0f);
  idleAfter(40);
  clickAt(rectOf(7));
  // The button writes 0.75 for on and 0.25 for off, not 1 and 0, so code that reads this parameter
  // cannot compare it with the two ends.
  EXPECT_EQ(parameter(7), 0.75f);
  clickAt(rectOf(7));
  EXPECT_EQ(parameter(7), 0.25f);
}

TEST_F(EditorTest, SetButtonsStepTheDelayTimeByOneTenOrAHundredMilliseconds) {
  openEditor();
  // Tag 20 steps up and 19 down. The parameter spans 3200 ms, so from 0.5 (1600 ms) a plain click
  // gives 1601 / 3200. Control wins when Shift is held too, and the last two cases show that a
  // step stops at the ends of the range.
  struct Case {
    long tag;
    unsigned modifiers;
    float start, expected;
  } cases[] = {
      {20, 0, 0.5f, 0.5f + 1.0f / 3200.0f},
      {20, toolkit::kInputShift, 0.5f, 0.5f + 10.0f / 3200.0f},
      {20, toolkit::kInputControl, 0.5f, 0.5f + 100.0f / 3200.0f},
      {20, toolkit::kInputControl | toolkit::kInputShift, 0.5f, 0.5f + 100.0f / 3200.0f},
      {19, 0, 0.5f, 0.5f - 1.0f / 3200.0f},
      {20, 0, 1.0f, 1.0f},
      {19, toolkit::kInputControl, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    set(3, c.start);
    idleAfter(40);
    clickAt(rectOf(c.tag), c.modifiers);
    EXPECT_FLOAT_EQ(parameter(3), c.expected) << c.tag << " " << c.modifiers;
    // Both sliders must follow the buttons, and they hold the root of the new delay: a start of
    // 0.5 stepped by 1 ms gives the root of 0.5003125.
    EXPECT_FLOAT_EQ(editor->getControl(30)->getValue(), std::sqrt(c.expected));
    EXPECT_FLOAT_EQ(editor->getControl(31)->getValue(), std::sqrt(c.expected));
  }
}

TEST_F(EditorTest, SetButtonsInClockModeStepNumeratorAndDenominatorRoundTheTables) {
  set(16, 0.0f);
  set(17, 0.0f);
  set(15, 1.0f);
  openEditor();
  std::vector<int> numerators;
  const int table[5] = {1, 3, 5, 7, 9};
  for (int i = 0; i < 7; ++i) {
    // The value is noted before the click, so the list begins with the starting entry.
    numerators.push_back(table[stepIndex(parameter(16), 5)]);
    clickAt(rectOf(19));
  }
  // The 9 comes twice because two positions of the parameter, the upper one being 1.0, read as the
  // last entry. The click after that wraps to 0, which reads as 1.
  EXPECT_EQ(numerators, (std::vector<int>{1, 3, 5, 7, 9, 9, 1}));
  set(16, 0.0f);
  clickAt(rectOf(19), toolkit::kInputShift);  // downwards: from 0 to the top
  EXPECT_EQ(parameter(16), 1.0f);

  std::vector<int> denominatorSteps;
  for (int i = 0; i < 15; ++i) {
    denominatorSteps.push_back(stepIndex(parameter(17), 13));
    clickAt(rectOf(20));
  }
  // The same pattern with thirteen entries: fourteen positions, the last two both reading as index
  // 12, then back to 0.
  EXPECT_EQ(denominatorSteps, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 0}));
}

TEST_F(EditorTest, InfiniteRepeatFreezesTheModeSwitchSetButtonsAndSliders) {
  set(3, 0.5f);
  set(15, 0.0f);
  set(13, 1.0f);
  openEditor();
  clickAt(rectOf(15) /* the right half */);
  // This point selects clock mode when the switch is free, as the mode switch test shows. Here the
  // control and the parameter must both stay at 0.
  window->click(470, 28);
  EXPECT_EQ(editor->getControl(15)->getValue(), 0.0f);
  EXPECT_EQ(parameter(15), 0.0f);
  clickAt(rectOf(20));
  clickAt(rectOf(19), toolkit::kInputControl);
  EXPECT_EQ(parameter(3), 0.5f);
  window->movePointer(540, 40);
  window->press();
  for (int i = 1; i <= 50; ++i) window->movePointer(540, 40 - i);
  window->release();
  EXPECT_EQ(parameter(3), 0.5f);
  // The slider itself must not have moved either, or the panel would show a delay that the effect
  // does not have.
  EXPECT_FLOAT_EQ(editor->getControl(31)->getValue(), std::sqrt(0.5f));
}

TEST_F(EditorTest, ModeSwitchMovesBothSlidersToTheTempoOrTheDelayTime) {
  set(3, 0.25f);
  monitor.tempo = 160.0f;
  openEditor();
  window->click(470, 28);  // clock
  EXPECT_EQ(parameter(15), 1.0f);
  // In clock mode the sliders hold the root of the tempo as a fraction of 400: 160 / 400 is 0.4,
  // and its root is about 0.632.
  EXPECT_FLOAT_EQ(editor->getControl(30)->getValue(), std::sqrt(0.4f));
  EXPECT_FLOAT_EQ(editor->getControl(31)->getValue(), std::sqrt(0.4f));
  window->click(458, 28);  // delay
  EXPECT_EQ(parameter(15), 0.0f);
  EXPECT_FLOAT_EQ(editor->getControl(31)->getValue(), std::sqrt(parameter(3)));
}

TEST_F(EditorTest, SetSliderLimitsTheDelayTimeTheDisplaySliderDoesNot) {
  openEditor();
  // The root is what the slider holds, and the parameter is its square. Slider 30 is kept about
  // half a millisecond inside both ends: 3200 / 6402 is roughly 0.5 ms, and the top is roughly
  // 3199.5 ms. Slider 31 reaches 0 and 1.
  struct Case {
    long tag;
    float root;
    float expected;
  } cases[] = {{30, 0.0f, 1.0f / 6402.0f}, {30, 1.0f, 6401.0f / 6402.0f}, {31, 0.0f, 0.0f}, {31, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    auto* slider = editor->getControl(c.tag);
    slider->setValue(c.root);
    CDrawContext* context = frame->createDrawContext();
    editor->valueChanged(context, slider);
    context->forget();
    EXPECT_FLOAT_EQ(parameter(3), c.expected) << c.tag;
    // The other slider takes over the raw root, not one worked out from the limited parameter.
    // With slider 30 at 0 the parameter becomes 1 / 6402, yet slider 31 reads exactly 0.
    EXPECT_EQ(editor->getControl(c.tag == 30 ? 31 : 30)->getValue(), c.root);
  }
}

// --- setParameter from elsewhere -----------------------------------------

TEST_F(EditorTest, AutomationMovesTheControlsOnTheNextIdlePass) {
  // The effect reports changes to the editor it owns, so this test opens that one and not the
  // fixture's separate editor.
  Editor* own = effect->getGuiEditor();
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(own->open(nullptr));
  effect->setParameter(2, 0.2f);
  effect->setParameter(3, 0.36f);
  effect->setParameter(14, 0.0f);
  EXPECT_NE(own->getControl(2)->getValue(), 0.2f);  // stored only
  own->idle();
  EXPECT_EQ(own->getControl(2)->getValue(), 0.2f);
  EXPECT_FLOAT_EQ(own->getControl(30)->getValue(), 0.6f);
  EXPECT_FLOAT_EQ(own->getControl(31)->getValue(), 0.6f);
  EXPECT_EQ(own->getControl(14)->getValue(), 0.0f);
  EXPECT_EQ(own->getControl(27)->getValue(), 0.5f);  // the bypass lamp
  own->close();
}

TEST_F(EditorTest, SetParameterFromOtherThreadsWhileTheWindowOpensAndCloses) {
  Editor* own = effect->getGuiEditor();
  std::atomic<bool> running{true};
  // There are no checks on the values here: the test exists to let a crash or a thread checker
  // show a clash. Indexes 0 to 15 include the delay, the power and the mode, which move several
  // controls at once.
  std::thread automation([&] {
    for (int i = 0; running.load(std::memory_order_relaxed); ++i)
      effect->setParameter(i % 16, static_cast<float>(i % 100) / 100.0f);
  });
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(own->open(nullptr));
    for (int pass = 0; pass < 5; ++pass) {
      editorNow += 40;
      own->idle();
    }
    own->close();
  }
  running.store(false);
  automation.join();
}

// --- the display, the lamps and the meter --------------------------------

TEST_F(EditorTest, DisplayShowsTheEffectiveDelayWithLeadingBlanks) {
  openEditor();
  // Numbers are set to the right in four cells with blanks in front. Zero still shows one digit,
  // and 1005 keeps its inner zeros.
  const struct {
    int ms;
    const char* shown;
  } cases[] = {{1600, "1600"}, {40, "  40"}, {0, "   0"}, {3200, "3200"}, {7, "   7"}, {305, " 305"}, {1005, "1005"}};
  for (const auto& c : cases) {
    monitor.effectiveMs = c.ms;
    idleAfter(40);
    EXPECT_EQ(digits(), c.shown);
  }
}

TEST_F(EditorTest, AStepShowsTheSetDelayForHalfASecond) {
  set(3, 0.5f);
  openEditor();
  // The two delays differ so that the digits tell which one is shown: 1234 is the effective delay,
  // 1601 the set one.
  monitor.effectiveMs = 1234;
  monitor.nominalMs = 1601;
  idleAfter(40);
  EXPECT_EQ(digits(), "1234");
  const std::uint32_t stepAt = editorNow;  // the press
  clickAt(rectOf(20));
  // The click starts the hold, and the clock is then set relative to the press to probe both sides
  // of its end. The pass at 500 ms draws first and ends the hold afterwards, so the effective
  // delay returns one pass later.
  EXPECT_TRUE(editor->isDelayEditHeld());
  idleAfter(0);
  EXPECT_EQ(digits(), "1601");
  editorNow = stepAt + 499;
  editor->idle();
  EXPECT_EQ(digits(), "1601");
  editorNow = stepAt + 500;
  editor->idle();  // the last pass of the hold still shows the set delay
  EXPECT_EQ(digits(), "1601");
  EXPECT_FALSE(editor->isDelayEditHeld());
  idleAfter(40);
  EXPECT_EQ(digits(), "1234");
}

TEST_F(EditorTest, ClockModeShowsTheNoteFractionAndBlinksBeyondTheLongestDelay) {
  set(15, 1.0f);
  set(16, 0.0f);   // 1
  set(17, 0.25f);  // 4
  openEditor();
  idleAfter(40);
  EXPECT_EQ(digits(), "1  4");  // 500 ms at 120 beats per minute
  set(17, 8.5f / 13.0f);  // 24
  // The denominator fills the last two cells, so 24 leaves a single blank after the numerator
  // where 4 left two.
  idleAfter(40);
  EXPECT_EQ(digits(), "1 24");

  set(16, 1.0f);  // 9
  set(17, 0.0f);  // 1: 18 s
  std::string seen;
  for (int i = 0; i < 8; ++i) {
    idleAfter(250);
    // Eight readings 250 ms apart cover two blink periods. Anything but four blanks or the full
    // fraction becomes a question mark and fails both accepted patterns, which differ in where in
    // the period the readings begin.
    seen += digits() == "    " ? 'D' : (digits() == "9  1" ? 'L' : '?');
  }
  // 500 ms dark, 500 ms lit.
  EXPECT_TRUE(seen == "DDLLDDLL" || seen == "LDDLLDDL") << seen;
}

TEST_F(EditorTest, SliderInClockModeShowsTheTempoDuringAndHalfASecondAfter) {
  set(15, 1.0f);
  set(16, 0.0f);
  set(17, 0.25f);
  openEditor();
  auto* slider = editor->getControl(31);
  slider->setValue(std::sqrt(0.3f));
  CDrawContext* context = frame->createDrawContext();
  editor->valueChanged(context, slider);
  context->forget();
  ASSERT_EQ(monitor.tempoSets.size(), 1u);
  // The editor squares the slider's root before passing it on, so the monitor receives the tempo
  // as a fraction, 0.3, and not the root.
  EXPECT_FLOAT_EQ(monitor.tempoSets[0], 0.3f);
  const std::uint32_t editAt = editorNow;
  idleAfter(0);
  EXPECT_EQ(digits(), " 120");
  // Unlike the hold after a button step, this one outlasts the pass at exactly 500 ms. Had it
  // ended there, the pass at 501 would already show the fraction.
  editorNow = editAt + 500;
  editor->idle();
  EXPECT_EQ(digits(), " 120");
  editorNow = editAt + 501;
  editor->idle();
  EXPECT_EQ(digits(), " 120");  // the pass that ends the hold
  idleAfter(40);
  EXPECT_EQ(digits(), "1  4");
}

TEST_F(EditorTest, LampsFollowHighCutRepeatCycleSweepAndPower) {
  openEditor();
  // The status lamp's frame number is a sum of bits: 1 for high cut, 2 for infinite repeat, 4 for
  // the delay cycle. All three together give frame 7 of 0 to 7.
  const struct {
    float hiCut, repeat;
    bool cycle;
    int lamps;
  } cases[] = {{0, 0, false, 0}, {1, 0, false, 1}, {0, 1, false, 2}, {0, 0, true, 4}, {1, 1, true, 7}};
  for (const auto& c : cases) {
    set(7, c.hiCut);
    set(13, c.repeat);
    monitor.cycle = c.cycle;
    idleAfter(40);
    EXPECT_EQ(CMovieBitmap::frameFor(editor->getControl(26)->getValue(), 8), c.lamps);
  }
  // The phase is in radians and the frame follows 50 + 50 times its sine. At 0.5235988, a sixth of
  // pi, the sine is 0.5 and the frame is 75.
  const struct {
    float phase;
    int frame;
  } sweep[] = {{0.0f, 50}, {1.5707964f, 100}, {-1.5707964f, 0}, {0.5235988f, 75}};
  for (const auto& s : sweep) {
    monitor.phase = s.phase;
    idleAfter(40);
    EXPECT_EQ(CMovieBitmap::frameFor(editor->getControl(28)->getValue(), 101), s.frame) << s.phase;
  }
  set(14, 0.0f);
  // Setting the power off does not touch the lamp by itself; the next idle pass lights it.
  EXPECT_EQ(editor->getControl(27)->getValue(), 0.0f);
  idleAfter(40);
  EXPECT_EQ(editor->getControl(27)->getValue(), 0.5f);
}

TEST_F(EditorTest, MeterJumpsUpAndFallsItsFullRangeInHalfASecond) {
  openEditor();
  auto* meter = editor->getControl(29);
  monitor.peak = 0.5f;
  idleAfter(40);
  // The meter spans 24 dB. A peak of 0.5 is 6.0206 dB below full level, which leaves about 0.749
  // of the range.
  EXPECT_NEAR(meter->getValue(), 1.0f - 6.0206f / 24.0f, 1e-4f);
  EXPECT_EQ(CMovieBitmap::frameFor(meter->getValue(), 21), 15);
  monitor.peak = 1.5f;  // above 0 dB reads 0 dB
  idleAfter(40);
  EXPECT_EQ(meter->getValue(), 1.0f);
  monitor.peak = 0.0f;
  // The fall is linear in decibels, 24 dB in 500 ms, so 125 ms takes away a quarter of the range
  // and the next 250 ms a half.
  idleAfter(125);
  EXPECT_FLOAT_EQ(meter->getValue(), 0.75f);
  idleAfter(250);
  EXPECT_FLOAT_EQ(meter->getValue(), 0.25f);
  idleAfter(125);
  EXPECT_EQ(meter->getValue(), 0.0f);
  monitor.peak = 0.0630957f;  // at the floor: -24 dB
  idleAfter(40);
  EXPECT_EQ(meter->getValue(), 0.0f);
}

TEST_F(EditorTest, TheAboutScreenStopsThePanelAndTheBrowsersDisplay) {
  openEditor();
  monitor.peak = 1.0f;
  monitor.effectiveMs = 1000;
  idleAfter(40);
  clickAt(rectOf(32));
  ASSERT_NE(frame->getModalView(), nullptr);
  EXPECT_TRUE(editor->isDisplayFrozen());
  // An unchanged count shows that the idle pass does not even ask the monitor while the about
  // screen is up. The 1000 ms that follow would otherwise be ample for the meter to fall.
  const int queries = monitor.queries;
  monitor.peak = 0.25f;
  monitor.effectiveMs = 2000;
  idleAfter(1000);
  EXPECT_EQ(monitor.queries, queries);
  EXPECT_EQ(digits(), "1000");
  EXPECT_EQ(editor->getControl(29)->getValue(), 1.0f);

  window->click(100, 50);  // anywhere closes it
  EXPECT_EQ(frame->getModalView(), nullptr);
  EXPECT_FALSE(editor->isDisplayFrozen());
  idleAfter(40);
  EXPECT_EQ(digits(), "2000");
  // The meter drops at once to the present level.
  EXPECT_NEAR(editor->getControl(29)->getValue(), 1.0f - 12.0412f / 24.0f, 1e-4f);
}

TEST_F(EditorTest, ClosingWithTheAboutScreenShownAndReopeningStartsClosed) {
  openEditor();
  clickAt(rectOf(32));
  ASSERT_NE(frame->getModalView(), nullptr);
  editor->close();
  // Closing under the about screen must leave the same strips held as an ordinary close, with no
  // extra one kept by the modal view.
  EXPECT_EQ(CBitmap::liveStripCount(), static_cast<int>(std::size(quelta::kBitmaps)));
  openEditor();
  EXPECT_EQ(editor->getAboutBox()->getValue(), 0.0f);
  EXPECT_EQ(frame->getModalView(), nullptr);
}
