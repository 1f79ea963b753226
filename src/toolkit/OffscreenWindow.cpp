/*
 * Runs a client without a display: scripted actions update the stored input state, call the client
 * directly on the caller's thread and, except for focus changes and loss, then paint the
 * invalidated areas into a cairo image. The client may end the window during a call, so alive_ is
 * read again before painting. Tests of the result read the image through pixel or writePng.
 */
#include "OffscreenWindow.h"

#include <algorithm>

namespace toolkit {

namespace {

unsigned bitOf(int button) {
  switch (button) {
    case 1:
      return kInputLeft;
    case 2:
      return kInputMiddle;
    case 3:
      return kInputRight;
    default:
      return 0;
  }
}

}  // namespace

// Sizes below 1 become 1. The surface is built from the members, not the parameters, so it gets
// the limited size; that relies on width_ and height_ being declared before surface_.
OffscreenWindow::OffscreenWindow(int width, int height, WindowClient* client, OffscreenWindow* parent, int x, int y)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      client_(client),
      parent_(parent),
      x_(x),
      y_(y),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_)) {}

OffscreenWindow::~OffscreenWindow() {
  // The parent may already point to a newer popup, so its pointer is cleared only if it still
  // names this one.
  if (parent_ != nullptr && parent_->popup_ == this) parent_->popup_ = nullptr;
  if (popup_ != nullptr) popup_->parent_ = nullptr;
  cairo_surface_destroy(surface_);
}

void OffscreenWindow::invalidate(const PixelRect& area) {
  // In a 100 by 50 window, an area from (-10, 40) to (20, 60) is stored as (0, 40) to (20, 50). An
  // area wholly outside comes out empty and is dropped.
  PixelRect clipped{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, width_),
                    std::min(area.bottom, height_)};
  if (!clipped.empty()) invalid_.push_back(clipped);
}

void OffscreenWindow::paintInvalidated() {
  if (!alive_ || invalid_.empty() || client_ == nullptr) return;
  std::vector<PixelRect> areas;
  // Taking the list first means that areas invalidated during the paint land in a fresh list and
  // wait for the next pass, without disturbing the loop below.
  areas.swap(invalid_);
  PixelRect bounds = areas.front();
  cairo_t* cr = cairo_create(surface_);
  for (const PixelRect& area : areas) {
    cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    bounds.left = std::min(bounds.left, area.left);
    bounds.top = std::min(bounds.top, area.top);
    bounds.right = std::max(bounds.right, area.right);
    bounds.bottom = std::max(bounds.bottom, area.bottom);
  }
  // The clip is the union of the areas, while bounds is the box around them. Squares (0, 0)-(10,
  // 10) and (50, 50)-(60, 60) give one paint call with bounds (0, 0)-(60, 60), yet pixels between
  // them stay unchanged.
  cairo_clip(cr);
  ++paintCount_;
  client_->paint(cr, bounds);
  cairo_destroy(cr);
  cairo_surface_flush(surface_);
}

void OffscreenWindow::pump() { paintInvalidated(); }

std::unique_ptr<Window> OffscreenWindow::createPopup(int x, int y, int width, int height, WindowClient* client) {
  if (!alive_) return nullptr;
  // The position is relative to this window, so its own origin is added: x 20 in a window placed
  // at 100 gives 120. The caller owns the popup; popup_ only observes it.
  auto popup = std::make_unique<OffscreenWindow>(width, height, client, this, x_ + x, y_ + y);
  popup_ = popup.get();
  return popup;
}

void OffscreenWindow::movePointer(int x, int y) {
  if (!alive_) return;
  input_.x = x;
  input_.y = y;
  client_->mouseMoved(input_);
  if (alive_) pump();
}

void OffscreenWindow::press(int button) {
  if (!alive_) return;
  // The state changes before the call, so the client sees the pressed button as held; release
  // likewise removes its bit first.
  input_.bits |= bitOf(button);
  client_->mouseDown(input_, button);
  if (alive_) pump();
}

void OffscreenWindow::release(int button) {
  if (!alive_) return;
  input_.bits &= ~bitOf(button);
  client_->mouseUp(input_, button);
  if (alive_) pump();
}

void OffscreenWindow::setModifiers(unsigned modifiers) {
  if (!alive_) return;
  const unsigned buttons = kInputLeft | kInputMiddle | kInputRight;
  // Held buttons survive and all other bits are replaced, so changing a modifier during a drag
  // does not end it. The change is reported as a pointer motion.
  input_.bits = (input_.bits & buttons) | (modifiers & ~buttons);
  client_->mouseMoved(input_);
  if (alive_) pump();
}

void OffscreenWindow::click(int x, int y, int button) {
  movePointer(x, y);
  press(button);
  release(button);
}

void OffscreenWindow::wheel(float dx, float dy) {
  if (!alive_) return;
  client_->wheel(input_, dx, dy);
  if (alive_) pump();
}

void OffscreenWindow::typeText(const std::string& utf8) {
  std::size_t at = 0;
  while (at < utf8.size() && alive_) {
    // Continuation bytes join the byte before them, so C3 A9 is sent as one key event with two
    // bytes of text.
    std::size_t next = at + 1;
    while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
    KeyEvent event{Key::Character, utf8.substr(at, next - at), input_.bits & ~7u};
    client_->keyDown(event);
    if (alive_) pump();
    at = next;
  }
}

void OffscreenWindow::key(Key which, unsigned modifiers) {
  if (!alive_) return;
  KeyEvent event{which, std::string(), modifiers};
  client_->keyDown(event);
  if (alive_) pump();
}

void OffscreenWindow::setFocus(bool hasFocus) {
  if (!alive_) return;
  client_->focusChanged(hasFocus);
}

void OffscreenWindow::tick() {
  if (!alive_) return;
  client_->tick();
  if (alive_) pump();
}

void OffscreenWindow::lose() {
  if (!alive_) return;
  // Cleared before the client is told, so script actions called from windowLost return at once and
  // a second lose reports nothing.
  alive_ = false;
  client_->windowLost();
}

std::uint32_t OffscreenWindow::pixel(int x, int y) const {
  // Outside the image the answer is 0, the same as for a fully transparent pixel.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  // Rows may be padded, so the row is found in bytes through the stride and only then indexed in
  // pixels.
  return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
}

bool OffscreenWindow::writePng(const std::string& path) const {
  cairo_surface_flush(surface_);
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::unique_ptr<OffscreenWindow> createOffscreenWindow(int width, int height, WindowClient* client) {
  return std::make_unique<OffscreenWindow>(width, height, client);
}

std::unique_ptr<Window> offscreenWindowFactory(std::uintptr_t, int width, int height, WindowClient* client) {
  return createOffscreenWindow(width, height, client);
}

}  // namespace toolkit
