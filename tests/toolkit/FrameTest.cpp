// The frame: drawing only what changed, stacking, the modal view, the idle
// throttle, the live pointer state and drags cut off.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

#include "ToolkitFixture.h"

using namespace toolkit_test;

namespace {

// A control that fills its rectangle with one colour and counts its draws.
class PaintedControl : public CControl {
 public:
  PaintedControl(const CRect& size, CColor color, CControlListener* listener = nullptr, long tag = 0)
      : CControl(size, listener, tag), color(color) {}
  // Clearing the dirty flag is part of drawing. If it stayed set, each idle pass would draw again
  // and the counts the tests compare would be wrong.
  void draw(CDrawContext* context) override {
    ++draws;
    context->setFillColor(color);
    context->fillRect(size);
    setDirty(false);
  }
  // Only records the click and leaves the value alone, so no report or edit follows from it.
  void mouse(CDrawContext*, CPoint& where, long button) override {
    clicks.push_back(where);
    lastButton = button;
  }
  // Returning true tells the caller that the wheel was taken.
  bool onWheel(CDrawContext*, const CPoint&, float distance) override {
    wheeled += distance;
    return true;
  }
  ~PaintedControl() override {
    if (destroyed != nullptr) *destroyed = true;
  }

  CColor color;
  int draws = 0;
  std::vector<CPoint> clicks;
  long lastButton = 0;
  float wheeled = 0.0f;
  // When set, the destructor writes true here, so a test can see the control go without touching
  // freed memory. The bool must outlive the control.
  bool* destroyed = nullptr;
};

// Packs a colour the way the window returns its pixels, alpha in the top byte: kRed gives
// 0xFFC80000. The parts are widened before the shift because 255 << 24 does not fit in an int.
std::uint32_t argb(CColor color) {
  return (std::uint32_t{color.alpha} << 24) | (std::uint32_t{color.red} << 16) | (std::uint32_t{color.green} << 8) |
         color.blue;
}

// Both colours are opaque, so a pixel shows exactly the colour whatever lies beneath.
constexpr CColor kRed{200, 0, 0, 255};
constexpr CColor kBlue{0, 0, 200, 255};

}  // namespace

TEST_F(ToolkitTest, ValuesAreStoredAndDrawnOnceByTheNextIdlePass) {
  auto* view = add(new PaintedControl(CRect(10, 10, 30, 30), kRed, &listener, 3));
  // add() has already drawn the view, so draws are counted from here.
  const int drawn = view->draws;
  EXPECT_FALSE(view->isDirty());

  view->setValue(0.25f);
  view->setValue(0.25f);
  EXPECT_TRUE(view->isDirty());
  EXPECT_EQ(view->draws, drawn);  // stored only
  EXPECT_TRUE(listener.reports.empty());

  frame->idle();
  EXPECT_EQ(view->draws, drawn + 1);
  frame->idle();
  view->setValue(0.25f);  // the value drawn last: nothing to do
  frame->idle();
  EXPECT_EQ(view->draws, drawn + 1);

  // Whether the view is dirty depends on the value against the one drawn last, not on how often it
  // was set, so going to 0.5 and back before a pass leaves nothing to draw.
  view->setValue(0.5f);
  view->setValue(0.25f);  // back to the value drawn last
  EXPECT_FALSE(view->isDirty());

  // Forces a draw although the value has not changed.
  view->setDirty(true);
  frame->idle();
  EXPECT_EQ(view->draws, drawn + 2);
  EXPECT_EQ(window->pixel(20, 20), argb(kRed));
}

TEST_F(ToolkitTest, ValuesSetFromAnotherThreadAreDrawnWhole) {
  auto* view = add(new PaintedControl(CRect(10, 10, 30, 30), kRed));
  std::atomic<bool> stop{false};
  std::thread automation([&] {
    // Relaxed order is enough, since the flag guards no other data and join() does the
    // synchronizing.
    for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) view->setValue(static_cast<float>(i % 100) / 100.0f);
  });
  for (int pass = 0; pass < 200; ++pass) frame->idle();
  stop = true;
  // The thread has to be finished before the last pass. Otherwise it could store another value
  // after that pass and leave the view dirty again.
  automation.join();
  frame->idle();
  EXPECT_FALSE(view->isDirty());
}

