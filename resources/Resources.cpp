#include "quelta/Resources.h"

#include "EmbeddedBitmaps.h"

namespace quelta {

const BitmapResource* findBitmapResource(int id) {
  for (std::size_t i = 0; i < kEmbeddedBitmapCount; ++i) {
    if (kEmbeddedBitmaps[i].id == id) return &kEmbeddedBitmaps[i];
  }
  return nullptr;
}

const BitmapResource* bitmapResources() { return kEmbeddedBitmaps; }

std::size_t bitmapResourceCount() { return kEmbeddedBitmapCount; }

}  // namespace quelta

// Referred to by the link options of quelta_resources, so that every module
// linking the library carries the strips.
extern "C" {
const void* quelta_resources_anchor = quelta::kEmbeddedBitmaps;
}
