// The built module's editor in a real X11 window (Xvfb), reached only through
// the host interface as a host reaches it, driven by real pointer and
// keyboard input (XTest).

#include "StripPixels.h"
#include "XTestHost.h"
// clang-format off
#include <X11/keysym.h>
// clang-format on
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "CGraphics.h"
#include "FactoryBank.h"
#include "quelta/PanelLayout.h"
#include "quelta/PluginHost.h"

// The text face is made once per process and kept: fontconfig's configuration
// is never freed, by design.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace {

constexpr int kW = quelta::kPanelWidth, kH = quelta::kPanelHeight;

quelta::PanelRect rectOf(int tag) {
  for (const auto& layout : quelta::kEditorControls)
    if (layout.tag == tag) return layout.rect;
  for (const auto& layout : quelta::kBrowserControls)
    if (layout.tag == tag) return layout.rect;
  return {};
}

class ModuleWindowTest : public XTestHost {
 protected:
  void SetUp() override {
    XTestHost::SetUp();
    if (HasFatalFailure()) return;
    XResizeWindow(host, parent, kW, kH);
    XSync(host, False);
    std::string error;
    plugin = quelta::PluginHost::load(QUELTA_MODULE_PATH, error);
    ASSERT_TRUE(plugin) << error;
    plugin->resume();
  }
  void TearDown() override {
    plugin.reset();
    XTestHost::TearDown();
  }

  bool openEditor() { return plugin->dispatcher(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)) == 1; }
  // The host's idle calls, about every 10 ms, until done (at most 3 s).
  bool idleUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
      plugin->dispatcher(effEditIdle);
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  void idleFor(std::chrono::milliseconds span) {
    auto until = std::chrono::steady_clock::now() + span;
    idleUntil([&] { return std::chrono::steady_clock::now() >= until; });
  }

  // A piece of background no control covers, as the screen shows it and as
  // the strip holds it.
  bool showsPanel() { return screen(0, 0, 60, 18) == strip(128, 0, 0, 60, 18); }
  bool showsAbout() { return screen(0, 0, 60, 18) == strip(129, 0, 0, 60, 18); }

  // Writes the window to $QUELTA_SNAPSHOT_DIR/name.png, if set.
  void snapshot(const char* name) { XTestHost::snapshot(name, kW, kH); }

  void clickAt(int x, int y, unsigned number = 1) {
    moveTo(kLeft + x, kTop + y);
    idleFor(30ms);
    button(number, true);
    idleFor(30ms);
    button(number, false);
    idleFor(30ms);
  }
  void clickOn(int tag) {
    const quelta::PanelRect r = rectOf(tag);
    clickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  // The viewable override-redirect window other than the host's: an open popup.
  XWindow findPopup(int& x, int& y) {
    XWindow rootReturn, parentReturn, *children = nullptr;
    unsigned count = 0;
    XWindow found = 0;
    if (!XQueryTree(host, root, &rootReturn, &parentReturn, &children, &count)) return 0;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (children[i] == parent || !XGetWindowAttributes(host, children[i], &a)) continue;
      if (a.map_state == IsViewable && a.override_redirect) {
        found = children[i];
        x = a.x;
        y = a.y;
      }
    }
    if (children) XFree(children);
    return found;
  }

  std::unique_ptr<quelta::PluginHost> plugin;
};

TEST_F(ModuleWindowTest, OpensDrawsAndReopensInTheHostsWindow) {
  const auto rect = plugin->editorRect();
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->right - rect->left, kW);
  EXPECT_EQ(rect->bottom - rect->top, kH);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(openEditor());
    EXPECT_TRUE(idleUntil([&] { return showsPanel(); }));
    // The input knob shows the frame of its parameter's value.
    const float input = plugin->getParameter(0);
    const int frame = std::min(static_cast<int>(input * 100.0f * 35.0f) / 35, 100);
    const quelta::PanelRect knob = rectOf(0);
    EXPECT_TRUE(idleUntil([&] { return screen(knob.left, knob.top, 35, 35) == strip(131, 0, frame * 35, 35, 35); }));
    if (round == 0) snapshot("editor");
    plugin->dispatcher(effEditClose);
  }
}

TEST_F(ModuleWindowTest, TheLogoOpensTheAboutScreenAndAClickClosesIt) {
  ASSERT_TRUE(openEditor());
  ASSERT_TRUE(idleUntil([&] { return showsPanel(); }));
  clickAt(830, 25, 3);  // a right click does nothing
  EXPECT_TRUE(showsPanel());
  clickOn(32);
  EXPECT_TRUE(idleUntil([&] { return showsAbout(); }));
  clickAt(400, 50);
  EXPECT_TRUE(idleUntil([&] { return showsPanel(); }));
  plugin->dispatcher(effEditClose);
}