TEST_F(ToolkitTest, TheOffscreenWindowWritesItsPictureAsPng) {
  add(new PaintedControl(CRect(10, 10, 30, 30), kRed));
  // mkdtemp writes the folder's real name over the X's, so this has to be a writable array and not
  // a pointer to a literal.
  char folder[] = "/tmp/toolkit-png-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/frame.png";
  ASSERT_TRUE(window->writePng(path));
  cairo_surface_t* read = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(read), 870);
  EXPECT_EQ(cairo_image_surface_get_height(read), 101);
  cairo_surface_destroy(read);
  // The file goes first, because rmdir removes only an empty folder.
  std::remove(path.c_str());
  rmdir(folder);
}

TEST_F(ToolkitTest, ANanValueIsDrawnOnceNotOnEveryPass) {
  auto* view = add(new PaintedControl(CRect(10, 10, 30, 30), kRed));
  // NaN is unequal even to itself, so a plain comparison with the value drawn last would find a
  // change on every pass.
  view->setValue(std::numeric_limits<float>::quiet_NaN());
  frame->idle();
  const int drawn = view->draws;
  frame->idle();
  EXPECT_EQ(view->draws, drawn);
}

TEST_F(ToolkitTest, ViewsAddedLaterLieOnTopAndGetTheMouseFirst) {
  // The two rectangles overlap from 30 to 50. (40, 40) lies in both and must go to the later view,
  // (20, 20) only in the first.
  auto* below = add(new PaintedControl(CRect(10, 10, 50, 50), kRed));
  auto* above = add(new PaintedControl(CRect(30, 30, 70, 70), kBlue));
  frame->setDirty(true);
  frame->idle();
  EXPECT_EQ(window->pixel(40, 40), argb(kBlue));
  EXPECT_EQ(window->pixel(20, 20), argb(kRed));

  EXPECT_EQ(frame->getViewAt(CPoint(40, 40)), above);
  EXPECT_EQ(frame->getViewAt(CPoint(20, 20)), below);
  // y 29 is one pixel above the later view, and x 50 is the right edge of the first, so neither
  // view has this point.
  EXPECT_EQ(frame->getViewAt(CPoint(50, 29)), nullptr);  // right edge excluded
  EXPECT_EQ(frame->getViewAt(CPoint(80, 80)), nullptr);

  window->click(40, 40);
  window->click(20, 20, 3);
  ASSERT_EQ(above->clicks.size(), 1u);
  ASSERT_EQ(below->clicks.size(), 1u);
  EXPECT_EQ(above->clicks[0], CPoint(40, 40));
  EXPECT_EQ(below->lastButton, kRButton);

  window->movePointer(35, 35);
  EXPECT_EQ(frame->getCurrentView(), above);
  window->movePointer(5, 5);
  EXPECT_EQ(frame->getCurrentView(), nullptr);
}

TEST_F(ToolkitTest, TheModalViewGetsEveryClickAndWheelAndGoesWithTheFrame) {
  auto* control = add(new PaintedControl(CRect(10, 10, 50, 50), kRed));
  bool modalDestroyed = false;
  // The modal view lies far from the control. The clicks at (20, 20) are outside its rectangle and
  // still go to it.
  auto* modal = new PaintedControl(CRect(600, 0, 870, 101), kBlue);
  modal->destroyed = &modalDestroyed;
  ASSERT_TRUE(frame->setModalView(modal));

  window->click(20, 20);
  window->movePointer(20, 20);
  window->wheel(0.0f, 1.0f);
  EXPECT_TRUE(control->clicks.empty());
  EXPECT_EQ(control->wheeled, 0.0f);
  EXPECT_EQ(modal->clicks.size(), 1u);
  EXPECT_EQ(modal->wheeled, 1.0f);
  EXPECT_EQ(frame->getCurrentView(), modal);
  frame->idle();
  EXPECT_EQ(window->pixel(700, 50), argb(kBlue));

  // Given up without being destroyed, then set again and left to the frame.
  EXPECT_TRUE(frame->setModalView(nullptr));
  EXPECT_FALSE(modalDestroyed);
  window->click(20, 20);
  EXPECT_EQ(control->clicks.size(), 1u);
  // The frame takes charge of the view once more, so closing the editor destroys it.
  ASSERT_TRUE(frame->setModalView(modal));
  editor->close();
  EXPECT_TRUE(modalDestroyed);
}

