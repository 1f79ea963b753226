// The toolkit's frame and controls in a real X11 window (Xvfb), driven by
// real pointer and keyboard input: the panel of toolkit-demo.

#include "DemoPanel.h"
#include "StripPixels.h"
#include "XTestHost.h"
// clang-format off
#include <X11/keysym.h>
#include <X11/XKBlib.h>
// clang-format on
#include <cairo.h>

#include <cstdint>
#include <string>

// The text face is made once per process and kept (toolkit::sansFace):
// fontconfig's configuration and the patterns cairo keeps for it are never
// freed, by design. Their stacks end inside fontconfig.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  // The sanitizer runtime finds this function by its name, hence the C linkage and the default
  // visibility. A leak is dropped when a frame of its allocation stack matches the pattern.
  return "leak:libfontconfig.so\n";
}

namespace {

constexpr int kW = DemoPanel::kWidth, kH = DemoPanel::kHeight;

// Positions in these tests are the panel's own: screen() takes them as they are, while pointer
// moves add kLeft and kTop to get root coordinates.
class X11FrameTest : public XTestHost {
 protected:
  void SetUp() override {
    XTestHost::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the lines below would go on with a host that was never set up.
    if (HasFatalFailure()) return;
    XResizeWindow(host, parent, kW, kH);
    XSync(host, False);
  }

  // With hostIdle false the window is not told of a host's idle, so its own tick runs the frame
  // and the test must not pump it.
  std::unique_ptr<DemoPanel> openPanel(bool hostIdle = true) {
    auto panel = std::make_unique<DemoPanel>(reinterpret_cast<void*>(parent));
    if (panel->frame->hasWindow() && hostIdle) panel->frame->getWindow()->hostIdleSeen();
    return panel;
  }