TEST_F(ModuleWindowTest, AKnobDragIsReadBackThroughTheHostInterface) {
  plugin->setParameter(6, 0.2f);
  ASSERT_TRUE(openEditor());
  ASSERT_TRUE(idleUntil([&] { return showsPanel(); }));
  const quelta::PanelRect knob = rectOf(6);
  const int cx = (knob.left + knob.right) / 2, cy = (knob.top + knob.bottom) / 2;
  moveTo(kLeft + cx, kTop + cy);
  idleFor(30ms);
  plugin->clearCalls();
  button(1, true);
  for (int i = 1; i <= 60; ++i) {
    moveTo(kLeft + cx, kTop + cy - i);
    plugin->dispatcher(effEditIdle);
  }
  idleFor(50ms);
  button(1, false);
  idleFor(50ms);
  // 60 one-pixel steps up raise it by 0.06; merged motion events move it faster.
  EXPECT_GE(plugin->getParameter(6), 0.2f + 0.059f);
  const auto gestures = plugin->callsOf({audioMasterBeginEdit, audioMasterEndEdit});
  ASSERT_EQ(gestures.size(), 2u);
  EXPECT_EQ(gestures[0].opcode, audioMasterBeginEdit);
  EXPECT_EQ(gestures[0].index, 6);
  EXPECT_EQ(gestures[1].opcode, audioMasterEndEdit);
  EXPECT_FALSE(plugin->callsOf({audioMasterAutomate}).empty());

  // Control-click: back to the knob's default, 0.
  key(XK_Control_L, true);
  clickAt(cx, cy);
  key(XK_Control_L, false);
  EXPECT_TRUE(idleUntil([&] { return plugin->getParameter(6) == 0.0f; }));
  plugin->dispatcher(effEditClose);
}

TEST_F(ModuleWindowTest, ANameIsTypedAndAProgramPickedFromThePopup) {
  ASSERT_TRUE(openEditor());
  ASSERT_TRUE(idleUntil([&] { return showsPanel(); }));
  clickOn(33);
  for (KeySym k : {XK_E, XK_c, XK_h, XK_o}) {
    if (k == XK_E) key(XK_Shift_L, true);
    tap(k);
    if (k == XK_E) key(XK_Shift_L, false);
    idleFor(20ms);
  }
  // The typed text replaces the name or follows it, as the field places the caret.
  tap(XK_Return);
  EXPECT_TRUE(idleUntil([&] { return plugin->programName().text.find("Echo") != std::string::npos; }))
      << plugin->programName().text;

  clickOn(45);
  int px = 0, py = 0;
  ASSERT_TRUE(idleUntil([&] { return findPopup(px, py) != 0; }));
  // The fifth entry (program 4), rows of 13 pixels below a one-pixel border.
  moveTo(px + 30, py + 1 + 4 * 13 + 6);
  idleFor(30ms);
  button(1, true);
  button(1, false);
  // The host sees one program: the pick shows in the name and the values.
  EXPECT_TRUE(idleUntil([&] { return plugin->programName().text == kFactoryBank[4].name; }))
      << plugin->programName().text;
  for (int index = 0; index < 15; ++index)
    if (index != 3) {
      EXPECT_EQ(plugin->getParameter(index), kFactoryBank[4].values[index]) << index;
    }
  EXPECT_TRUE(idleUntil([&] { return findPopup(px, py) == 0; }));
  plugin->dispatcher(effEditClose);
}

TEST_F(ModuleWindowTest, ClosingMidDragAndOpeningWithoutHostIdleLoseNothing) {
  ASSERT_TRUE(openEditor());
  ASSERT_TRUE(idleUntil([&] { return showsPanel(); }));
  const quelta::PanelRect knob = rectOf(2);
  moveTo(kLeft + knob.left + 17, kTop + knob.top + 17);
  idleFor(30ms);
  button(1, true);
  for (int i = 1; i <= 20; ++i) moveTo(kLeft + knob.left + 17, kTop + knob.top + 17 - i);
  idleFor(50ms);
  plugin->clearCalls();
  plugin->dispatcher(effEditClose);
  button(1, false);
  const auto gestures = plugin->callsOf({audioMasterBeginEdit, audioMasterEndEdit});
  ASSERT_EQ(gestures.size(), 1u);
  EXPECT_EQ(gestures[0].opcode, audioMasterEndEdit);

  // A host that never sends editor-idle: the window draws itself.
  ASSERT_TRUE(openEditor());
  EXPECT_TRUE(waitUntil([&] { return showsPanel(); }));
  plugin->dispatcher(effEditClose);
}

TEST_F(ModuleWindowTest, WithoutADisplayOpenAnswersFalseAndTheEffectGoesOn) {
  const std::string display = getenv("DISPLAY");
  unsetenv("DISPLAY");
  EXPECT_EQ(plugin->dispatcher(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 0);
  plugin->dispatcher(effEditIdle);
  plugin->dispatcher(effEditClose);
  setenv("DISPLAY", display.c_str(), 1);
  // A parent that is not a window.
  EXPECT_EQ(plugin->dispatcher(effEditOpen, 0, 0, reinterpret_cast<void*>(std::uintptr_t{0x7fffff})), 0);
  float in[64] = {}, out[2][64];
  float* inputs[2] = {in, in};
  float* outputs[2] = {out[0], out[1]};
  plugin->processReplacing(inputs, outputs, 64);
  plugin->setParameter(2, 0.3f);
  EXPECT_EQ(plugin->getParameter(2), 0.3f);
}

}  // namespace
