#pragma once
// The offscreen backend: a cairo image surface and a scripted pointer and
// keyboard. Each scripted action updates the live state, hands the event to
// the client at once (as the window's pump would) and paints what became
// invalid.

#include "Backend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace toolkit {

class OffscreenWindow : public Window {
 public:
  OffscreenWindow(int width, int height, WindowClient* client, OffscreenWindow* parent = nullptr, int x = 0,
                  int y = 0);
  ~OffscreenWindow() override;

  // Window.
  int width() const override { return width_; }
  int height() const override { return height_; }
  void invalidate(const PixelRect& area) override;
  void paintInvalidated() override;
  void pump() override;
  InputState queryInput() override { return input_; }
  void setKeyboardFocus(bool take) override { keyboardFocus_ = take; }
  bool alive() const override { return alive_; }
  std::uintptr_t nativeHandle() const override { return 0; }
  std::unique_ptr<Window> createPopup(int x, int y, int width, int height, WindowClient* client) override;
  void hostIdleSeen() override { hostIdleSeen_ = true; }

  // The script.
  void movePointer(int x, int y);
  void press(int button = 1);
  void release(int button = 1);
  // Sets the modifier bits (kInputShift, kInputControl, kInputAlt).
  void setModifiers(unsigned modifiers);
  void click(int x, int y, int button = 1);
  void wheel(float dx, float dy);
  void typeText(const std::string& utf8);
  void key(Key key, unsigned modifiers = 0);
  void setFocus(bool hasFocus);
  void tick();
  // The window goes away under its owner.
  void lose();

  // The surface (ARGB32); a paint of the whole window first if never painted.
  cairo_surface_t* surface() const { return surface_; }
  // Reads one pixel as 0xAARRGGBB.
  std::uint32_t pixel(int x, int y) const;
  bool writePng(const std::string& path) const;

  bool hasKeyboardFocus() const { return keyboardFocus_; }
  bool sawHostIdle() const { return hostIdleSeen_; }
  int paintCount() const { return paintCount_; }
  // The open popup made by createPopup, if any, and where it was placed.
  OffscreenWindow* popup() const { return popup_; }
  int x() const { return x_; }
  int y() const { return y_; }

 private:
  void buttonBits(int button, bool down);

  int width_, height_;
  WindowClient* client_;
  OffscreenWindow* parent_;
  OffscreenWindow* popup_ = nullptr;
  int x_, y_;
  cairo_surface_t* surface_;
  std::vector<PixelRect> invalid_;
  InputState input_;
  bool keyboardFocus_ = false;
  bool alive_ = true;
  bool hostIdleSeen_ = false;
  int paintCount_ = 0;
};

std::unique_ptr<OffscreenWindow> createOffscreenWindow(int width, int height, WindowClient* client);
// A WindowFactory (WindowFactory.h) that makes offscreen windows; the parent
// handle is ignored.
std::unique_ptr<Window> offscreenWindowFactory(std::uintptr_t parent, int width, int height, WindowClient* client);

}  // namespace toolkit
