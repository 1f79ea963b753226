#include "CGraphics.h"

#include <quelta/Resources.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace toolkit {

// One strip, shared by every CBitmap of its ID in the process. Its pixels are
// decoded by a few worker threads from the moment the first bitmap asks for
// it, so an editor that creates all its bitmaps and then draws has them
// decoded side by side; a draw that needs a strip not yet decoded decodes it
// itself, or waits for the worker that is at it.
struct SharedStrip {
  long id = 0;
  const quelta::BitmapResource* resource = nullptr;
  std::mutex decodeLock;
  std::atomic<bool> decoded{false};
  cairo_surface_t* surface = nullptr;  // written once, under decodeLock
  int users = 0;         // bitmaps, under the registry lock
  bool queued = false;   // waiting for a worker, under the registry lock
  bool working = false;  // a worker is at it, under the registry lock
  // Copies with one colour left out, for transparent drawing, by colour.
  std::vector<std::pair<CColor, cairo_surface_t*>> masked;
};

}  // namespace toolkit

namespace {

using toolkit::SharedStrip;

// Enough workers for the eight large knob strips to decode side by side.
std::size_t decodeWorkers() {
  static const std::size_t count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
  return count;
}

std::atomic<int> decodes{0};
std::atomic<int> liveStrips{0};
std::atomic<std::size_t> liveBytes{0};

struct Worker {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
};

// The registry of strips and the decode queue with its workers. Its
// destructor (at exit or when the module is unloaded) joins the workers.
struct Strips {
  std::mutex lock;
  std::condition_variable workDone;
  std::map<long, SharedStrip*> byId;
  std::deque<SharedStrip*> queue;
  std::vector<Worker> workers;
  std::size_t running = 0;

  ~Strips() {
    std::vector<Worker> remaining;
    {
      std::lock_guard guard(lock);
      remaining.swap(workers);
    }
    for (Worker& worker : remaining)
      if (worker.thread.joinable()) worker.thread.join();
  }
};

Strips& strips() {
  static Strips all;
  return all;
}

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
  cairo_surface_flush(surface);
  liveBytes.fetch_add(surfaceBytes(surface), std::memory_order_relaxed);
  return surface;
}

// The pixels, decoded here unless a worker has done it or is doing it.
cairo_surface_t* pixels(SharedStrip* strip) {
  if (strip->decoded.load(std::memory_order_acquire)) return strip->surface;
  std::lock_guard guard(strip->decodeLock);
  if (!strip->decoded.load(std::memory_order_relaxed)) {
    strip->surface = decode(strip->resource);
    decodes.fetch_add(1, std::memory_order_relaxed);
    strip->decoded.store(true, std::memory_order_release);
  }
  return strip->surface;
}

void workOnQueue(std::shared_ptr<std::atomic<bool>> finished) {
  Strips& all = strips();
  for (;;) {
    SharedStrip* strip;
    {
      std::lock_guard guard(all.lock);
      if (all.queue.empty()) {
        --all.running;
        finished->store(true, std::memory_order_release);
        return;
      }
      strip = all.queue.front();
      all.queue.pop_front();
      strip->queued = false;
      strip->working = true;
    }
    pixels(strip);
    {
      std::lock_guard guard(all.lock);
      strip->working = false;
    }
    all.workDone.notify_all();
  }
}

std::size_t pixelCount(const SharedStrip* strip) {
  return static_cast<std::size_t>(strip->resource->width) * static_cast<std::size_t>(strip->resource->height);
}

// Under the registry lock: queues the strip's decoding, largest strips first
// (the large ones decide when all are done), and starts a worker if fewer are
// running than there may be.
void queueDecode(Strips& all, SharedStrip* strip) {
  strip->queued = true;
  const auto before = std::find_if(all.queue.begin(), all.queue.end(), [strip](const SharedStrip* queued) {
    return pixelCount(queued) < pixelCount(strip);
  });
  all.queue.insert(before, strip);
  if (all.running >= decodeWorkers()) return;
  std::erase_if(all.workers, [](Worker& worker) {
    if (!worker.finished->load(std::memory_order_acquire)) return false;
    worker.thread.join();
    return true;
  });
  try {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    all.workers.push_back({std::thread(workOnQueue, finished), finished});
    ++all.running;
  } catch (const std::system_error&) {
    // No thread to be had: the first draw decodes.
  }
}

// The strip of resource id with one more user, or null.
SharedStrip* acquire(long id) {
  Strips& all = strips();
  std::lock_guard guard(all.lock);
  if (auto found = all.byId.find(id); found != all.byId.end()) {
    ++found->second->users;
    return found->second;
  }
  if (id < 0 || id > 0x7FFFFFFF) return nullptr;
  const quelta::BitmapResource* resource = quelta::findBitmapResource(static_cast<int>(id));
  if (resource == nullptr) return nullptr;
  auto* strip = new SharedStrip;
  strip->id = id;
  strip->resource = resource;
  strip->users = 1;
  all.byId.emplace(id, strip);
  liveStrips.fetch_add(1, std::memory_order_relaxed);
  queueDecode(all, strip);
  return strip;
}

void release(SharedStrip* strip) {
  {
    Strips& all = strips();
    std::unique_lock guard(all.lock);
    if (--strip->users > 0) return;
    all.byId.erase(strip->id);
    if (strip->queued) std::erase(all.queue, strip);
    all.workDone.wait(guard, [strip] { return !strip->working; });
  }
  std::size_t bytes = 0;
  {
    std::lock_guard guard(strip->decodeLock);
    bytes += surfaceBytes(strip->surface);
    if (strip->surface != nullptr) cairo_surface_destroy(strip->surface);
  }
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
  std::lock_guard lock(strip->decodeLock);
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

CBitmap::CBitmap(long resourceId) : resourceId(resourceId), strip(acquire(resourceId)) {}

CBitmap::~CBitmap() {
  if (strip != nullptr) release(strip);
}

bool CBitmap::isLoaded() const { return strip != nullptr; }
CCoord CBitmap::getWidth() const { return strip != nullptr ? strip->resource->width : 0; }
CCoord CBitmap::getHeight() const { return strip != nullptr ? strip->resource->height : 0; }
cairo_surface_t* CBitmap::getSurface() const { return strip != nullptr ? pixels(strip) : nullptr; }

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset) {
  if (strip != nullptr) paintSurface(context, pixels(strip), rect, offset, 1.0);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset) {
  if (strip == nullptr || context == nullptr || context->getCairo() == nullptr) return;
  paintSurface(context, maskedSurface(strip, pixels(strip), transparentColor), rect, offset, 1.0);
}

void CBitmap::drawAlphaBlend(CDrawContext* context, const CRect& rect, const CPoint& offset, unsigned char alpha) {
  if (strip != nullptr) paintSurface(context, pixels(strip), rect, offset, alpha / 255.0);
}

void CBitmap::setTransparentColor(const CColor& color) { transparentColor = color; }

int CBitmap::decodeCount() { return decodes.load(std::memory_order_relaxed); }
int CBitmap::liveStripCount() { return liveStrips.load(std::memory_order_relaxed); }
std::size_t CBitmap::liveStripBytes() { return liveBytes.load(std::memory_order_relaxed); }
