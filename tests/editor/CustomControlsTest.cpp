// The editor's own controls, walked step by step with a scripted pointer: the
// accelerated drag, the knob's reset and angle mode, the switch halves, the
// set buttons' steps and reports, the on/off toggle, the wheel routing and
// the about screen.

#include "ControlFixture.h"

using namespace editor_test;

namespace {

// The middle of the knob that addKnob places at (109, 25)-(144, 60), in whole pixels, so a press
// here always lands on it.
const CPoint kKnobCentre(126, 42);

}  // namespace

// --- the accelerated drag ------------------------------------------------

struct DragCase {
  const char* name;
  // Modifiers held when the button goes down. They stay down for the whole drag and are cleared
  // after the release.
  unsigned modifiersAtClick;
  // Pointer movement per step in pixels, and the number of steps. A negative dy moves up and
  // raises the value.
  int dx, dy, steps;
  float expected;
};

// Each case starts at 0.5 and the expected values use 1000 drag units for the full range. A slow
// step up is one unit, so 100 steps give 0.5 + 100/1000 = 0.6. A ten-pixel step counts 33 units
// rather than 10, so distance alone does not fix the result.
TEST_F(ControlTest, KnobDragFollowsTheAcceleratedLaw) {
  const DragCase cases[] = {
      {"100 one-pixel steps up", 0, 0, -1, 100, 0.6f},
      {"with Shift from the click", toolkit::kInputShift, 0, -1, 100, 0.525f},
      {"100 one-pixel steps right count half", 0, 1, 0, 100, 0.55f},
      {"the same 100 pixels in ten fast steps go further", 0, 0, -10, 10, 0.5f + 10 * 33 / 1000.0f},
      // Down: the virtual point truncates toward zero, so while it is positive
      // a one-pixel step moves it by 3 (d by 1.5).
      {"down", 0, 0, 1, 40, 0.5f - 60 / 1000.0f},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The listener and host outlive the loop pass, so records from the previous case must go
    // before the new knob is pressed.
    listener.reports.clear();
    host.calls.clear();
    CAnimKnob2* knob = addKnob(0.5f);
    window->movePointer(kKnobCentre.h, kKnobCentre.v);
    window->setModifiers(c.modifiersAtClick);
    window->press();
    EXPECT_TRUE(knob->isLinearDrag());
    walk(c.dx, c.dy, c.steps);
    window->release();
    window->setModifiers(0);
    EXPECT_NEAR(knob->getValue(), c.expected, 1e-4f);
    // However many steps the drag has, the host sees one begin and one end for the tag.
    EXPECT_EQ(edits(), (std::vector<HostCall>{begin(0), end(0)}));
    ASSERT_FALSE(listener.reports.empty());
    EXPECT_EQ(listener.reports.front(), (Report{0, 0.5f}));  // the unchanged value at the press
    // The next case adds its knob at the same place, so this one has to leave the frame first.
    frame->removeView(knob);
  }
}

// The rates seen here are 0.001 per pixel without Shift and 0.0002 with it: 50 steps give 0.05,
// then 0.01. Shift held from the click gives a different rate in the drag test above, 0.025 for
// 100 steps, so the two expectations must not be merged.
TEST_F(ControlTest, ShiftPressedMidDragContinuesFromThePresentValueAtAFifth) {
  CAnimKnob2* knob = addKnob(0.5f);
  window->movePointer(kKnobCentre.h, kKnobCentre.v);
  window->press();
  walk(0, -1, 50);
  EXPECT_NEAR(knob->getValue(), 0.55f, 1e-5f);
  window->setModifiers(toolkit::kInputShift);
  EXPECT_NEAR(knob->getValue(), 0.55f, 1e-5f);  // no jump at the change
  walk(0, -1, 50);
  EXPECT_NEAR(knob->getValue(), 0.56f, 1e-5f);
  // Releasing Shift restores the full rate from the present value: ten steps add 0.01 to 0.56.
  window->setModifiers(0);
  walk(0, -1, 10);
  EXPECT_NEAR(knob->getValue(), 0.57f, 1e-5f);
  window->release();
}