  // The host's idle: pending events, then the redraw pass.
  static bool idleUntil(DemoPanel& panel, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
      // Asked again on each pass, since the window can go away while this loop runs, as it does
      // when the host destroys the parent.
      if (panel.frame->hasWindow()) panel.frame->getWindow()->pump();
      panel.frame->idle();
      // Tested after the pass, so at least one pass runs even if the condition already holds. A
      // condition that just returns true therefore means "run one pass".
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Writes the window and the 240 rows below it, where the menu opens, to
  // $QUELTA_SNAPSHOT_DIR/name.png, if set.
  void snapshot(const char* name) { XTestHost::snapshot(name, kW, kH + 240); }

  // Takes a point in the panel. For example (258, 56) is the middle of the 23 x 26 on/off button
  // at (247, 44): 247 + 11 and 44 + 12.
  void clickAt(int x, int y) {
    moveTo(kLeft + x, kTop + y);
    button(1, true);
    button(1, false);
  }
};

// strip() gives an empty vector when the bitmap has no surface. Two empty results must not count
// as a match, or a missing picture would pass the test.
bool sameFrame(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  return !a.empty() && a == b;
}

TEST_F(X11FrameTest, DrawsTheStripsOwnFrames) {
  auto panel = openPanel();
  ASSERT_TRUE(panel->frame->hasWindow());
  // A band of the background with no control on it, and the animated knob at
  // the frame of its value.
  auto background = strip(128, 0, 0, kW, 14);
  ASSERT_TRUE(idleUntil(*panel, [&] { return sameFrame(screen(0, 0, kW, 14), background); }));
  int frame = CAnimKnob::frameFor(panel->animKnob->getValue(), 101, 35);
  // The frames of a strip lie one below the other, so frame n starts at row n times the frame
  // height: frame 2 of this knob starts at row 70.
  EXPECT_TRUE(sameFrame(screen(154, 25, 35, 35), strip(131, 0, frame * 35, 35, 35)));
  EXPECT_TRUE(sameFrame(screen(247, 44, 23, 26), strip(147, 0, 0, 23, 26))) << "the on/off button, off";

  // A value set from another thread is drawn by the next idle pass.
  std::thread([&] { panel->movie->setValue(1.0f); }).join();
  // The value 1.0 selects the last digit frame, number 11, which starts at row 11 * 20 = 220.
  auto eleven = strip(140, 0, 11 * 20, 14, 20);
  EXPECT_TRUE(idleUntil(*panel, [&] { return sameFrame(screen(511, 32, 14, 20), eleven); }));
  snapshot("demo-panel");
}

TEST_F(X11FrameTest, ClicksAndDragsMoveTheControls) {
  auto panel = openPanel();
  // Waits for the first drawing, so that the faked input below meets a window that is already on
  // the screen.
  ASSERT_TRUE(idleUntil(*panel, [&] { return sameFrame(screen(0, 0, 50, 5), strip(128, 0, 0, 50, 5)); }));

  // The on/off button toggles on a click and shows its second frame.
  clickAt(258, 56);
  ASSERT_TRUE(idleUntil(*panel, [&] { return panel->onOff->getValue() == 1.0f; }));
  // The value changes before the picture does, so the second frame, from row 26 of the strip, gets
  // a wait of its own.
  EXPECT_TRUE(idleUntil(*panel, [&] { return sameFrame(screen(247, 44, 23, 26), strip(147, 0, 26, 23, 26)); }));

  // A drag on the animated knob changes its value, one pass per motion.
  const float before = panel->animKnob->getValue();
  moveTo(kLeft + 171, kTop + 42);
  button(1, true);
  // The knob covers 35 x 35 pixels from (154, 25). At step 18 the pointer is at (189, 24) and has
  // left it, so the last steps reach the knob only through the mouse capture.
  for (int step = 1; step <= 20; ++step) {
    moveTo(kLeft + 171 + step, kTop + 42 - step);
    idleUntil(*panel, [] { return true; });
  }
  button(1, false);
  // The release has to end the capture before the value is read; until then a pending motion could
  // still change it.
  ASSERT_TRUE(idleUntil(*panel, [&] { return panel->frame->getMouseCaptureView() == nullptr; }));
  EXPECT_NE(panel->animKnob->getValue(), before);
  bool reported = false;
  for (auto [tag, value] : panel->reports()) reported |= tag == DemoPanel::kAnimKnob;
  EXPECT_TRUE(reported);
  int frame = CAnimKnob::frameFor(panel->animKnob->getValue(), 101, 35);
  EXPECT_TRUE(idleUntil(*panel, [&] { return sameFrame(screen(154, 25, 35, 35), strip(131, 0, frame * 35, 35, 35)); }));
}

TEST_F(X11FrameTest, TypesIntoATextFieldWhichGivesTheFocusBack) {
  // Gives the focus a known owner before the edit begins; the last line of the test expects it
  // back there.
  XSetInputFocus(host, parent, RevertToParent, CurrentTime);
  XSync(host, False);
  auto panel = openPanel();
  ASSERT_TRUE(idleUntil(*panel, [&] { return sameFrame(screen(0, 0, 50, 5), strip(128, 0, 0, 50, 5)); }));
  // A key code that the layout leaves free is mapped to the accented letter, so the test does not
  // depend on the keyboard layout of the server.
  const KeyCode spare = mapSpareKey(XK_eacute, XK_Eacute);
  ASSERT_NE(spare, 0);

  clickAt(745, 77);
  ASSERT_TRUE(idleUntil(*panel, [&] { return panel->textEdit->isEditing(); }));
  XWindow focus;
  int revert;
  XGetInputFocus(host, &focus, &revert);
  EXPECT_EQ(focus, panel->frame->getWindow()->nativeHandle());
  moveTo(kLeft + 300, kTop + 5);  // keys follow the focus, not the pointer
  tap(XK_space);
  tap(XK_x);
  // Sent by key code, since the letter sits on the spare key found above.
  XTestFakeKeyEvent(host, spare, True, 0);
  XTestFakeKeyEvent(host, spare, False, 0);
  XSync(host, False);
  // The typed characters land behind the text the field already had. The last two bytes are the
  // accented e in UTF-8.
  ASSERT_TRUE(idleUntil(*panel, [&] { return panel->textEdit->getEditText() == "Preset x\xC3\xA9"; }))
      << panel->textEdit->getEditText();
  tap(XK_Return);
  ASSERT_TRUE(idleUntil(*panel, [&] { return !panel->textEdit->isEditing(); }));
  EXPECT_EQ(panel->textEdit->getTextString(), "Preset x\xC3\xA9");
  XGetInputFocus(host, &focus, &revert);
  EXPECT_EQ(focus, parent);
}

TEST_F(X11FrameTest, TheMenuOpensBeyondTheEditorAndPicksOrCloses) {
  auto panel = openPanel();
  ASSERT_TRUE(idleUntil(*panel, [&] { return sameFrame(screen(0, 0, 50, 5), strip(128, 0, 0, 50, 5)); }));
  clickAt(70, 82);
  ASSERT_TRUE(idleUntil(*panel, [&] { return panel->menu->isPopupOpen(); }));
  toolkit::Window* popup = panel->menu->getPopupWindow();
  EXPECT_GT(popup->height(), kH) << "17 entries do not fit into the editor";
  int popupX, popupY;
  XWindow child;
  // Turns the popup's origin into root coordinates, the system in which moveTo places the pointer.
  XTranslateCoordinates(host, popup->nativeHandle(), root, 0, 0, &popupX, &popupY, &child);
  EXPECT_EQ(popupX, kLeft + 20);
  EXPECT_EQ(popupY, kTop + 89);
  idleUntil(*panel, [] { return true; });
  snapshot("demo-menu");

  // The fifth entry.
  moveTo(popupX + 30, popupY + 1 + 4 * 13 + 6);
  button(1, true);
  button(1, false);
  ASSERT_TRUE(idleUntil(*panel, [&] { return !panel->menu->isPopupOpen(); }));
  // Entries count from 0, so the fifth is number 4. The two closings below must leave that number
  // as it is.
  EXPECT_EQ(panel->menu->getCurrent(), 4);

  // A click outside closes it without a choice, and so does Escape.
  clickAt(70, 82);
  ASSERT_TRUE(idleUntil(*panel, [&] { return panel->menu->isPopupOpen(); }));
  clickAt(600, 10);
  ASSERT_TRUE(idleUntil(*panel, [&] { return !panel->menu->isPopupOpen(); }));
  clickAt(70, 82);
  ASSERT_TRUE(idleUntil(*panel, [&] { return panel->menu->isPopupOpen(); }));
  tap(XK_Escape);
  ASSERT_TRUE(idleUntil(*panel, [&] { return !panel->menu->isPopupOpen(); }));
  EXPECT_EQ(panel->menu->getCurrent(), 4);
}

TEST_F(X11FrameTest, ClosesCleanlyInTheMiddleOfADragAMenuOrAnEdit) {
  struct Case {
    const char* what;
    int x, y;
    // A drag lasts only while the button is down, whereas the menu and the text edit open on a
    // whole click.
    bool holdButton;
  } cases[] = {
      {"a knob drag", 171, 42, true},
      {"an open menu", 70, 82, false},
      {"a text edit", 745, 77, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto panel = openPanel();
    ASSERT_TRUE(idleUntil(*panel, [&] { return sameFrame(screen(0, 0, 50, 5), strip(128, 0, 0, 50, 5)); }));
    moveTo(kLeft + c.x, kTop + c.y);
    button(1, true);
    if (!c.holdButton) button(1, false);
    moveTo(kLeft + c.x + 5, kTop + c.y - 5);
    // Any of the three states ends the wait, as each case brings about just one of them.
    idleUntil(*panel, [&] {
      return panel->frame->getMouseCaptureView() || panel->menu->isPopupOpen() || panel->textEdit->isEditing();
    });
    // The panel goes away with the capture, popup or edit still active, which is the situation
    // under test.
    panel.reset();
    if (c.holdButton) button(1, false);
    // The server refuses a grab while another client holds the pointer, so success shows that the
    // closed panel left none behind.
    EXPECT_EQ(XGrabPointer(host, parent, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                           CurrentTime),
              GrabSuccess);
    // Ends the test's own grab, which would otherwise take the pointer events of the next case.
    XUngrabPointer(host, CurrentTime);
  }
}

// Nothing here calls pump() or idle(), so drawing, the new digit and the click all have to come
// from the window's own tick.
TEST_F(X11FrameTest, WithoutHostIdleTheWindowsTickRunsTheFrame) {
  auto panel = openPanel(false);
  ASSERT_TRUE(panel->frame->hasWindow());
  auto background = strip(128, 0, 0, kW, 14);
  EXPECT_TRUE(waitUntil([&] { return sameFrame(screen(0, 0, kW, 14), background); }));
  panel->movie->setValue(1.0f);
  auto eleven = strip(140, 0, 11 * 20, 14, 20);
  EXPECT_TRUE(waitUntil([&] { return sameFrame(screen(511, 32, 14, 20), eleven); }));
  clickAt(258, 56);
  EXPECT_TRUE(waitUntil([&] { return panel->onOff->getValue() == 1.0f; }));
}

TEST_F(X11FrameTest, TheHostDestroyingItsWindowLeavesAFrameWithoutOne) {
  auto panel = openPanel();
  ASSERT_TRUE(idleUntil(*panel, [&] { return sameFrame(screen(0, 0, 50, 5), strip(128, 0, 0, 50, 5)); }));
  moveTo(kLeft + 171, kTop + 42);
  button(1, true);
  moveTo(kLeft + 175, kTop + 38);
  idleUntil(*panel, [&] { return panel->frame->getMouseCaptureView() != nullptr; });
  // The server destroys child windows along with their parent, so the frame's window disappears
  // without the frame having asked for it.
  XDestroyWindow(host, parent);
  XSync(host, False);
  ASSERT_TRUE(idleUntil(*panel, [&] { return !panel->frame->hasWindow(); }));
  EXPECT_EQ(panel->frame->getMouseCaptureView(), nullptr) << "the drag ended";
  // A control must still accept a value, and the frame an idle pass, when there is no window left
  // to draw in.
  panel->animKnob->setValue(0.9f);
  panel->frame->idle();
  panel.reset();
  button(1, false);
}

}  // namespace
