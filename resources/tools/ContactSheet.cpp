// quelta_contact_sheet: a review sheet of the embedded strips.
//
//   quelta_contact_sheet --sheet FILE   every strip, frame by frame, with its ID,
//                                       and the assembled panel in three states
//   quelta_contact_sheet --panel FILE   the assembled panel alone (docs/panel.png)

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Canvas.h"
#include "quelta/PanelLayout.h"
#include "quelta/Resources.h"

namespace {

using namespace artwork;
using quelta::ControlLayout;

struct PngReader {
  const unsigned char* data;
  std::size_t size;
  std::size_t offset;
};

// Cairo calls this repeatedly while decoding and needs exactly length bytes each time, so a short
// remainder is an error, not a partial read. The offset never passes size, which keeps the
// unsigned subtraction from wrapping.
cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  if (reader->size - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::copy_n(reader->data + reader->offset, length, out);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

// Decoded strips by ID, freed at exit.
class Strips {
 public:
  Strips() {
    for (std::size_t i = 0; i < quelta::bitmapResourceCount(); ++i) {
      const quelta::BitmapResource& resource = quelta::bitmapResources()[i];
      // The reader may live on the stack because cairo decodes the whole stream before the create
      // call returns.
      PngReader reader{resource.png, resource.pngSize, 0};
      surfaces_[resource.id] = cairo_image_surface_create_from_png_stream(readPng, &reader);
    }
  }
  ~Strips() {
    for (auto& [id, surface] : surfaces_) cairo_surface_destroy(surface);
  }
  cairo_surface_t* operator[](int id) const { return surfaces_.at(id); }

 private:
  std::map<int, cairo_surface_t*> surfaces_;
};

// Paints frame `frame` of strip `id` with its top-left corner at (x, y).
void paintFrame(cairo_t* cr, const Strips& strips, int id, int frame, double x, double y, double zoom = 1.0) {
  // The result is used directly, so the ID must be listed in kBitmaps.
  const quelta::BitmapInfo* info = quelta::findBitmapInfo(id);
  const double fh = info->frameHeight();
  cairo_save(cr);
  // Moving before scaling keeps x and y in the caller's units; zoom enlarges only the frame.
  cairo_translate(cr, x, y);
  cairo_scale(cr, zoom, zoom);
  cairo_rectangle(cr, 0, 0, info->width, fh);
  cairo_clip(cr);
  // The strip is shifted up so that the wanted frame meets the clip: with frames 20 high, frame 2
  // puts the strip's top at -40 and rows 40 to 59 show.
  cairo_set_source_surface(cr, strips[id], 0, -frame * fh);
  // The filter belongs to the source pattern, so it has to be set after the source. Nearest keeps
  // enlarged pixels sharp-edged.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
}

// One look of the window: a frame for each control, the texts of the browser.
struct PanelState {
  std::map<std::string, int> frames;  // by member; unlisted controls show frame 0
  const char* programName;
  const char* controllerText;
};

// The cast cuts toward zero: 0.62 gives 62, while 0.29, whose product falls just below 29, would
// give 28. The result is not limited to a strip's length; paintPanel() does that.
int knobFrame(double value) { return static_cast<int>(value * 100.0); }

void paintPanel(cairo_t* cr, const Strips& strips, const PanelState& state, double x, double y) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  paintFrame(cr, strips, 128, 0, 0, 0);
  const auto paintControl = [&](const ControlLayout& control) {
    // Controls without frames have nothing to paint and would give the clamp below an upper bound
    // of -1. Picture 129 is left to writeSheet(), which shows it on its own.
    if (control.frames == 0 || control.bitmapId == 129) return;
    const auto it = state.frames.find(control.member);
    const int frame = it == state.frames.end() ? 0 : std::clamp(it->second, 0, control.frames - 1);
    cairo_save(cr);
    cairo_rectangle(cr, control.rect.left, control.rect.top, control.rect.width(), control.rect.height());
    cairo_clip(cr);
    paintFrame(cr, strips, control.bitmapId, frame, control.rect.left, control.rect.top);
    cairo_restore(cr);
  };
  for (const ControlLayout& control : quelta::kEditorControls) paintControl(control);
  for (const ControlLayout& control : quelta::kBrowserControls) paintControl(control);
  // The browser's two text controls, as the window prints them.
  const quelta::PanelRect& name = quelta::kBrowserControls[0].rect;
  // Entries 0 and 8 are picked by position, so reordering kBrowserControls would move these texts.
  const quelta::PanelRect& display = quelta::kBrowserControls[8].rect;
  const Rgb ink = rgb8(76, 76, 72);
  text(cr, state.programName, (name.left + name.right) / 2.0, name.bottom - 2.2, 7.5, Align::Center, ink, Face::Sans);
  text(cr, state.controllerText, (display.left + display.right) / 2.0, display.bottom - 2.2, 7.5, Align::Center, ink,
       Face::Sans);
  cairo_restore(cr);
}

PanelState restingState() { return {{{"digit1", 10}, {"digit2", 10}, {"digit3", 10}, {"bypassLed", 1}}, "Init", ""}; }

// paintPanel() looks frames up by member name and ignores a name that matches no control, so
// renaming a member in the layout means renaming it here.
PanelState playingState() {
  return {{{"inputKnob", knobFrame(0.5)},
           {"outputKnob", knobFrame(0.62)},
           {"feedbackKnob", knobFrame(0.45)},
           {"mixKnob", knobFrame(0.4)},
           {"manVcoKnob", knobFrame(0.5)},
           {"depthKnob", knobFrame(0.3)},
           {"waveformKnob", knobFrame(0.5)},
           {"rateKnob", knobFrame(0.22)},
           {"hiCutButton", 1},
           {"powerButton", 1},
           {"digit1", 10},
           {"digit2", 3},
           {"digit3", 7},
           {"digit4", 5},
           {"statusLeds", 1},
           {"headroomMeter", 11},
           {"rateLed", 60},
           {"loadPresetButton", 1}},
          "Tape Slap", "CC 74"};
}

PanelState fullState() {
  PanelState state{{}, "Dub Echo Through The Mix", "Pitch Bend"};
  // The overrides below must come after this loop. A control without frames gets -1 here, but
  // paintPanel() skips it before use. Browser controls are not covered by the loop and are named
  // one by one.
  for (const ControlLayout& control : quelta::kEditorControls) state.frames[control.member] = control.frames - 1;
  for (const char* member : {"digit1", "digit2", "digit3", "digit4"}) state.frames[member] = 8;
  state.frames["digit1"] = 11;
  state.frames["savePresetButton"] = 2;
  state.frames["loadBankButton"] = 1;
  state.frames["learnButton"] = 2;
  state.frames["forgetButton"] = 1;
  state.frames["programStepSwitch"] = 4;
  return state;
}

bool writePng(cairo_surface_t* surface, const char* path) {
  const cairo_status_t status = cairo_surface_write_to_png(surface, path);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "quelta_contact_sheet: %s: %s\n", path, cairo_status_to_string(status));
    return false;
  }
  return true;
}