// The drag keeps counting beyond the end while the value stays clamped. From 0.5 the top is 500
// units away, so the value may fall only once the count is below 500: 497.5 gives 0.5 + 0.4975 =
// 0.9975.
TEST_F(ControlTest, OvershootPastTheTopMustComeBackBeforeTheValueFalls) {
  CAnimKnob2* knob = addKnob(0.5f);
  window->movePointer(kKnobCentre.h, kKnobCentre.v);
  window->press();
  walk(0, -1, 700);  // d = 700: 200 beyond the top
  EXPECT_EQ(knob->getValue(), 1.0f);
  // A one-pixel step down moves d by 1.5 (the virtual point truncates toward zero).
  walk(0, 1, 133);  // d = 500.5
  EXPECT_EQ(knob->getValue(), 1.0f);
  walk(0, 1, 2);  // d = 497.5
  EXPECT_NEAR(knob->getValue(), 0.9975f, 1e-5f);
  window->release();
}

// A reset shows up as a single report of the default with no begin or end to the host. Adding
// Shift to Control turns the press into an ordinary drag, which does open and close a gesture even
// when the pointer stays still.
TEST_F(ControlTest, ControlClickResetsWithoutAnEditGesture) {
  struct Case {
    float defaultValue;
    unsigned modifiers;
    bool resets;
  } cases[] = {{0.0f, toolkit::kInputControl, true},
               {0.5f, toolkit::kInputControl, true},
               {0.0f, toolkit::kInputControl | toolkit::kInputShift, false}};
  for (const Case& c : cases) {
    listener.reports.clear();
    host.calls.clear();
    CAnimKnob2* knob = addKnob(0.8f, c.defaultValue);
    window->movePointer(kKnobCentre.h, kKnobCentre.v);
    window->setModifiers(c.modifiers);
    window->press();
    window->release();
    window->setModifiers(0);
    if (c.resets) {
      EXPECT_EQ(knob->getValue(), c.defaultValue);
      EXPECT_EQ(listener.reports, (std::vector<Report>{{0, c.defaultValue}}));
      EXPECT_TRUE(edits().empty());
    } else {
      EXPECT_EQ(knob->getValue(), 0.8f);  // a fine drag that did not move
      EXPECT_EQ(edits(), (std::vector<HostCall>{begin(0), end(0)}));
    }
    frame->removeView(knob);
  }
}

// The fixture selects linear mode, so Alt at the press is what switches this drag to the angle.
// The expected values fit a 270-degree sweep with 0.5 straight up: pointing right is 90 degrees
// further, 0.5 + 90/270 = 5/6, and the lower right at 135 degrees is the maximum.
TEST_F(ControlTest, AltDragFollowsTheAngleAndDoesNotJumpAcrossTheGap) {
  CAnimKnob2* knob = addKnob(0.5f);
  const CRect& r = knob->getViewSize();
  window->setModifiers(toolkit::kInputAlt);
  window->movePointer(r.left + 17, r.top + 2);  // straight up
  window->press();
  EXPECT_FALSE(knob->isLinearDrag());
  EXPECT_NEAR(knob->getValue(), 0.5f, 0.02f);
  window->movePointer(r.left + 34, r.top + 17);  // right
  EXPECT_NEAR(knob->getValue(), 5.0f / 6.0f, 0.02f);
  window->movePointer(r.left + 30, r.top + 30);  // lower right: the maximum end
  EXPECT_NEAR(knob->getValue(), 1.0f, 0.01f);
  window->movePointer(r.left + 17, r.top + 34);  // the gap at the bottom
  window->movePointer(r.left + 4, r.top + 30);   // lower left: the minimum end
  // Exact comparison: the value must stay held at the maximum, although the pointer now stands
  // where the minimum would be.
  EXPECT_EQ(knob->getValue(), 1.0f);
  window->movePointer(r.left + 34, r.top + 17);  // back on the right: follows again
  EXPECT_NEAR(knob->getValue(), 5.0f / 6.0f, 0.02f);
  window->release();
  window->setModifiers(0);
}

// Losing the window must still send the end that matches the begin, or the host would go on
// treating the parameter as being edited. No release follows the loss here.
TEST_F(ControlTest, AKnobThatLosesItsWindowMidDragEndsTheGesture) {
  addKnob(0.5f);
  window->movePointer(kKnobCentre.h, kKnobCentre.v);
  window->press();
  walk(0, -1, 5);
  window->lose();
  EXPECT_EQ(edits(), (std::vector<HostCall>{begin(0), end(0)}));
}

