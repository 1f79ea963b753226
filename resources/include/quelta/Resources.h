#pragma once
// The module's bitmap resources: PNG strips embedded at build time, reached by
// resource ID. The pixel sizes and frame counts are those of kBitmaps
// (PanelLayout.h); the PNGs are 32-bit colour with alpha, every pixel opaque.

#include <cstddef>

namespace quelta {

struct BitmapResource {
  int id;
  const unsigned char* png;
  std::size_t pngSize;
  int width;
  int height;  // the whole strip, frames stacked top to bottom
  int frames;
};

// The resource with this ID, or nullptr when the module has none.
const BitmapResource* findBitmapResource(int id);

// All embedded resources in ascending ID order.
const BitmapResource* bitmapResources();
std::size_t bitmapResourceCount();

}  // namespace quelta