int writePanel(const Strips& strips, const char* path) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, quelta::kPanelWidth, quelta::kPanelHeight);
  cairo_t* cr = cairo_create(surface);
  paintPanel(cr, strips, playingState(), 0, 0);
  cairo_destroy(cr);
  const bool ok = writePng(surface, path);
  cairo_surface_destroy(surface);
  return ok ? 0 : 1;
}

int writeSheet(const Strips& strips, const char* path) {
  constexpr double kMargin = 20, kZoom = 2, kGap = 4;
  constexpr double kSheetWidth = 2 * kMargin + 870 * 2;
  const Rgb paper = rgb8(52, 54, 58), label = rgb8(230, 232, 236);

  // Lay out first to know the height, then draw.
  struct Item {
    int id;
    double y;
  };
  std::vector<Item> items;
  // Room for four blocks of 101 * 2 + 30 = 232 units: three panel states and the about picture.
  // The strips therefore start at 20 + 928 = 948.
  double y = kMargin + 4 * (101 * kZoom + 30);
  for (const quelta::BitmapInfo& info : quelta::kBitmaps) {
    if (info.id == 128 || info.id == 129) continue;
    items.push_back({info.id, y});
    const double cellWidth = info.width * kZoom + kGap;
    // Cells that fit beside the 150 left free at the start of a row. A strip 50 wide makes cells
    // of 104, and 1590 / 104 gives 15; 31 frames then need (31 + 14) / 15 = 3 rows. The minimum of
    // 1 keeps a very wide strip from dividing by zero.
    const int perRow = std::max(1, static_cast<int>((kSheetWidth - 2 * kMargin - 150) / cellWidth));
    const int rows = (info.frames + perRow - 1) / perRow;
    y += 22 + rows * (info.frameHeight() * kZoom + 14);
  }
  const double height = y + kMargin;

  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kSheetWidth), static_cast<int>(height));
  cairo_t* cr = cairo_create(surface);
  setColor(cr, paper);
  cairo_paint(cr);

  const PanelState states[] = {restingState(), playingState(), fullState()};
  const char* captions[] = {"128 front panel, controls at rest (x2)", "assembled panel while playing (x2)",
                            "every control at its last frame (x2)"};
  double panelY = kMargin;
  for (int i = 0; i < 3; ++i) {
    text(cr, captions[i], kMargin, panelY + 12, 12, Align::Left, label, Face::SansBold);
    cairo_save(cr);
    cairo_translate(cr, kMargin, panelY + 18);
    cairo_scale(cr, kZoom, kZoom);
    paintPanel(cr, strips, states[i], 0, 0);
    cairo_restore(cr);
    // Must match the block height reserved in the layout pass, or the blocks and the strips could
    // overlap.
    panelY += 101 * kZoom + 30;
  }
  text(cr, "129 about picture (x2)", kMargin, panelY + 12, 12, Align::Left, label, Face::SansBold);
  paintFrame(cr, strips, 129, 0, kMargin, panelY + 18, kZoom);

  for (const Item& item : items) {
    const quelta::BitmapInfo* info = quelta::findBitmapInfo(item.id);
    // Each strip other than 128 and 129 needs a control that uses it, because the caption reads
    // the control's member name.
    const quelta::ControlLayout* control = quelta::findControlForBitmap(item.id);
    char caption[160];
    std::snprintf(caption, sizeof caption, "%d  %s  %d x %d, %d frames of %d", item.id, control->member, info->width,
                  info->height, info->frames, info->frameHeight());
    text(cr, caption, kMargin, item.y + 14, 12, Align::Left, label, Face::SansBold);
    const double cellWidth = info->width * kZoom + kGap;
    // Has to be the same formula as in the layout pass, whose row count fixed the room for this
    // strip.
    const int perRow = std::max(1, static_cast<int>((kSheetWidth - 2 * kMargin - 150) / cellWidth));
    for (int frame = 0; frame < info->frames; ++frame) {
      // With 15 cells per row, frame 17 lands in column 2 of row 1.
      const double fx = kMargin + 150 + (frame % perRow) * cellWidth;
      const double fy = item.y + 22 + (frame / perRow) * (info->frameHeight() * kZoom + 14);
      paintFrame(cr, strips, item.id, frame, fx, fy, kZoom);
      char number[16];
      std::snprintf(number, sizeof number, "%d", frame);
      text(cr, number, fx, fy + info->frameHeight() * kZoom + 10, 8, Align::Left, rgb8(160, 164, 170), Face::Sans);
    }
  }
  cairo_destroy(cr);
  const bool ok = writePng(surface, path);
  cairo_surface_destroy(surface);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit codes: 2 for wrong usage, 1 when the PNG could not be written, 0 on success.
  if (argc != 3) {
    std::fprintf(stderr, "usage: quelta_contact_sheet --sheet FILE | --panel FILE\n");
    return 2;
  }
  const std::string mode = argv[1];
  int result = 2;
  {
    // The inner scope destroys the strips before cairo_debug_reset_static_data(), which requires
    // that no cairo objects are still alive.
    const Strips strips;
    if (mode == "--sheet") result = writeSheet(strips, argv[2]);
    else if (mode == "--panel") result = writePanel(strips, argv[2]);
    else std::fprintf(stderr, "usage: quelta_contact_sheet --sheet FILE | --panel FILE\n");
  }
  cairo_debug_reset_static_data();
  return result;
}