// --- the delay-time areas ------------------------------------------------

TEST_F(ControlTest, InvisibleSliderDragsWithoutResetAndDrawsNothing) {
  auto* slider = add(new CInvisibleSlider(CRect(505, 27, 591, 57), &listener, 31));
  slider->setValue(0.5f);
  frame->idle();
  // Taken after the idle call has drawn the frame, as the reference for the comparison after the
  // drag.
  const std::uint32_t before = window->pixel(540, 40);
  window->movePointer(540, 40);
  window->setModifiers(toolkit::kInputControl);  // no reset: a plain drag
  window->press();
  // Control matters only at the press, so it is dropped before the walk: 100 steps then give 0.5 +
  // 100/1000 = 0.6.
  window->setModifiers(0);
  walk(0, -1, 100);
  window->release();
  EXPECT_NEAR(slider->getValue(), 0.6f, 1e-4f);
  EXPECT_EQ(window->pixel(540, 40), before);
  EXPECT_EQ(edits(), (std::vector<HostCall>{begin(31), end(31)}));
}

TEST_F(ControlTest, WheelOverTheDisplayMovesTheSquareRootByItsStep) {
  auto* slider = add(new CInvisibleSlider(CRect(505, 27, 591, 57), &listener, 31));
  slider->setWheelInc(0.0012539185f);
  slider->setValue(0.5f);
  window->movePointer(540, 40);
  window->wheel(0, 1);
  EXPECT_FLOAT_EQ(slider->getValue(), 0.5f + 0.0012539185f);
  // Shift cuts the wheel step to a tenth.
  window->setModifiers(toolkit::kInputShift);
  window->wheel(0, -1);
  EXPECT_FLOAT_EQ(slider->getValue(), 0.5f + 0.0012539185f - 0.00012539185f);
  // Each wheel step that changes the value is a complete gesture of its own.
  EXPECT_EQ(edits(), (std::vector<HostCall>{begin(31), end(31), begin(31), end(31)}));
  slider->setValue(1.0f);
  host.calls.clear();
  window->wheel(0, 1);  // at the end: nothing changes, nothing is reported
  EXPECT_EQ(slider->getValue(), 1.0f);
  EXPECT_TRUE(edits().empty());
}

// --- the switch, the set buttons, the on/off buttons ---------------------

TEST_F(ControlTest, ModeSwitchHalves) {
  auto* strip = new CBitmap(155);
  auto* modeSwitch = add(new VantrySwitch(CRect(457, 23, 472, 33), &listener, 15, 2, 10, 2, strip, CPoint()));
  strip->forget();
  const struct {
    // Pixels from the left edge of the 15-pixel-wide switch. Offsets up to 7 select 0 and those
    // from 8 select 1; the last case goes back to the left to check that the switch also returns.
    int offset;
    float value;
  } cases[] = {{0, 0.0f}, {7, 0.0f}, {8, 1.0f}, {14, 1.0f}, {3, 0.0f}};
  for (const auto& c : cases) {
    window->click(457 + c.offset, 28);
    EXPECT_EQ(modeSwitch->getValue(), c.value) << c.offset;
  }
  // The click at 470 is in the right half, which would select 1 without Control, so a result of 0
  // can only come from the reset.
  modeSwitch->setValue(1.0f);
  window->setModifiers(toolkit::kInputControl);
  window->click(470, 28);
  EXPECT_EQ(modeSwitch->getValue(), 0.0f);  // Control-click: the default, delay mode
}

TEST_F(ControlTest, SetButtonStepsFromTheModifiersWithPressAndReleaseReports) {
  auto* strip = new CBitmap(139);
  auto* button = add(new VantryKickButton(CRect(470, 33, 496, 59), &listener, 20, 26, strip, CPoint()));
  strip->forget();
  const struct {
    // Control takes precedence over Shift: both together give 100, not 10.
    unsigned modifiers;
    float step;
  } cases[] = {{0, 1.0f},
               {toolkit::kInputShift, 10.0f},
               {toolkit::kInputControl, 100.0f},
               {toolkit::kInputControl | toolkit::kInputShift, 100.0f}};
  for (const auto& c : cases) {
    listener.reports.clear();
    host.calls.clear();
    window->setModifiers(c.modifiers);
    window->click(480, 40);
    window->setModifiers(0);
    // The step is read after the release, so it must outlast the click. The reports carry only 1
    // for down and 0 for up, and the amount is found here.
    EXPECT_EQ(button->step, c.step);
    EXPECT_EQ(listener.reports, (std::vector<Report>{{20, 1.0f}, {20, 0.0f}}));
    EXPECT_EQ(edits(), (std::vector<HostCall>{begin(20), end(20)}));
  }
}