TEST_F(ToolkitTest, ASecondModalViewIsRefused) {
  auto* first = new PaintedControl(CRect(0, 0, 10, 10), kRed);
  auto* second = new PaintedControl(CRect(0, 0, 10, 10), kBlue);
  EXPECT_TRUE(frame->setModalView(first));
  EXPECT_FALSE(frame->setModalView(second));
  EXPECT_EQ(frame->getModalView(), first);
  // A refused view stays with the caller, who has to release it. The first one belongs to the
  // frame and goes with it.
  second->forget();
}

TEST_F(ToolkitTest, DoIdleStuffRunsAtMostEveryThirtyMillisecondsAndWaitsBriefly) {
  struct Step {
    std::uint32_t after;  // ms since the previous call
    bool runs;
    bool waits;
  };
  // The first call at construction time + 40 is due.
  const Step steps[] = {
      {40, true, false},   // due
      {5, false, true},    // 25 ms early: waits 4 ms, returns
      {5, false, true},    // 16 early (after the 4 ms wait)
      {1, true, true},     // 11 early, within 15 ms: waits and runs
      {30, true, false},   // due again
      {29, true, true},    // 1 early
  };
  int passes = editor->idleCalls;
  std::size_t hostIdles = host.callsOf({audioMasterIdle}).size();
  for (const Step& step : steps) {
    // Added to a clock that already includes the waits of the call before.
    fakeNow += step.after;
    sleeps.clear();
    editor->doIdleStuff();
    const bool ran = editor->idleCalls != passes;
    passes = editor->idleCalls;
    EXPECT_EQ(ran, step.runs) << "after " << step.after;
    EXPECT_EQ(!sleeps.empty(), step.waits) << "after " << step.after;
    if (!sleeps.empty()) {
      EXPECT_EQ(sleeps[0], 4u);
    }
    const std::size_t idles = host.callsOf({audioMasterIdle}).size();
    EXPECT_EQ(idles != hostIdles, step.runs);  // the host's idle with each pass
    hostIdles = idles;
  }
}

