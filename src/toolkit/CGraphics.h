#pragma once
// The toolkit's drawing vocabulary: points, rectangles, colours, fonts, the
// draw context (a cairo context plus the frame's live pointer state) and the
// reference-counted bitmaps loaded by resource ID.
//
// Threads: everything here runs on the thread of the editor window.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>

class CFrame;

using CCoord = int;

struct CPoint {
  CCoord h = 0;  // horizontal
  CCoord v = 0;  // vertical

  CPoint() = default;
  CPoint(CCoord h, CCoord v) : h(h), v(v) {}
  CPoint& offset(CCoord dh, CCoord dv) {
    h += dh;
    v += dv;
    return *this;
  }
  bool operator==(const CPoint&) const = default;
};

// Left and top inclusive, right and bottom exclusive.
struct CRect {
  CCoord left = 0, top = 0, right = 0, bottom = 0;

  CRect() = default;
  CRect(CCoord left, CCoord top, CCoord right, CCoord bottom) : left(left), top(top), right(right), bottom(bottom) {}
  CRect(const CPoint& origin, const CPoint& size)
      : left(origin.h), top(origin.v), right(origin.h + size.h), bottom(origin.v + size.v) {}

  CCoord width() const { return right - left; }
  CCoord height() const { return bottom - top; }
  CCoord getWidth() const { return width(); }
  CCoord getHeight() const { return height(); }
  bool isEmpty() const { return right <= left || bottom <= top; }
  CRect& offset(CCoord dh, CCoord dv) {
    left += dh;
    right += dh;
    top += dv;
    bottom += dv;
    return *this;
  }
  CRect& moveTo(CCoord h, CCoord v) { return offset(h - left, v - top); }
  CRect& inset(CCoord dh, CCoord dv) {
    left += dh;
    right -= dh;
    top += dv;
    bottom -= dv;
    return *this;
  }
  bool pointInside(const CPoint& where) const {
    return where.h >= left && where.h < right && where.v >= top && where.v < bottom;
  }
  bool rectOverlap(const CRect& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  CRect& bound(const CRect& other) {  // intersection
    if (left < other.left) left = other.left;
    if (top < other.top) top = other.top;
    if (right > other.right) right = other.right;
    if (bottom > other.bottom) bottom = other.bottom;
    if (right < left) right = left;
    if (bottom < top) bottom = top;
    return *this;
  }
  bool operator==(const CRect&) const = default;
};

struct CColor {
  unsigned char red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const CColor&) const = default;
};

inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kGreyCColor{127, 127, 127, 255};
inline constexpr CColor kRedCColor{255, 0, 0, 255};
inline constexpr CColor kTransparentCColor{255, 255, 255, 0};
// The colour that transparent bitmap drawing leaves out.
inline constexpr CColor kMagentaCColor{255, 0, 255, 255};

// The toolkit's font table. kNormalFontVerySmall (6) is the panel's small
// sans at 9 pixels.
enum CFont {
  kSystemFont = 0,
  kNormalFontVeryBig,
  kNormalFontBig,
  kNormalFont,
  kNormalFontSmall,
  kNormalFontSmaller,
  kNormalFontVerySmall,
  kSymbolFont,
  kNumStandardFonts
};

enum CHoriTxtAlign { kLeftText = 0, kCenterText, kRightText };

enum CMouseWheelAxis { kMouseWheelAxisX = 0, kMouseWheelAxisY };

// Button and modifier bits of getMouseButtons (the same bits as the window
// backend's InputBits).
enum CButton {
  kLButton = 1,
  kMButton = 2,
  kRButton = 4,
  kShift = 8,
  kControl = 16,
  kAlt = 32,
  kApple = 64,  // never set on this platform
};

// One reference at creation; remember adds one, forget drops one and deletes
// the object with the last.
class CReferenceCounter {
 public:
  CReferenceCounter() = default;
  CReferenceCounter(const CReferenceCounter&) = delete;
  CReferenceCounter& operator=(const CReferenceCounter&) = delete;
  virtual ~CReferenceCounter() = default;