// Leaving the button reports 0 and coming back reports 1, as if it were pressed anew. Moves that
// stay inside or stay outside add no report, so five pointer actions after the press yield only
// three further reports.
TEST_F(ControlTest, SetButtonSlidOffAndBackReportsAnotherPress) {
  auto* strip = new CBitmap(138);
  auto* button = add(new VantryKickButton(CRect(431, 33, 457, 59), &listener, 19, 26, strip, CPoint()));
  strip->forget();
  window->movePointer(440, 40);
  window->press();
  window->movePointer(457, 59);  // the edges count as inside
  window->movePointer(458, 40);  // off
  window->movePointer(459, 41);
  window->movePointer(450, 45);  // back
  window->release();
  EXPECT_EQ(listener.reports, (std::vector<Report>{{19, 1.0f}, {19, 0.0f}, {19, 1.0f}, {19, 0.0f}}));
  EXPECT_EQ(button->getValue(), 0.0f);
}

// Values from 0.5 up count as on and go to 0.25; lower ones go to 0.75. Neither result is an end
// of the range, so a test for exactly 0 or 1 would miss both states.
TEST_F(ControlTest, OnOffButtonTogglesBetweenAQuarterAndThreeQuartersOnThePress) {
  auto* strip = new CBitmap(147);
  auto* button = add(new VantryOnOffButton(CRect(247, 44, 270, 70), &listener, 7, strip));
  strip->forget();
  const struct {
    float before, after;
  } cases[] = {{0.6f, 0.25f}, {0.3f, 0.75f}, {0.5f, 0.25f}, {0.0f, 0.75f}, {1.0f, 0.25f}};
  for (const auto& c : cases) {
    listener.reports.clear();
    host.calls.clear();
    button->setValue(c.before);
    window->movePointer(255, 50);
    window->press();
    EXPECT_EQ(button->getValue(), c.after) << c.before;  // before the release
    window->release();
    // The press reports twice, first with the unchanged value and then with the toggled one. The
    // release adds nothing.
    EXPECT_EQ(listener.reports, (std::vector<Report>{{7, c.before}, {7, c.after}}));
    EXPECT_EQ(edits(), (std::vector<HostCall>{begin(7), end(7)}));
  }
  // The last case left the button at 0.25, so a toggle here would show as 0.75.
  window->click(255, 50, 3);  // a right click does nothing
  EXPECT_EQ(button->getValue(), 0.25f);
}

TEST_F(ControlTest, OnOffButtonDrawsOnFromHalfUp) {
  auto* strip = new CBitmap(147);
  auto* button = add(new VantryOnOffButton(CRect(247, 44, 270, 70), &listener, 7, strip));
  strip->forget();
  cairo_surface_t* bits = button->getBackground()->getSurface();
  const int stride = cairo_image_surface_get_stride(bits);
  // Reads the middle pixel of one 26-pixel-high frame in the strip. Column 11 and row 13 match
  // window pixel (258, 57), which is the button's corner (247, 44) plus the same offsets. The
  // stride is in bytes, so the row offset is added before the cast to 32-bit pixels.
  auto stripPixel = [&](int frameIndex) {
    return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(bits) +
                                                  (frameIndex * 26 + 13) * stride)[11];
  };
  // If both frames had the same colour at this point, the comparisons below could not tell them
  // apart.
  ASSERT_NE(stripPixel(0), stripPixel(1));
  const struct {
    float value;
    int frame;
  } cases[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {0.75f, 1}, {1.0f, 1}, {0.25f, 0}};
  for (const auto& c : cases) {
    button->setValue(c.value);
    // The new value reaches the window's pixels only when the frame redraws, so idle must come
    // before the read.
    frame->idle();
    EXPECT_EQ(window->pixel(258, 57), stripPixel(c.frame)) << c.value;
  }
}

// --- the frame's wheel routing and the about screen ----------------------

