#pragma once
// Declared here, defined in the source the artwork generator writes.

#include "quelta/Resources.h"

namespace quelta {
extern const BitmapResource kEmbeddedBitmaps[];
extern const std::size_t kEmbeddedBitmapCount;
}  // namespace quelta
