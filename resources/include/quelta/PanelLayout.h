#pragma once
// The window's bitmap strips and control layout: the one table the editor,
// the preset browser and the artwork generator all read, so a rectangle, a
// tag or a frame count is written down once.
//
// Rectangles are (left, top, right, bottom) in window pixels, right and bottom
// exclusive. Strips hold their frames one below the other, frame 0 at the top.

#include <cstddef>

namespace quelta {

inline constexpr int kPanelWidth = 870;
inline constexpr int kPanelHeight = 101;

struct PanelRect {
  int left, top, right, bottom;
  constexpr int width() const { return right - left; }
  constexpr int height() const { return bottom - top; }
  constexpr bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct BitmapInfo {
  int id;
  int width;
  int height;  // the whole strip
  int frames;
  constexpr int frameHeight() const { return height / frames; }
};

// Every bitmap resource of the module.
inline constexpr BitmapInfo kBitmaps[] = {
    {128, 870, 101, 1},   // front panel, the frame's background
    {129, 870, 101, 1},   // about picture
    {130, 21, 40, 2},     // delay-doubling button
    {131, 35, 3535, 101}, // input knob
    {132, 35, 3535, 101}, // output knob
    {133, 35, 3535, 101}, // feedback knob
    {134, 21, 52, 2},     // feedback-inversion button
    {135, 21, 52, 2},     // delay-inversion button
    {136, 35, 3535, 101}, // mix knob
    {137, 22, 52, 2},     // infinite-repeat button
    {138, 26, 52, 2},     // left set button (line pointing down)
    {139, 26, 52, 2},     // right set button (line pointing up)
    {140, 14, 240, 12},   // digit 1: 0..9, blank, P
    {141, 14, 240, 12},   // digit 2
    {142, 15, 240, 12},   // digit 3, one pixel wider
    {143, 14, 240, 12},   // digit 4
    {144, 16, 256, 8},    // status lamps: bit 2 top, bit 1 middle, bit 0 bottom
    {145, 11, 22, 2},     // bypass lamp
    {146, 7, 903, 21},    // headroom meter
    {147, 23, 52, 2},     // high-cut button
    {148, 36, 3636, 101}, // depth knob
    {149, 35, 3535, 101}, // VCO knob
    {150, 36, 3636, 101}, // rate knob
    {151, 36, 3636, 101}, // waveform knob
    {152, 22, 40, 2},     // power button
    {153, 10, 1010, 101}, // sweep-rate lamp
    {155, 15, 20, 2},     // delay/clock slide switch
    {989, 25, 42, 3},     // default-bank button
    {990, 14, 42, 3},     // forget button
    {991, 25, 42, 3},     // load-MIDI button
    {992, 25, 42, 3},     // save-MIDI button
    {993, 25, 42, 3},     // load-bank button
    {994, 25, 42, 3},     // save-bank button
    {995, 25, 42, 3},     // store-MIDI button
    {996, 14, 42, 3},     // learn button
    {997, 24, 55, 5},     // program step switch
    {998, 25, 42, 3},     // load-preset button
    {999, 25, 42, 3},     // save-preset button
};
inline constexpr std::size_t kBitmapCount = sizeof(kBitmaps) / sizeof(kBitmaps[0]);

constexpr const BitmapInfo* findBitmapInfo(int id) {
  for (const BitmapInfo& info : kBitmaps) {
    if (info.id == id) return &info;
  }
  return nullptr;
}

enum class ControlClass {
  CMovieBitmap,
  CAnimKnob2,
  VantryOnOffButton,
  VantrySwitch,
  VantryKickButton,
  CInvisibleSlider,
  CAbout,
  CTextEdit,
  COptionMenu,
  CPSRockerSwitch,
  CSaveLoadButton,
  CPSKickButton,
  CParamDisplay,
  CPSOnOffButton,
};

inline constexpr int kNoBitmap = 0;
inline constexpr int kNoCommand = -1;

struct ControlLayout {
  const char* member;
  ControlClass controlClass;
  int tag;
  int bitmapId;  // kNoBitmap for controls that draw none of their own
  PanelRect rect;
  int frames;    // frames of the strip the control shows (0 without a strip)
  int command;   // file command of a CSaveLoadButton, else kNoCommand
};

// The editor's own controls, in the order the window creates them (later ones
// lie above earlier ones). A parameter control's tag is its parameter index.
inline constexpr ControlLayout kEditorControls[] = {
    {"digit1", ControlClass::CMovieBitmap, 21, 140, {511, 32, 525, 52}, 12, kNoCommand},
    {"digit2", ControlClass::CMovieBitmap, 22, 141, {528, 32, 542, 52}, 12, kNoCommand},
    {"digit3", ControlClass::CMovieBitmap, 23, 142, {545, 32, 560, 52}, 12, kNoCommand},
    {"digit4", ControlClass::CMovieBitmap, 24, 143, {563, 32, 577, 52}, 12, kNoCommand},
    {"statusLeds", ControlClass::CMovieBitmap, 26, 144, {577, 26, 593, 58}, 8, kNoCommand},
    {"bypassLed", ControlClass::CMovieBitmap, 27, 145, {341, 59, 352, 70}, 2, kNoCommand},
    {"rateLed", ControlClass::CMovieBitmap, 28, 153, {786, 61, 796, 71}, 101, kNoCommand},
    {"inputKnob", ControlClass::CAnimKnob2, 0, 131, {109, 25, 144, 60}, 101, kNoCommand},
    {"outputKnob", ControlClass::CAnimKnob2, 1, 132, {154, 25, 189, 60}, 101, kNoCommand},
    {"feedbackKnob", ControlClass::CAnimKnob2, 6, 133, {200, 25, 235, 60}, 101, kNoCommand},
    {"mixKnob", ControlClass::CAnimKnob2, 2, 136, {352, 25, 387, 60}, 101, kNoCommand},
    {"manVcoKnob", ControlClass::CAnimKnob2, 9, 149, {616, 25, 651, 60}, 101, kNoCommand},
    {"depthKnob", ControlClass::CAnimKnob2, 10, 148, {661, 25, 697, 61}, 101, kNoCommand},
    {"hiCutButton", ControlClass::VantryOnOffButton, 7, 147, {247, 44, 270, 70}, 2, kNoCommand},
    {"waveformKnob", ControlClass::CAnimKnob2, 11, 151, {706, 25, 742, 61}, 101, kNoCommand},
    {"rateKnob", ControlClass::CAnimKnob2, 12, 150, {752, 25, 788, 61}, 101, kNoCommand},
    {"fbInvButton", ControlClass::VantryOnOffButton, 8, 134, {276, 44, 297, 70}, 2, kNoCommand},
    {"dlyInvButton", ControlClass::VantryOnOffButton, 5, 135, {306, 44, 327, 70}, 2, kNoCommand},
    {"rptInfButton", ControlClass::VantryOnOffButton, 13, 137, {399, 44, 421, 70}, 2, kNoCommand},
    {"dlyx2Button", ControlClass::VantryOnOffButton, 4, 130, {74, 45, 95, 65}, 2, kNoCommand},
    {"powerButton", ControlClass::VantryOnOffButton, 14, 152, {818, 45, 840, 65}, 2, kNoCommand},
    {"modeSwitch", ControlClass::VantrySwitch, 15, 155, {457, 23, 472, 33}, 2, kNoCommand},
    {"leftSetButton", ControlClass::VantryKickButton, 19, 138, {431, 33, 457, 59}, 2, kNoCommand},
    {"rightSetButton", ControlClass::VantryKickButton, 20, 139, {470, 33, 496, 59}, 2, kNoCommand},
    {"headroomMeter", ControlClass::CMovieBitmap, 29, 146, {41, 21, 48, 64}, 21, kNoCommand},
    {"setSlider", ControlClass::CInvisibleSlider, 30, kNoBitmap, {458, 34, 470, 59}, 0, kNoCommand},
    {"displaySlider", ControlClass::CInvisibleSlider, 31, kNoBitmap, {505, 27, 591, 57}, 0, kNoCommand},
    {"aboutBox", ControlClass::CAbout, 32, 129, {806, 15, 867, 39}, 1, kNoCommand},
};
inline constexpr std::size_t kEditorControlCount = sizeof(kEditorControls) / sizeof(kEditorControls[0]);

// The about screen covers the whole window while it is shown.
inline constexpr PanelRect kAboutSplashRect = {0, 0, kPanelWidth, kPanelHeight};

// The preset browser along the bottom edge, placed from the window's bottom
// (H) and right (W) edges, in the order the browser creates its controls.
namespace browser {
inline constexpr int H = kPanelHeight;
inline constexpr int W = kPanelWidth;
}  // namespace browser

inline constexpr ControlLayout kBrowserControls[] = {
    {"programNameField", ControlClass::CTextEdit, 33, 128, {127, browser::H - 13, 238, browser::H - 3}, 0, kNoCommand},
    {"programMenu", ControlClass::COptionMenu, 45, kNoBitmap, {239, browser::H - 13, 250, browser::H - 3}, 0, kNoCommand},
    {"programStepSwitch", ControlClass::CPSRockerSwitch, 34, 997, {255, browser::H - 13, 279, browser::H - 2}, 5, kNoCommand},
    {"loadBankButton", ControlClass::CSaveLoadButton, 35, 993, {334, browser::H - 15, 359, browser::H - 1}, 3, 0},
    {"saveBankButton", ControlClass::CSaveLoadButton, 36, 994, {360, browser::H - 15, 384, browser::H - 1}, 3, 1},
    {"defaultBankButton", ControlClass::CSaveLoadButton, 46, 989, {386, browser::H - 15, 411, browser::H - 1}, 3, 6},
    {"loadPresetButton", ControlClass::CSaveLoadButton, 37, 998, {69, browser::H - 15, 94, browser::H - 1}, 3, 2},
    {"savePresetButton", ControlClass::CSaveLoadButton, 38, 999, {95, browser::H - 15, 120, browser::H - 1}, 3, 3},
    {"controllerDisplay", ControlClass::CParamDisplay, 39, 128,
     {browser::W - 148, browser::H - 13, browser::W - 62, browser::H - 3}, 0, kNoCommand},
    {"learnButton", ControlClass::CPSOnOffButton, 40, 996, {browser::W - 53, browser::H - 15, browser::W - 39, browser::H - 1}, 3,
     kNoCommand},
    {"loadMidiButton", ControlClass::CSaveLoadButton, 41, 991, {browser::W - 226, browser::H - 15, browser::W - 201, browser::H - 1}, 3,
     4},
    {"saveMidiButton", ControlClass::CSaveLoadButton, 42, 992, {browser::W - 200, browser::H - 15, browser::W - 175, browser::H - 1}, 3,
     5},
    {"storeMidiButton", ControlClass::CPSKickButton, 43, 995, {browser::W - 174, browser::H - 15, browser::W - 149, browser::H - 1}, 3,
     kNoCommand},
    {"forgetButton", ControlClass::CPSOnOffButton, 44, 990, {browser::W - 36, browser::H - 15, browser::W - 22, browser::H - 1}, 3,
     kNoCommand},
};
inline constexpr std::size_t kBrowserControlCount = sizeof(kBrowserControls) / sizeof(kBrowserControls[0]);

// Halves of the step switch for the pointer-over state; the dividing column
// belongs to the left half.
inline constexpr PanelRect kStepSwitchLeftHalf = {255, browser::H - 13, 267, browser::H - 2};
inline constexpr PanelRect kStepSwitchRightHalf = {267, browser::H - 13, 279, browser::H - 2};

// Where the control that shows a strip sits: its index in kEditorControls,
// kBrowserIndexBase plus its index in kBrowserControls, or -1 for the
// background, the about picture and unknown IDs (each strip serves exactly
// one control).
inline constexpr int kBrowserIndexBase = 100;

constexpr int controlIndexForBitmap(int id) {
  if (id == 128 || id == 129) return -1;
  for (std::size_t i = 0; i < kEditorControlCount; ++i) {
    if (kEditorControls[i].bitmapId == id) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < kBrowserControlCount; ++i) {
    if (kBrowserControls[i].bitmapId == id) return kBrowserIndexBase + static_cast<int>(i);
  }
  return -1;
}

constexpr const ControlLayout* findControlForBitmap(int id) {
  const int index = controlIndexForBitmap(id);
  if (index < 0) return nullptr;
  return index >= kBrowserIndexBase ? &kBrowserControls[index - kBrowserIndexBase] : &kEditorControls[index];
}

namespace layout_checks {
// A strip fills its control: right = left + width, bottom = top + frame height.
// The save-bank button alone is one pixel narrower than its strip.
constexpr bool stripsFitTheirControls() {
  for (const BitmapInfo info : kBitmaps) {
    if (info.height % info.frames != 0) return false;
    if (info.id == 128 || info.id == 129) {
      if (info.width != kPanelWidth || info.height != kPanelHeight) return false;
      continue;
    }
    const int index = controlIndexForBitmap(info.id);
    if (index < 0) return false;
    const ControlLayout control =
        index >= kBrowserIndexBase ? kBrowserControls[index - kBrowserIndexBase] : kEditorControls[index];
    if (control.frames != info.frames) return false;
    const int expectedWidth = info.id == 994 ? info.width - 1 : info.width;
    if (control.rect.width() != expectedWidth || control.rect.height() != info.frameHeight()) return false;
  }
  return true;
}
static_assert(stripsFitTheirControls(), "a strip does not match its control's rectangle");
static_assert(kEditorControlCount == 28 && kBrowserControlCount == 14);
}  // namespace layout_checks

}  // namespace quelta