class AboutTest : public ControlTest {
 protected:
  // Puts a knob and the logo in one frame, so the tests can tell whether input reaches the knob or
  // is held back by the about screen. The picture's rectangle covers the whole 870 by 101 frame.
  void SetUp() override {
    ControlTest::SetUp();
    knob = addKnob(0.5f);
    auto* picture = new CBitmap(129);
    about = add(new CAbout(CRect(806, 15, 867, 39), &listener, 32, picture, CRect(0, 0, 870, 101), CPoint()));
    picture->forget();
  }
  CAnimKnob2* knob = nullptr;
  CAbout* about = nullptr;
};

TEST_F(AboutTest, WheelGoesToTheViewUnderThePointersPresentPosition) {
  window->movePointer(kKnobCentre.h, kKnobCentre.v);
  CDrawContext* context = frame->createDrawContext();
  // The position given with the event is not used.
  EXPECT_TRUE(frame->onWheel(context, CPoint(5, 5), kMouseWheelAxisY, 1.0f));
  // One notch adds the wheel increment set by addKnob: 0.5 + 0.03125.
  EXPECT_FLOAT_EQ(knob->getValue(), 0.53125f);
  window->movePointer(5, 5);  // over the background
  // The reverse of the call above: the given position is over the knob but the pointer is not, so
  // the wheel is refused.
  EXPECT_FALSE(frame->onWheel(context, CPoint(kKnobCentre.h, kKnobCentre.v), kMouseWheelAxisY, 1.0f));
  EXPECT_FALSE(frame->onWheel(nullptr, CPoint(), kMouseWheelAxisY, 1.0f));
  EXPECT_FLOAT_EQ(knob->getValue(), 0.53125f);
  context->forget();
}

TEST_F(AboutTest, TheLogoShowsTheAboutScreenAsModalViewUntilALeftClick) {
  window->click(830, 25, 3);  // a right click on the logo does nothing
  EXPECT_EQ(frame->getModalView(), nullptr);
  window->click(830, 25);
  ASSERT_NE(frame->getModalView(), nullptr);
  EXPECT_EQ(about->getValue(), 1.0f);
  EXPECT_EQ(listener.reports, (std::vector<Report>{{32, 1.0f}}));
  // Draws the modal view before the pixels are read.
  frame->idle();
  // The whole window shows the about picture.
  cairo_surface_t* picture = about->getBackground()->getSurface();
  // The picture starts at the window's origin, so both sides use the same coordinates. The point
  // lies over the knob, which shows that the picture covers it.
  EXPECT_EQ(window->pixel(126, 42),
            reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(picture) +
                                                   42 * cairo_image_surface_get_stride(picture))[126]);

  // Nothing else can be reached: the wheel goes to the picture, a right
  // click on it does nothing.
  window->movePointer(kKnobCentre.h, kKnobCentre.v);
  window->wheel(0, 1);
  window->click(kKnobCentre.h, kKnobCentre.v, 3);
  EXPECT_EQ(knob->getValue(), 0.5f);
  ASSERT_NE(frame->getModalView(), nullptr);

  listener.reports.clear();
  // The click is over the knob, yet the only report is the logo's return to 0: closing consumes
  // the click.
  window->click(kKnobCentre.h, kKnobCentre.v);  // anywhere closes it
  EXPECT_EQ(frame->getModalView(), nullptr);
  EXPECT_EQ(about->getValue(), 0.0f);
  EXPECT_EQ(listener.reports, (std::vector<Report>{{32, 0.0f}}));
  window->wheel(0, 1);
  EXPECT_FLOAT_EQ(knob->getValue(), 0.53125f);
}

TEST_F(AboutTest, ClosingTheFrameWithTheAboutScreenShownDestroysIt) {
  // Counted before the about screen opens, so the later fall is measured against the ordinary
  // frame with its views.
  const int liveBefore = CBitmap::liveStripCount();
  window->click(830, 25);
  ASSERT_NE(frame->getModalView(), nullptr);
  editor->close();
  EXPECT_LT(CBitmap::liveStripCount(), liveBefore);
  // Closing leaves the fixture's frame and window pointers stale. The editor is opened again and
  // both are fetched anew, because TearDown still runs after this.
  ASSERT_TRUE(editor->open(nullptr));
  frame = editor->getFrame();
  window = static_cast<toolkit::OffscreenWindow*>(frame->getWindow());
}
