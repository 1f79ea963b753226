// The controls: the frame each draws for a value (against the strips' own
// frames), and their mouse, wheel and key handling step by step.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "ToolkitFixture.h"

using namespace toolkit_test;

namespace {

// True when the window shows frame `frame` of the bitmap's strip (frames of
// frameHeight) in rect.
::testing::AssertionResult showsFrame(toolkit::OffscreenWindow* window, CBitmap* bitmap, const CRect& rect,
                                      int frame, int frameHeight) {
  // Cairo may still hold drawing it has not written to the surface's memory, so the strip is
  // flushed before its bytes are read directly.
  cairo_surface_t* strip = bitmap->getSurface();
  cairo_surface_flush(strip);
  const unsigned char* data = cairo_image_surface_get_data(strip);
  const int stride = cairo_image_surface_get_stride(strip);
  for (int y = 0; y < rect.height(); ++y) {
    for (int x = 0; x < rect.width(); ++x) {
      // The strip's frames lie one below the other, so frame 2 of height 35 at y 3 is strip row 2
      // * 35 + 3 = 73. The stride counts bytes and may exceed four per pixel of width, hence the
      // byte offset first and the pixel index only after the cast. Whole 32-bit pixels are
      // compared, alpha included.
      const std::uint32_t expected =
          reinterpret_cast<const std::uint32_t*>(data + (frame * frameHeight + y) * stride)[x];
      const std::uint32_t shown = window->pixel(rect.left + x, rect.top + y);
      if (shown != expected)
        return ::testing::AssertionFailure() << "frame " << frame << " differs at (" << x << ", " << y << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// A value to set on a control and the frame, counted from 0 at the strip's top, that must then
// show.
struct FrameCase {
  float value;
  int frame;
};

}  // namespace

// The expected frame is the value times 100 with the fraction dropped: 0.0151 gives 1.51 and so 1,
// 0.999 gives 99.9 and so 99. Values outside 0 to 1 stop at the first or last frame. Both frameFor
// and the pixels are checked, so a wrong calculation can be told from a wrong drawing.
TEST_F(ToolkitTest, AnimatedKnobsShowTheTruncatedFrame) {
  auto* strip = new CBitmap(131);  // 101 frames of 35
  const CRect rect(109, 25, 144, 60);
  auto* knob = add(new CAnimKnob(rect, &listener, 0, 101, 35, strip, CPoint()));
  // Gives up the test's own reference. The knob still draws from the strip afterwards, through the
  // reference it keeps itself.
  strip->forget();
  const FrameCase cases[] = {{0.0f, 0},    {0.5f, 50},   {1.0f, 100}, {0.0151f, 1},
                             {0.999f, 99}, {0.2857f, 28}, {1.5f, 100}, {-0.2f, 0}};
  for (const FrameCase& c : cases) {
    knob->setValue(c.value);
    // setValue only stores the value. Without an idle pass the window would still show the
    // previous case.
    frame->idle();
    EXPECT_EQ(CAnimKnob::frameFor(c.value, 101, 35), c.frame) << c.value;
    EXPECT_TRUE(showsFrame(window, knob->getBackground(), rect, c.frame, 35)) << c.value;
  }
}

// Unlike the animated knob, this one rounds the value times 11: 0.5 gives 5.5 and so 6, 0.04 gives
// 0.44 and so 0, 0.05 gives 0.55 and so 1. Rounding also keeps quotients such as 3/11 on their
// frame when float arithmetic lands just below the whole number.
TEST_F(ToolkitTest, MovieBitmapsShowTheRoundedFrame) {
  auto* strip = new CBitmap(140);  // 12 frames of 20
  const CRect rect(511, 32, 525, 52);
  auto* digit = add(new CMovieBitmap(rect, nullptr, 21, 12, 20, strip, CPoint()));
  strip->forget();
  const FrameCase cases[] = {{0.0f, 0},         {3.0f / 11.0f, 3}, {10.0f / 11.0f, 10}, {0.5f, 6},
                             {0.04f, 0},        {0.05f, 1},        {1.0f, 11},          {2.0f, 11},
                             {-1.0f, 0}};
  for (const FrameCase& c : cases) {
    digit->setValue(c.value);
    frame->idle();
    EXPECT_TRUE(showsFrame(window, digit->getBackground(), rect, c.frame, 20)) << c.value;
  }
}

TEST_F(ToolkitTest, SwitchesAndKickButtonsShowTheirFrames) {
  auto* switchStrip = new CBitmap(155);  // 2 frames of 10
  auto* kickStrip = new CBitmap(138);    // 2 frames of 26
  const CRect switchRect(457, 23, 472, 33);
  const CRect kickRect(431, 33, 457, 59);
  auto* modeSwitch = add(new CHorizontalSwitch(switchRect, &listener, 15, 2, 10, 2, switchStrip, CPoint()));
  auto* kick = add(new CKickButton(kickRect, &listener, 19, 26, kickStrip, CPoint()));
  switchStrip->forget();
  kickStrip->forget();
  // The two positions part at one half: 0.49 still shows the first frame and 0.5 already the
  // second.
  for (const FrameCase& c : {FrameCase{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {1.0f, 1}}) {
    modeSwitch->setValue(c.value);
    frame->idle();
    EXPECT_TRUE(showsFrame(window, modeSwitch->getBackground(), switchRect, c.frame, 10)) << c.value;
  }
  // The kick button draws its pressed frame for a value other than zero, not from one half up and
  // without limiting to the range, so 0.001 and -1 both show frame 1.
  for (const FrameCase& c : {FrameCase{0.0f, 0}, {0.001f, 1}, {1.0f, 1}, {-1.0f, 1}}) {
    kick->setValue(c.value);
    frame->idle();
    EXPECT_TRUE(showsFrame(window, kick->getBackground(), kickRect, c.frame, 26)) << c.value;
  }
}

// These two controls live on the stack and are never added to a frame, because a frame takes over
// a reference and would release an object it must not delete. Nothing is drawn, so they need no
// bitmaps.
TEST_F(ToolkitTest, ControlDefaults) {
  CKnob knob(CRect(0, 0, 10, 10), nullptr, 0, nullptr, nullptr);
  CHorizontalSwitch modeSwitch(CRect(0, 0, 10, 10), nullptr, 0, 2, 5, 2, nullptr);
  // The casts give both list elements one type. The loop's braced list could not be deduced from
  // two different pointer types.
  for (const CControl* control : {static_cast<const CControl*>(&knob), static_cast<const CControl*>(&modeSwitch)}) {
    EXPECT_EQ(control->getMin(), 0.0f);
    EXPECT_EQ(control->getMax(), 1.0f);
    EXPECT_EQ(control->getWheelInc(), 0.1f);
  }
  EXPECT_EQ(knob.getDefaultValue(), 0.5f);
  EXPECT_EQ(modeSwitch.getDefaultValue(), 0.0f);
}

// The knob turns through 270 degrees, and the value is the clockwise angle from the lower left
// divided by that. Straight up is 135 / 270 = 0.5, left is 45 / 270 = 1/6 and right is 225 / 270 =
// 5/6. The 90 degrees left over at the bottom belong to no value, so a point there takes the
// nearer end: x 18 is left of the centre at 20 and gives 0, x 23 gives 1.
TEST_F(ToolkitTest, KnobValueFromPointFollowsTheAngleClockwiseFromLowerLeft) {
  CKnob knob(CRect(0, 0, 40, 40), nullptr, 0, nullptr, nullptr);
  struct Case {
    CPoint point;
    float value;
  };
  const Case cases[] = {
      {{20, 0}, 0.5f},       // straight up
      {{0, 40}, 0.0f},       // lower left, the start
      {{40, 40}, 1.0f},      // lower right, the end
      {{0, 20}, 1.0f / 6},   // left: a quarter turn less the start's eighth
      {{40, 20}, 5.0f / 6},  // right
      {{18, 40}, 0.0f},      // in the gap, nearer the start
      {{23, 40}, 1.0f},      // in the gap, nearer the end
  };
  for (const Case& c : cases) {
    CPoint point = c.point;
    EXPECT_NEAR(knob.valueFromPoint(point), c.value, 1e-5f) << c.point.h << ", " << c.point.v;
  }
}

TEST_F(ToolkitTest, KnobWheelAndArrowKeysStepByTheWheelIncrement) {
  auto* knob = add(new CKnob(CRect(100, 20, 135, 55), &listener, 4, nullptr, nullptr));
  knob->setWheelInc(1.0f / 32);
  knob->setValue(0.5f);
  // The wheel goes to the view under the pointer, so the pointer has to be over the knob before
  // the first turn.
  window->movePointer(117, 37);
  window->wheel(0.0f, 1.0f);
  EXPECT_FLOAT_EQ(knob->getValue(), 0.53125f);
  window->setModifiers(toolkit::kInputShift);
  // Shift makes a step a tenth as large: 1/32 is 0.03125, so this turn takes off 0.003125.
  window->wheel(0.0f, -1.0f);
  EXPECT_FLOAT_EQ(knob->getValue(), 0.53125f - 0.003125f);
  window->setModifiers(0);
  // A turn of the wheel has no press or release to frame it, so each one opens and closes an edit
  // of its own, with one report.
  EXPECT_EQ(edits(), (std::vector<HostCall>{begin(4), end(4), begin(4), end(4)}));
  ASSERT_EQ(listener.reports.size(), 2u);

  struct KeyCase {
    toolkit::Key key;
    unsigned modifiers;
    float change;
  };
  // The changes are measured from the value before each key, because the keys build on one
  // another: from 0.528125 the four lead to 0.559375, 0.590625, 0.559375 and 0.55625.
  const KeyCase keys[] = {{toolkit::Key::Up, 0, 1.0f / 32},
                          {toolkit::Key::Right, 0, 1.0f / 32},
                          {toolkit::Key::Down, 0, -1.0f / 32},
                          {toolkit::Key::Left, toolkit::kInputShift, -1.0f / 320}};
  for (const KeyCase& k : keys) {
    const float before = knob->getValue();
    window->key(k.key, k.modifiers);
    EXPECT_NEAR(knob->getValue() - before, k.change, 1e-6f);
  }

  // Limited to the range; at the end nothing changes and nothing is reported.
  knob->setValue(0.99f);
  // 0.99 + 0.03125 would be 1.02125 and is cut to 1. This turn still changes the value, so the
  // reports are counted only after it.
  window->wheel(0.0f, 1.0f);
  EXPECT_EQ(knob->getValue(), 1.0f);
  const std::size_t reports = listener.reports.size();
  window->wheel(0.0f, 1.0f);
  EXPECT_EQ(listener.reports.size(), reports);

  // The wheel is turned down here because at the upper end a turn up would change nothing even
  // with the mouse enabled.
  knob->setMouseEnabled(false);
  window->wheel(0.0f, -1.0f);
  EXPECT_EQ(knob->getValue(), 1.0f);
  knob->setMouseEnabled(true);
  window->movePointer(300, 37);  // over the background: nothing takes it
  window->wheel(0.0f, -1.0f);
  EXPECT_EQ(knob->getValue(), 1.0f);
}

// The drag is driven by separate pointer events after press() has returned, so the knob must keep
// its state between them and hold the mouse capture until the release.
TEST_F(ToolkitTest, KnobDragsInEachModeWithoutWaitingForTheMouse) {
  auto* knob = add(new CKnob(CRect(100, 20, 140, 60), &listener, 6, nullptr, nullptr));
  editor->setKnobMode(kLinearMode);
  knob->setValue(0.2f);
  window->movePointer(120, 40);
  window->press();
  // The pointer ends at y -10, above both the knob and the window. The capture keeps the drag
  // going there, and 50 of 200 pixels add 0.25 to 0.2.
  for (int step = 1; step <= 50; ++step) window->movePointer(120, 40 - step);
  EXPECT_NEAR(knob->getValue(), 0.45f, 1e-5f);  // 200 pixels span the range
  window->release();
  EXPECT_EQ(edits(), (std::vector<HostCall>{begin(6), end(6)}));
  EXPECT_EQ(frame->getMouseCaptureView(), nullptr);

  // Shift pressed mid-drag: from the present value on, at the fine speed.
  knob->setValue(0.2f);
  window->movePointer(120, 40);
  window->press();
  // The first 20 pixels at normal speed add 0.1 and bring the value to 0.3.
  for (int step = 1; step <= 20; ++step) window->movePointer(120, 40 - step);
  window->setModifiers(toolkit::kInputShift);
  // The other 30 pixels count two thirds as much: 0.15 / 1.5 = 0.1, so the drag ends at 0.4.
  // Rescaling the whole drag from its start would give about 0.367 and make the value jump when
  // Shift goes down.
  for (int step = 21; step <= 50; ++step) window->movePointer(120, 40 - step);
  window->release();
  // Modifiers stay set in the offscreen window until changed, so they are cleared before the next
  // gesture.
  window->setModifiers(0);
  EXPECT_NEAR(knob->getValue(), 0.3f + 30.0f / 200.0f / 1.5f, 1e-5f);

  // Circular: the value follows the pointer's angle from the press on.
  editor->setKnobMode(kCircularMode);
  window->movePointer(120, 21);  // straight up
  // The press alone already sets the value from the angle, here 0.5, before the pointer moves.
  window->press();
  EXPECT_NEAR(knob->getValue(), 0.5f, 1e-5f);
  window->movePointer(139, 40);  // right
  EXPECT_NEAR(knob->getValue(), 5.0f / 6, 1e-5f);
  window->release();

  // Control-click: the default value, no edit gesture.
  host.calls.clear();
  // The default is moved away from the usual 0.5, and the knob stands at 5/6, so a result of 0 can
  // only come from this default.
  knob->setDefaultValue(0.0f);
  window->setModifiers(toolkit::kInputControl);
  window->click(120, 40);
  window->setModifiers(0);
  EXPECT_EQ(knob->getValue(), 0.0f);
  EXPECT_TRUE(edits().empty());
}

TEST_F(ToolkitTest, HorizontalSwitchTakesThePositionUnderThePointer) {
  auto* strip = new CBitmap(155);  // 15 pixels wide, two positions
  auto* modeSwitch = add(new CHorizontalSwitch(CRect(457, 23, 472, 33), &listener, 15, 2, 10, 2, strip, CPoint()));
  strip->forget();
  // The 15 pixels split at 7.5, so offsets 0 to 7 take the first position and 8 to 14 the second.
  // Before each click the switch is set to the opposite value, so that a click without effect
  // would show.
  for (int offset = 0; offset < 15; ++offset) {
    modeSwitch->setValue(offset < 8 ? 1.0f : 0.0f);
    window->click(457 + offset, 28);
    EXPECT_EQ(modeSwitch->getValue(), offset < 8 ? 0.0f : 1.0f) << offset;
    frame->idle();
  }

  // Held: each change reported; a change of the held state ends the tracking.
  ASSERT_EQ(modeSwitch->getValue(), 1.0f);
  // The loop's clicks have filled the list. The switch must stand at 1 here, or the press on the
  // first position would change nothing and the first expected report would be missing.
  listener.reports.clear();
  window->movePointer(459, 28);
  window->press();
  window->movePointer(460, 28);  // same position: no report
  // Offset 11 is in the second position and reports 1. The next move, to offset 1, reports 0.
  window->movePointer(468, 28);
  window->movePointer(458, 28);
  // The modifiers are part of the state held since the press. Once they differ, the following move
  // over the second position no longer counts, so there is no fourth report.
  window->setModifiers(toolkit::kInputShift);
  window->movePointer(468, 28);  // no longer tracked
  window->release();
  window->setModifiers(0);
  EXPECT_EQ(listener.values(), (std::vector<float>{0.0f, 1.0f, 0.0f}));

  // The Control-click lands on the second position, which an ordinary click would turn into 1.
  // Ending at 0 shows that the default wins over the place clicked.
  modeSwitch->setValue(1.0f);
  window->setModifiers(toolkit::kInputControl);
  window->click(468, 28);
  window->setModifiers(0);
  EXPECT_EQ(modeSwitch->getValue(), 0.0f);  // the default
}

TEST_F(ToolkitTest, RockerSwitchHoldsAHalfAndRestsAtZero) {
  auto* rocker = add(new CRockerSwitch(CRect(255, 88, 279, 99), &listener, 34, 11, nullptr, CPoint(), kHorizontal));
  // The switch spans x 255 to 279, so its halves meet at 267: 258 gives -1 and 276 gives 1.
  window->movePointer(258, 92);
  window->press();
  EXPECT_EQ(rocker->getValue(), -1.0f);
  window->movePointer(259, 93);  // still the left half
  window->movePointer(276, 93);
  window->movePointer(300, 93);  // off the switch: the value of the press
  window->release();
  // Moving within a half adds no report. Leaving the switch already brings the value back to 0, so
  // the release adds none either.
  EXPECT_EQ(listener.values(), (std::vector<float>{-1.0f, 1.0f, 0.0f}));
  EXPECT_EQ(rocker->getValue(), 0.0f);
  EXPECT_EQ(edits(), (std::vector<HostCall>{begin(34), end(34)}));
}

TEST_F(ToolkitTest, KickButtonReportsThePressSlidingOffAndBackAndTheRelease) {
  auto* kick = add(new CKickButton(CRect(431, 33, 457, 59), &listener, 19, 26, nullptr, CPoint()));
  window->movePointer(440, 40);
  window->press();
  EXPECT_EQ(kick->getValue(), 1.0f);
  // While the button is held, its own test includes the right and bottom edges, so this move
  // reports nothing. The frame's search for the view under the pointer leaves the right edge out.
  window->movePointer(457, 59);  // the edges count as inside
  window->movePointer(470, 40);
  window->movePointer(445, 40);
  window->release();
  EXPECT_EQ(listener.values(), (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(edits(), (std::vector<HostCall>{begin(19), end(19)}));

  listener.reports.clear();
  // With the list emptied first, a report from the press or from the release of the right button
  // would show.
  window->click(440, 40, 3);  // right button: nothing
  EXPECT_TRUE(listener.reports.empty());
}

TEST_F(ToolkitTest, OnOffButtonTogglesOnThePress) {
  auto* strip = new CBitmap(130);  // 2 frames of 20
  const CRect rect(74, 45, 95, 65);
  auto* button = add(new COnOffButton(rect, &listener, 4, strip));
  strip->forget();
  // A click is a press and a release. Only the press toggles: the two left clicks below give two
  // reports, not four.
  window->click(80, 50);
  EXPECT_EQ(button->getValue(), 1.0f);
  frame->idle();
  EXPECT_TRUE(showsFrame(window, button->getBackground(), rect, 1, 20));
  window->click(80, 50);
  EXPECT_EQ(button->getValue(), 0.0f);
  // The right button leaves both the value and the list of reports as they were.
  window->click(80, 50, 3);
  EXPECT_EQ(listener.values(), (std::vector<float>{1.0f, 0.0f}));
  frame->idle();
  EXPECT_TRUE(showsFrame(window, button->getBackground(), rect, 0, 20));
}

TEST_F(ToolkitTest, TextEditTakesTheKeyboardAndKeepsTheTextOnReturn) {
  auto* field = add(new CTextEdit(CRect(127, 88, 238, 98), &listener, 33, "Init"));
  window->click(130, 92);
  ASSERT_TRUE(field->isEditing());
  EXPECT_TRUE(window->hasKeyboardFocus());
  // Editing starts with the caret behind the text, so two Backspaces turn "Init" into "In".
  window->key(toolkit::Key::Backspace);
  window->key(toolkit::Key::Backspace);
  window->typeText("\xC3\xA9t\xC3\xA9");  // "été"
  // The caret moves by whole characters: one step passes both bytes of the last "é" and stands
  // behind the "t", which the next Backspace removes.
  window->key(toolkit::Key::Left);
  window->key(toolkit::Key::Backspace);  // the "t"
  window->key(toolkit::Key::Return);
  EXPECT_FALSE(field->isEditing());
  EXPECT_FALSE(window->hasKeyboardFocus());
  EXPECT_EQ(field->getTextString(), "In\xC3\xA9\xC3\xA9");
  // The keystrokes themselves report nothing. The one report comes from Return.
  EXPECT_EQ(listener.reports.size(), 1u);

  // Escape gives the edit up without a report.
  window->click(130, 92);
  window->typeText("x");
  window->key(toolkit::Key::Escape);
  EXPECT_EQ(field->getTextString(), "In\xC3\xA9\xC3\xA9");
  EXPECT_EQ(listener.reports.size(), 1u);

  // A click elsewhere keeps the text.
  window->click(130, 92);
  // The "é" is two bytes in UTF-8. Removing just one would leave half a character in the text.
  window->key(toolkit::Key::Backspace);  // removes the whole "é"
  // No control lies at this point, so the click serves only to end the edit, with a report as for
  // Return.
  window->click(10, 10);
  EXPECT_EQ(field->getTextString(), "In\xC3\xA9");
  EXPECT_EQ(listener.reports.size(), 2u);
}

TEST_F(ToolkitTest, TextEditCutsLongTextAndEditsEightBitTextAsWindows1252) {
  auto* field = add(new CTextEdit(CRect(127, 88, 238, 98), &listener, 33, nullptr));
  // The temporary string is gone after this statement, so the field must have its own copy of the
  // text by the time it is read back.
  field->setText(std::string(300, 'a').c_str());
  EXPECT_EQ(field->getTextString().size(), CTextEdit::kMaxTextBytes);
  char copy[256];
  field->getText(copy);
  EXPECT_EQ(std::strlen(copy), CTextEdit::kMaxTextBytes);

  // A lone 0xE9 is not valid UTF-8, so the byte is taken as Windows-1252, where it is "é". The
  // edit text holds the same letter as UTF-8, C3 A9.
  field->setText("Caf\xE9");  // Windows text from a file
  window->click(130, 92);
  EXPECT_EQ(field->getEditText(), "Caf\xC3\xA9");
}

TEST_F(ToolkitTest, OptionMenuPicksFromItsPopupWindow) {
  auto* menu = add(new COptionMenu(CRect(239, 88, 250, 98), &listener, 45, nullptr, nullptr, 0));
  for (int k = 0; k < 17; ++k) menu->addEntry(("Program " + std::to_string(k)).c_str());
  menu->setNbItemsPerColumn(17);
  menu->setStyle(kNoDrawStyle | kCheckStyle);
  EXPECT_EQ(kNoDrawStyle | kCheckStyle, 0x1400);
  menu->setCurrent(2);

  window->click(244, 92);
  ASSERT_TRUE(menu->isPopupOpen());
  toolkit::OffscreenWindow* popup = window->popup();
  ASSERT_NE(popup, nullptr);
  // The popup is taller than the 101 pixels of the frame, so it could not be drawn inside it and
  // needs a window of its own.
  EXPECT_GT(popup->height(), 101);  // 17 rows
  // The popup hangs from the menu's lower left corner, at (239, 98) in the frame's coordinates.
  EXPECT_EQ(popup->x(), 239);
  EXPECT_EQ(popup->y(), 98);
  // Points are given in the popup's own coordinates. The first and last rows are tried close to
  // the popup's edges.
  EXPECT_EQ(menu->entryAtPopupPoint(5, 2), 0);
  EXPECT_EQ(menu->entryAtPopupPoint(5, popup->height() - 3), 16);

  // Comes to 72: one pixel, five rows of 13, then six pixels into the next row, which is entry 5
  // as entries count from 0.
  const int row5 = 1 + 5 * 13 + 6;
  popup->movePointer(10, row5);
  popup->click(10, row5);
  EXPECT_EQ(menu->getCurrent(), 5);
  // The value reported is the entry's index itself, not a fraction between 0 and 1.
  EXPECT_EQ(listener.values(), (std::vector<float>{5.0f}));
  EXPECT_FALSE(menu->isPopupOpen());
  // From this pass on the popup pointer taken above is no longer valid, so the rest of the test
  // asks the window for its popup each time.
  frame->idle();  // the popup window goes after its click
  EXPECT_EQ(window->popup(), nullptr);

  // Escape, and a click outside, close without a pick; the click outside
  // reaches nothing else.
  window->click(244, 92);
  window->popup()->key(toolkit::Key::Escape);
  frame->idle();
  EXPECT_EQ(window->popup(), nullptr);
  window->click(244, 92);
  window->key(toolkit::Key::Escape);  // a key that reached the frame's window
  frame->idle();
  EXPECT_EQ(window->popup(), nullptr);
  // The kick button is placed under the point of the outside click. After a full click its value
  // would be 0 again in any case, so it is the unchanged list of reports that shows the click
  // never reached it.
  auto* kick = add(new CKickButton(CRect(10, 10, 30, 30), &listener, 19, 10, nullptr, CPoint()));
  window->click(244, 92);
  window->click(20, 20);
  frame->idle();
  EXPECT_EQ(window->popup(), nullptr);
  EXPECT_EQ(kick->getValue(), 0.0f);
  EXPECT_EQ(listener.values(), (std::vector<float>{5.0f}));

  char entry[256];
  EXPECT_TRUE(menu->getEntry(16, entry));
  EXPECT_STREQ(entry, "Program 16");
  EXPECT_FALSE(menu->getEntry(17, entry));
}

TEST_F(ToolkitTest, ClosingTheEditorWithAPopupOrAnEditOpen) {
  auto* menu = add(new COptionMenu(CRect(239, 88, 250, 98), &listener, 45));
  menu->addEntry("One");
  add(new CTextEdit(CRect(127, 88, 238, 98), &listener, 33, "Init"));
  window->click(130, 92);
  window->typeText("x");
  window->click(244, 92);  // ends the edit, opens the popup
  ASSERT_NE(window->popup(), nullptr);
  // The popup uses up this click, so it takes another one to start the second edit.
  window->click(500, 50);  // closes it
  window->click(130, 92);
  window->typeText("y");
  EXPECT_TRUE(window->hasKeyboardFocus());
  // Counted after the first edit has ended, so that only the close could add to it.
  const std::size_t reports = listener.reports.size();
  editor->close();  // the edit goes without a report
  EXPECT_EQ(listener.reports.size(), reports);
}

TEST_F(ToolkitTest, SplashScreenShowsItsPictureAsTheModalView) {
  auto* picture = new CBitmap(129);
  // The first rectangle is the small area to click, the last one the area the picture covers once
  // shown, here the whole frame.
  auto* splash = add(new CSplashScreen(CRect(806, 15, 867, 39), &listener, 32, picture, CRect(0, 0, 870, 101)));
  picture->forget();
  window->click(820, 20, 3);  // right: nothing
  EXPECT_EQ(frame->getModalView(), nullptr);
  window->click(820, 20);
  EXPECT_EQ(splash->getValue(), 1.0f);
  ASSERT_NE(frame->getModalView(), nullptr);
  frame->idle();
  // The picture is a strip of a single frame 101 pixels high, so frame 0 compares all of it.
  EXPECT_TRUE(showsFrame(window, splash->getBackground(), CRect(0, 0, 870, 101), 0, 101));

  // This point is outside the small clickable area. The click still closes the picture because the
  // modal view gets it.
  window->click(100, 50);
  EXPECT_EQ(splash->getValue(), 0.0f);
  EXPECT_EQ(frame->getModalView(), nullptr);
  EXPECT_EQ(listener.values(), (std::vector<float>{1.0f, 0.0f}));
}

TEST_F(ToolkitTest, ParamDisplayDrawsItsConvertedText) {
  auto* display = add(new CParamDisplay(CRect(700, 80, 800, 100)));
  display->setStyle(kNoFrame);
  display->setBackColor(kBlackCColor);
  display->setFontColor(kWhiteCColor);
  // A lambda without captures converts to the plain function pointer a C-style callback takes.
  display->setStringConvert([](float value, char* text, void*) { std::snprintf(text, 256, "CC %d", int(value)); },
                            nullptr);
  display->setValue(74.0f);
  frame->idle();
  int lit = 0;
  // The text is white on black, so the lowest byte of a pixel, its blue part, is enough to tell
  // lit from unlit. The limit is low because the exact pixels depend on the font and its
  // smoothing.
  for (int y = 80; y < 100; ++y)
    for (int x = 700; x < 800; ++x) lit += (window->pixel(x, y) & 0xFF) > 128;
  EXPECT_GT(lit, 10);
}