  void remember() { ++nbReference; }
  void forget() {
    if (--nbReference == 0) delete this;
  }
  int getNbReference() const { return nbReference; }

 private:
  int nbReference = 1;
};

// Drawing through cairo in frame coordinates, and the frame's live pointer
// state. A context made by the frame for an event (createDrawContext) has no
// cairo target: its drawing calls do nothing, its pointer calls work.
class CDrawContext : public CReferenceCounter {
 public:
  CDrawContext(CFrame* frame, cairo_t* cr);
  ~CDrawContext() override;

  CFrame* getFrame() const { return frame; }
  cairo_t* getCairo() const { return cr; }

  void setFillColor(const CColor& color) { fillColor = color; }
  CColor getFillColor() const { return fillColor; }
  void setFrameColor(const CColor& color) { frameColor = color; }
  CColor getFrameColor() const { return frameColor; }
  void setFontColor(const CColor& color) { fontColor = color; }
  CColor getFontColor() const { return fontColor; }
  void setFont(CFont font, int size = 0);
  CFont getFont() const { return font; }
  int getFontSize() const { return fontSize; }
  void setLineWidth(int width) { lineWidth = width; }

  void fillRect(const CRect& rect);
  void drawRect(const CRect& rect);  // one-pixel frame inside rect
  void moveTo(const CPoint& point);
  void lineTo(const CPoint& point);
  // The text (UTF-8, or Windows-1252 when it is not valid UTF-8), vertically
  // centred in rect and clipped to it; opaque fills rect with the fill colour.
  void drawString(const char* text, const CRect& rect, bool opaque = false, CHoriTxtAlign align = kCenterText);
  int getStringWidth(const char* text);

  // Live state: left 1, middle 2, right 4, Shift 8, Control 16, Alt 32.
  long getMouseButtons();
  // The pointer position relative to the frame, as it is now.
  void getMouseLocation(CPoint& point);

 private:
  void applyFont();

  CFrame* frame;
  cairo_t* cr;
  CColor fillColor = kWhiteCColor;
  CColor frameColor = kBlackCColor;
  CColor fontColor = kBlackCColor;
  CFont font = kNormalFontVerySmall;
  int fontSize = 0;  // 0: the table's size for font
  int lineWidth = 1;
  CPoint penPosition;
};

namespace toolkit {
struct SharedStrip;
}

// A bitmap strip from the module's resources by resource ID. Every strip is
// decoded once per process and shared by all bitmaps of that ID in every
// editor; the decoded pixels go with the last bitmap of that ID. Decoding
// starts on a worker thread when the strip is first asked for; its size is
// known at once, and the first draw waits for the pixels (or decodes them).
class CBitmap : public CReferenceCounter {
 public:
  explicit CBitmap(long resourceId);
  ~CBitmap() override;

  long getResourceId() const { return resourceId; }
  bool isLoaded() const;
  CCoord getWidth() const;
  CCoord getHeight() const;

  // Draws the part of the bitmap starting at offset into rect.
  void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint());
  // The same, leaving out the pixels of the transparent colour.
  void drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint());
  // The same, blended at alpha (255 opaque).
  void drawAlphaBlend(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint(),
                      unsigned char alpha = 128);

  void setTransparentColor(const CColor& color);
  CColor getTransparentColor() const { return transparentColor; }

  // The decoded image (cairo image surface, ARGB32), null when not loaded.
  cairo_surface_t* getSurface() const;

  // Process-wide figures, for tests and benchmarks: strips decoded so far,
  // strips alive now and the bytes their pixels take.
  static int decodeCount();
  static int liveStripCount();
  static std::size_t liveStripBytes();

 private:
  long resourceId;
  toolkit::SharedStrip* strip = nullptr;
  CColor transparentColor = kMagentaCColor;
};
