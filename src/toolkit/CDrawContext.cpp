/*
 * Draws rectangles, lines and text through cairo, measures strings and answers mouse queries
 * through the frame. Colours, line width, pen position and font are kept in the context and handed
 * to cairo anew by the call that needs them. Without a cairo context the drawing calls paint
 * nothing, while measuring and the mouse queries still work. Strings pass through toDisplayText
 * before both measuring and drawing, so a measured width belongs to the text that is shown.
 */
#include "CFrame.h"
#include "CGraphics.h"
#include "Text.h"

namespace {

constexpr int kFontSizes[kNumStandardFonts] = {12, 18, 14, 12, 11, 10, 9, 12};

void setSource(cairo_t* cr, const CColor& color) {
  cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
}

}  // namespace

// The context takes its own reference on cr and drops it in the destructor.
CDrawContext::CDrawContext(CFrame* frame, cairo_t* cr) : frame(frame), cr(cr) {
  if (cr != nullptr) cairo_reference(cr);
}

CDrawContext::~CDrawContext() {
  if (cr != nullptr) cairo_destroy(cr);
}

void CDrawContext::setFont(CFont newFont, int size) {
  // A font outside the table falls back to kNormalFontVerySmall, which keeps the kFontSizes lookup
  // in applyFont within bounds.
  font = (newFont >= 0 && newFont < kNumStandardFonts) ? newFont : kNormalFontVerySmall;
  fontSize = size;
}

void CDrawContext::applyFont() {
  cairo_set_font_face(cr, toolkit::sansFace());
  // A size of 0 or less selects the table's size for the font; font 1 then gets 18.
  cairo_set_font_size(cr, fontSize > 0 ? fontSize : kFontSizes[font]);
}

void CDrawContext::fillRect(const CRect& rect) {
  if (cr == nullptr || rect.isEmpty()) return;
  setSource(cr, fillColor);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_fill(cr);
}

void CDrawContext::drawRect(const CRect& rect) {
  if (cr == nullptr || rect.isEmpty()) return;
  setSource(cr, frameColor);
  cairo_set_line_width(cr, lineWidth);
  // The path is moved in by half the line width so that the stroke stays inside rect: with width
  // 10 and line width 1 it runs from 0.5 to 9.5.
  const double half = lineWidth / 2.0;
  cairo_rectangle(cr, rect.left + half, rect.top + half, rect.width() - lineWidth, rect.height() - lineWidth);
  cairo_stroke(cr);
}

void CDrawContext::moveTo(const CPoint& point) { penPosition = point; }

void CDrawContext::lineTo(const CPoint& point) {
  if (cr != nullptr) {
    setSource(cr, frameColor);
    cairo_set_line_width(cr, lineWidth);
    // Half a pixel puts a line of width 1 on pixel centres; on whole coordinates cairo would
    // spread it over two rows.
    cairo_move_to(cr, penPosition.h + 0.5, penPosition.v + 0.5);
    cairo_line_to(cr, point.h + 0.5, point.v + 0.5);
    cairo_stroke(cr);
  }
  // The pen moves even when nothing can be drawn.
  penPosition = point;
}

void CDrawContext::drawString(const char* text, const CRect& rect, bool opaque, CHoriTxtAlign align) {
  if (cr == nullptr || text == nullptr || rect.isEmpty()) return;
  cairo_save(cr);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  // The clip cuts long text at rect and also limits the cairo_paint below to it.
  cairo_clip(cr);
  if (opaque) {
    setSource(cr, fillColor);
    cairo_paint(cr);
  }
  const std::string shown = toolkit::toDisplayText(text);
  applyFont();
  cairo_font_extents_t fontExtents;
  cairo_font_extents(cr, &fontExtents);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, shown.c_str(), &extents);
  double x = rect.left;
  if (align == kCenterText)
    x = rect.left + (rect.width() - extents.x_advance) / 2.0;
  else if (align == kRightText)
    x = rect.right - extents.x_advance;
  // Centres ascent plus descent in the height: height 20, ascent 10 and descent 2 give a baseline
  // 14 below the top, so the text spans 4 to 16.
  const double baseline = rect.top + (rect.height() + fontExtents.ascent - fontExtents.descent) / 2.0;
  setSource(cr, fontColor);
  cairo_move_to(cr, static_cast<int>(x), static_cast<int>(baseline + 0.5));
  cairo_show_text(cr, shown.c_str());
  cairo_restore(cr);
}

int CDrawContext::getStringWidth(const char* text) {
  if (text == nullptr) return 0;
  const std::string shown = toolkit::toDisplayText(text);
  cairo_t* measure = cr;
  cairo_surface_t* scratch = nullptr;
  if (measure == nullptr) {
    // Measuring needs only a font setup, so a surface of one pixel is enough.
    scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    measure = cairo_create(scratch);
  }
  cairo_save(measure);
  cairo_t* saved = cr;
  // applyFont works on the member cr, so the measuring context takes its place for that one call.
  cr = measure;
  applyFont();
  cr = saved;
  cairo_text_extents_t extents;
  cairo_text_extents(measure, shown.c_str(), &extents);
  cairo_restore(measure);
  if (scratch != nullptr) {
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);
  }
  return static_cast<int>(extents.x_advance + 0.5);
}

long CDrawContext::getMouseButtons() { return frame != nullptr ? frame->getCurrentMouseButtons() : 0; }

void CDrawContext::getMouseLocation(CPoint& point) {
  if (frame != nullptr)
    frame->getCurrentMouseLocation(point);
  else
    point = CPoint();
}