TEST_F(ToolkitTest, DoIdleStuffSurvivesTheTickCounterWrapping) {
  fakeNow = 0xFFFFFFF0u;
  // The clock stands 16 ms before the 32-bit counter wraps.
  editor->doIdleStuff();  // the clock jumped: due
  const int passes = editor->idleCalls;
  // The counter now reads 24. Unsigned subtraction still gives 24 - 0xFFFFFFF0 = 40, while
  // comparing the two readings directly would place this call before the last one.
  fakeNow += 40;  // wraps past zero
  sleeps.clear();
  editor->doIdleStuff();
  EXPECT_EQ(editor->idleCalls, passes + 1);
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(ToolkitTest, MouseButtonsAndLocationAreTheLiveState) {
  CDrawContext* context = frame->createDrawContext();
  struct Case {
    int button;
    unsigned modifiers;
    long bits;
  };
  const Case cases[] = {
      {1, 0, kLButton},
      {2, 0, kMButton},
      {3, 0, kRButton},
      {1, toolkit::kInputShift, kLButton | kShift},
      {1, toolkit::kInputControl, kLButton | kControl},
      {1, toolkit::kInputAlt, kLButton | kAlt},
      {0, toolkit::kInputShift | toolkit::kInputControl, kShift | kControl},
  };
  for (const Case& c : cases) {
    window->setModifiers(c.modifiers);
    // Button 0 stands for no button: that case checks the modifiers alone, so nothing is pressed
    // or released.
    if (c.button != 0) window->press(c.button);
    EXPECT_EQ(context->getMouseButtons(), c.bits);
    if (c.button != 0) window->release(c.button);
    window->setModifiers(0);
  }
  EXPECT_EQ(context->getMouseButtons(), 0);
  window->movePointer(123, 45);
  CPoint where;
  context->getMouseLocation(where);
  EXPECT_EQ(where, CPoint(123, 45));
  // The context was created for the caller, who releases it.
  context->forget();
}

TEST_F(ToolkitTest, ADragCutOffByTheWindowGoingAwayEndsItsEdit) {
  auto* knob = add(new CKnob(CRect(100, 20, 135, 55), &listener, 7, nullptr, nullptr));
  window->movePointer(117, 40);
  window->press();
  ASSERT_EQ(frame->getMouseCaptureView(), knob);
  // No release will ever arrive for this press, so losing the window has to end the edit and drop
  // the capture.
  window->lose();
  EXPECT_EQ(edits(), (std::vector<HostCall>{begin(7), end(7)}));
  EXPECT_EQ(frame->getMouseCaptureView(), nullptr);
  EXPECT_FALSE(frame->hasWindow());
  frame->idle();  // nothing to draw into, nothing breaks
  EXPECT_EQ(frame->getCurrentMouseButtons(), 0);
}

TEST_F(ToolkitTest, ClosingTheEditorMidDragEndsTheEditOnce) {
  add(new CKnob(CRect(100, 20, 135, 55), &listener, 7, nullptr, nullptr));
  window->movePointer(117, 40);
  window->press();
  window->movePointer(117, 30);
  // The fixture's frame pointer is no longer valid after this. TearDown closes the editor a second
  // time, so close() must also work with no frame left.
  editor->close();
  EXPECT_EQ(edits(), (std::vector<HostCall>{begin(7), end(7)}));
  EXPECT_EQ(editor->getFrame(), nullptr);
}

TEST_F(ToolkitTest, HostIdleCallsPumpTheWindowAndStopItsTick) {
  // add() runs the frame's idle directly, not the editor's, so the window has seen no host idle
  // yet.
  auto* view = add(new PaintedControl(CRect(10, 10, 30, 30), kRed));
  const int drawn = view->draws;
  view->setValue(0.5f);
  EXPECT_FALSE(window->sawHostIdle());
  window->tick();  // the window's own tick runs the editor's idle, not as host
  EXPECT_FALSE(window->sawHostIdle());
  EXPECT_GT(editor->idleCalls, 0);
  EXPECT_EQ(view->draws, drawn + 1);
  // Called straight on the editor, as a host does, and not from within the window's tick.
  editor->idle();
  EXPECT_TRUE(window->sawHostIdle());
}

TEST(ToolkitWithoutWindow, AFrameWithoutAWindowKeepsItsViewsAndDoesNothing) {
  // A factory that returns no window: open() then reports failure, but the frame is still created
  // and can be used.
  toolkit::setWindowFactory([](std::uintptr_t, int, int, toolkit::WindowClient*) {
    return std::unique_ptr<toolkit::Window>();
  });
  RecordingHost host;
  TestEffect effect;
  TestEditor editor(&effect);
  EXPECT_FALSE(editor.open(nullptr));
  CFrame* frame = editor.getFrame();
  ASSERT_NE(frame, nullptr);
  auto* knob = new CKnob(CRect(0, 0, 10, 10), nullptr, 1, nullptr, nullptr);
  frame->addView(knob);
  knob->setValue(0.7f);
  frame->idle();
  editor.doIdleStuff();
  EXPECT_EQ(frame->getCurrentMouseButtons(), 0);
  EXPECT_EQ(frame->getSystemWindow(), nullptr);
  editor.close();
  // The factory is global, so it is reset for the tests that follow.
  toolkit::setWindowFactory(nullptr);
}
