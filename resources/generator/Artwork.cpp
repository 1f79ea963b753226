/*
 * Paints the whole panel once into a cached surface, then renders bitmaps by ID from it. The
 * background is a copy of that surface, while each control strip frame starts from the panel piece
 * beneath it. Drawing code works in unscaled panel units, because the surfaces carry the device
 * scale.
 */
#include "Artwork.h"

#include <cmath>
#include <utility>

#include "quelta/PanelLayout.h"

namespace artwork {

Artwork::Artwork(double scale, std::string version) : scale_(scale), version_(std::move(version)), panel_(nullptr) {
  panel_ = newSurface(quelta::kPanelWidth, quelta::kPanelHeight);
  cairo_t* cr = cairo_create(panel_);
  drawPanel(cr);
  cairo_destroy(cr);
}

Artwork::~Artwork() { cairo_surface_destroy(panel_); }

cairo_surface_t* Artwork::newSurface(double width, double height) const {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::lround(width * scale_)),
                                                        static_cast<int>(std::lround(height * scale_)));
  cairo_surface_set_device_scale(surface, scale_, scale_);
  return surface;
}

// Returns null for an unknown ID; otherwise the caller owns the surface and must destroy it.
cairo_surface_t* Artwork::render(int id) const {
  const quelta::BitmapInfo* info = quelta::findBitmapInfo(id);
  if (info == nullptr) return nullptr;
  cairo_surface_t* surface = newSurface(info->width, info->height);
  cairo_t* cr = cairo_create(surface);
  if (id == 128) {
    cairo_set_source_surface(cr, panel_, 0, 0);
    cairo_paint(cr);
  } else if (id == 129) {
    drawAbout(cr, version_);
  } else {
    const quelta::ControlLayout* control = quelta::findControlForBitmap(id);
    const double frameHeight = info->frameHeight();
    for (int frame = 0; frame < info->frames; ++frame) {
      const double top = frame * frameHeight;
      cairo_save(cr);
      cairo_rectangle(cr, 0, top, info->width, frameHeight);
      cairo_clip(cr);
      // Every frame starts as the piece of panel under the control.
      cairo_set_source_surface(cr, panel_, -control->rect.left, top - control->rect.top);
      // The offset lands the control's panel corner on the frame's: with rect.left 40, rect.top 10
      // and top 60, the panel's origin sits at (-40, 50).
      cairo_paint(cr);
      cairo_translate(cr, 0, top);
      drawStripFrame(cr, id, frame, info->width, frameHeight);
      // Drops this frame's clip and translation; left in place, they would accumulate and hide
      // later frames.
      cairo_restore(cr);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

}  // namespace artwork
