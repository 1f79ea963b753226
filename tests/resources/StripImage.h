/*
 * Decodes one embedded PNG into a cairo surface and hands out single pixels, addressed by frame.
 * The constructor looks up the resource and feeds its bytes to cairo through a read callback; the
 * surface then lives as long as the object. A missing resource or a failed decode leaves the
 * surface null, so valid() must be checked before sizes or pixels are asked for.
 */
#pragma once
// Decodes an embedded strip with cairo's PNG reader and reads its pixels.

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "quelta/PanelLayout.h"
#include "quelta/Resources.h"

struct Pixel {
  int r, g, b, a;
  // The weights add up to 1000, so white stays 255, while pure red gives 255 * 299 / 1000 = 76.
  int luminance() const { return (r * 299 + g * 587 + b * 114) / 1000; }
  int brightest() const { return std::max({r, g, b}); }
};

class StripImage {
 public:
  explicit StripImage(int id) : resource_(quelta::findBitmapResource(id)) {
    if (resource_ == nullptr) return;
    Reader reader{resource_->png, resource_->pngSize, 0};
    surface_ = cairo_image_surface_create_from_png_stream(read, &reader);
    // On failure cairo returns a surface in an error state instead of null, and it is turned into
    // null here so that valid() needs only one test.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface_);
      surface_ = nullptr;
      return;
    }
    cairo_surface_flush(surface_);
    frameHeight_ = resource_->height / resource_->frames;
  }
  ~StripImage() {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
  }
  // A copy would share the surface and destroy it a second time.
  StripImage(const StripImage&) = delete;
  StripImage& operator=(const StripImage&) = delete;

  bool valid() const { return surface_ != nullptr; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  int frameHeight() const { return frameHeight_; }
  bool opaqueRgb() const { return cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_RGB24; }

  // Pixel (x, y) of frame `frame`, coordinates inside the frame.
  Pixel at(int frame, int x, int y) const {
    const int row = frame * frameHeight_ + y;
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    std::uint32_t word;
    std::memcpy(&word, data + row * cairo_image_surface_get_stride(surface_) + x * 4, sizeof word);
    // In RGB24 the top byte of each word is undefined, so it must not be read as alpha.
    const int alpha = opaqueRgb() ? 255 : static_cast<int>(word >> 24);
    return {static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF), static_cast<int>(word & 0xFF),
            alpha};
  }

 private:
  struct Reader {
    const unsigned char* data;
    std::size_t size;
    std::size_t offset;
  };
  static cairo_status_t read(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<Reader*>(closure);
    // Comparing with what is left, instead of adding to the offset, cannot overflow; a request
    // past the end fails without copying anything.
    if (reader->size - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
  }

  const quelta::BitmapResource* resource_;
  cairo_surface_t* surface_ = nullptr;
  int frameHeight_ = 0;
};
