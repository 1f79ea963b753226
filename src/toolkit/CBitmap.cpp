#include "CGraphics.h"

#include <quelta/Resources.h>

#include <atomic>
#include <cstring>
#include <future>
#include <system_error>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace toolkit {

// One strip, shared by every CBitmap of its ID in the process. Its pixels are
// decoded on a worker thread from the moment the first bitmap asks for it, so
// an editor that creates all its bitmaps and then draws has them decoded side
// by side; the first draw waits for what is still missing.
struct SharedStrip {
  long id = 0;
  int width = 0;
  int height = 0;
  std::shared_future<cairo_surface_t*> decoded;
  int users = 0;
  // Copies with one colour left out, for transparent drawing, by colour.
  std::vector<std::pair<CColor, cairo_surface_t*>> masked;
};

}  // namespace toolkit

namespace {

using toolkit::SharedStrip;

std::mutex registryLock;
std::map<long, SharedStrip*>& registry() {
  static std::map<long, SharedStrip*> strips;
  return strips;
}
std::atomic<int> decodes{0};
std::atomic<int> liveStrips{0};
std::atomic<std::size_t> liveBytes{0};

struct PngReader {
  const unsigned char* data;
  std::size_t size;
  std::size_t at;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  if (reader->size - reader->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, reader->data + reader->at, length);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

std::size_t surfaceBytes(cairo_surface_t* surface) {
  if (surface == nullptr) return 0;
  return static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
         static_cast<std::size_t>(cairo_image_surface_get_height(surface));
}

// The strip's pixels, or null when the PNG cannot be read or does not have
// the size the resource table gives.
cairo_surface_t* decode(const quelta::BitmapResource* resource) {
  PngReader reader{resource->png, resource->pngSize, 0};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readPng, &reader);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_width(surface) != resource->width ||
      cairo_image_surface_get_height(surface) != resource->height) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  liveBytes.fetch_add(surfaceBytes(surface), std::memory_order_relaxed);
  return surface;
}

// The strip of resource id with one more user, or null.
SharedStrip* acquire(long id) {
  std::lock_guard lock(registryLock);
  auto& strips = registry();
  if (auto found = strips.find(id); found != strips.end()) {
    ++found->second->users;
    return found->second;
  }
  if (id < 0 || id > 0x7FFFFFFF) return nullptr;
  const quelta::BitmapResource* resource = quelta::findBitmapResource(static_cast<int>(id));
  if (resource == nullptr) return nullptr;
  auto* strip = new SharedStrip;
  strip->id = id;
  strip->width = resource->width;
  strip->height = resource->height;
  strip->users = 1;
  decodes.fetch_add(1, std::memory_order_relaxed);
  try {
    strip->decoded = std::async(std::launch::async, decode, resource).share();
  } catch (const std::system_error&) {
    // No thread to be had: decode here.
    std::promise<cairo_surface_t*> now;
    now.set_value(decode(resource));
    strip->decoded = now.get_future().share();
  }
  strips.emplace(id, strip);
  liveStrips.fetch_add(1, std::memory_order_relaxed);
  return strip;
}

void release(SharedStrip* strip) {
  {
    std::lock_guard lock(registryLock);
    if (--strip->users > 0) return;
    registry().erase(strip->id);
  }
  cairo_surface_t* surface = strip->decoded.get();
  std::size_t bytes = surfaceBytes(surface);
  if (surface != nullptr) cairo_surface_destroy(surface);
  for (auto& [color, copy] : strip->masked) {
    bytes += surfaceBytes(copy);
    cairo_surface_destroy(copy);
  }
  liveStrips.fetch_sub(1, std::memory_order_relaxed);
  liveBytes.fetch_sub(bytes, std::memory_order_relaxed);
  delete strip;
}

cairo_surface_t* maskedSurface(SharedStrip* strip, cairo_surface_t* original, const CColor& color) {
  if (original == nullptr) return nullptr;
  std::lock_guard lock(registryLock);
  for (auto& [key, surface] : strip->masked)
    if (key == color) return surface;
  const int width = cairo_image_surface_get_width(original);
  const int height = cairo_image_surface_get_height(original);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_flush(original);
  const unsigned char* from = cairo_image_surface_get_data(original);
  unsigned char* to = cairo_image_surface_get_data(copy);
  const int fromStride = cairo_image_surface_get_stride(original);
  const int toStride = cairo_image_surface_get_stride(copy);
  const std::uint32_t key = 0xFF000000u | (std::uint32_t{color.red} << 16) | (std::uint32_t{color.green} << 8) |
                            std::uint32_t{color.blue};
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(from + y * fromStride);
    auto* out = reinterpret_cast<std::uint32_t*>(to + y * toStride);
    for (int x = 0; x < width; ++x) out[x] = in[x] == key ? 0u : in[x];
  }
  cairo_surface_mark_dirty(copy);
  strip->masked.emplace_back(color, copy);
  liveBytes.fetch_add(surfaceBytes(copy), std::memory_order_relaxed);
  return copy;
}

void paintSurface(CDrawContext* context, cairo_surface_t* surface, const CRect& rect, const CPoint& offset,
                  double alpha) {
  cairo_t* cr = context != nullptr ? context->getCairo() : nullptr;
  if (cr == nullptr || surface == nullptr || rect.isEmpty()) return;
  cairo_save(cr);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_clip(cr);
  cairo_set_source_surface(cr, surface, rect.left - offset.h, rect.top - offset.v);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  if (alpha >= 1.0)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

}  // namespace

CBitmap::CBitmap(long resourceId) : resourceId(resourceId), strip(acquire(resourceId)) {
  if (strip != nullptr) decoded = strip->decoded;
}

CBitmap::~CBitmap() {
  if (strip != nullptr) release(strip);
}

bool CBitmap::isLoaded() const { return strip != nullptr; }
CCoord CBitmap::getWidth() const { return strip != nullptr ? strip->width : 0; }
CCoord CBitmap::getHeight() const { return strip != nullptr ? strip->height : 0; }
cairo_surface_t* CBitmap::getSurface() const { return strip != nullptr ? decoded.get() : nullptr; }

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset) {
  if (strip != nullptr) paintSurface(context, decoded.get(), rect, offset, 1.0);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset) {
  if (strip == nullptr || context == nullptr || context->getCairo() == nullptr) return;
  paintSurface(context, maskedSurface(strip, decoded.get(), transparentColor), rect, offset, 1.0);
}

void CBitmap::drawAlphaBlend(CDrawContext* context, const CRect& rect, const CPoint& offset, unsigned char alpha) {
  if (strip != nullptr) paintSurface(context, decoded.get(), rect, offset, alpha / 255.0);
}

void CBitmap::setTransparentColor(const CColor& color) { transparentColor = color; }

int CBitmap::decodeCount() { return decodes.load(std::memory_order_relaxed); }
int CBitmap::liveStripCount() { return liveStrips.load(std::memory_order_relaxed); }
std::size_t CBitmap::liveStripBytes() { return liveBytes.load(std::memory_order_relaxed); }
