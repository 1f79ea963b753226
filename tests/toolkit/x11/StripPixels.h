#pragma once
// A strip's pixels as the module decodes them, to compare with what the
// screen shows.

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "CGraphics.h"

// The pixels (RGB) of width x height from (sx, sy) of strip id, row by row.
inline std::vector<std::uint32_t> strip(long id, int sx, int sy, int width, int height) {
  std::vector<std::uint32_t> pixels;
  auto* bitmap = new CBitmap(id);
  if (cairo_surface_t* surface = bitmap->getSurface()) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = sy; y < sy + height; ++y)
      for (int x = sx; x < sx + width; ++x)
        pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
  }
  bitmap->forget();
  return pixels;
}
