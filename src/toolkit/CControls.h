#pragma once
// The toolkit's controls. Strips hold their frames one below the other,
// frame 0 at the top. Defaults of every control: minimum 0, maximum 1,
// default value 0.5 (the horizontal switch 0), wheel step 0.1.
//
// The mouse handling of each control is written as a press (onMouseDown), one
// pass per later pointer event (onMouseMoved) and an end (onMouseUp, or
// onMouseCancel when the drag is cut off); see CView.h.

#include "CView.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Knob modes (AEffGUIEditor::setKnobMode): one for all knobs.
enum { kCircularMode = 0, kRelativCircularMode, kLinearMode };

// Control styles.
enum {
  kHorizontal = 1 << 0,
  kVertical = 1 << 1,
  kShadowText = 1 << 2,
  kNoFrame = 1 << 7,
  kCheckStyle = 1 << 10,
  kNoTextStyle = 1 << 11,
  kNoDrawStyle = 1 << 12,
};

// COnOffButton styles: report before or after the redraw of the click.
enum { kPreListenerUpdate = 0, kPostListenerUpdate = 1 };

class CKnob : public CControl {
 public:
  CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap* handle,
        const CPoint& offset = CPoint());
  ~CKnob() override;

  void draw(CDrawContext* context) override;
  virtual void drawHandle(CDrawContext* context);

  // The mouse: Control-click resets to the default value; otherwise a drag in
  // the knob mode (circular, relative circular or linear).
  CMouseEventResult onMouseDown(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseUp(CDrawContext* context, CPoint& where, long buttons) override;
  void onMouseCancel() override;
  // The wheel step per notch (a tenth with Shift), limited to [min, max],
  // reported between beginEdit and endEdit.
  bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;
  // Up and Right raise the value by the wheel step, Down and Left lower it.
  bool onKeyDown(const toolkit::KeyEvent& key) override;

  // The value for a point relative to the control's top-left corner: the
  // angle around the centre, from startAngle clockwise over rangeAngle.
  virtual float valueFromPoint(CPoint& point) const;
  // The handle's end point for the present value, relative to the control.
  virtual void valueToPoint(CPoint& point) const;

  void setStartAngle(float angle) { startAngle = angle; }
  float getStartAngle() const { return startAngle; }
  void setRangeAngle(float angle) { rangeAngle = angle; }
  float getRangeAngle() const { return rangeAngle; }
  void setZoomFactor(float factor) { zoomFactor = factor; }
  void setInsetValue(CCoord value) { inset = value; }
  void setColorHandle(const CColor& color) { colorHandle = color; }
  void setColorShadowHandle(const CColor& color) { colorShadowHandle = color; }
  void setHandleBitmap(CBitmap* handle);

 protected:
  // Changes the value by delta (wheel or key), with the edit gesture.
  bool stepValue(CDrawContext* context, float delta);

  CBitmap* pHandle = nullptr;
  float startAngle;
  float rangeAngle;
  float zoomFactor = 1.5f;
  CCoord inset = 3;
  CColor colorHandle = kWhiteCColor;
  CColor colorShadowHandle = kGreyCColor;

  // The drag in progress.
  struct Drag {
    int mode = kCircularMode;
    CPoint firstPoint;
    CPoint lastPoint;
    float entryValue = 0.0f;
    float range = 0.0f;
    float coef = 0.0f;
    long modifiers = 0;
    float previousAngleValue = 0.0f;
  } drag;
};

class CAnimKnob : public CKnob {
 public:
  CAnimKnob(const CRect& size, CControlListener* listener, long tag, long subPixmaps, CCoord heightOfOneImage,
            CBitmap* background, const CPoint& offset = CPoint());
  ~CAnimKnob() override;

  // Frame: value × (N − 1) × frame height, truncated, then down to a whole
  // frame.
  void draw(CDrawContext* context) override;
  static int frameFor(float value, long subPixmaps, CCoord heightOfOneImage);

  long getNumSubPixmaps() const { return subPixmaps; }
  CCoord getHeightOfOneImage() const { return heightOfOneImage; }

 protected:
  long subPixmaps;
  CCoord heightOfOneImage;
};

class CHorizontalSwitch : public CControl {
 public:
  CHorizontalSwitch(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                    CCoord heightOfOneImage, long iMaxPositions, CBitmap* background,
                    const CPoint& offset = CPoint());
  ~CHorizontalSwitch() override;

  // Frame ⌊value × (positions − 1) + 0.5⌋.
  void draw(CDrawContext* context) override;
  static int frameFor(float value, long positions);

  // Control+left click resets to the default value; otherwise, while the
  // state stays as it was at the press, each pass sets the position under
  // the pointer and reports when changed.
  CMouseEventResult onMouseDown(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseUp(CDrawContext* context, CPoint& where, long buttons) override;
  // The value for a pointer position (frame coordinates).
  float valueAt(const CPoint& where) const;

  long getNumSubPixmaps() const { return subPixmaps; }
  CCoord getHeightOfOneImage() const { return heightOfOneImage; }
  long getMaxPositions() const { return iMaxPositions; }

 protected:
  // One pass of the tracking: the value under where, reported when changed,
  // then an idle pass.
  void trackPass(CDrawContext* context, const CPoint& where);

  long subPixmaps;
  CCoord heightOfOneImage;
  long iMaxPositions;
  long entryButtons = 0;  // the state at the press
};

// Three positions: -1 (left or top half held), 0 (rest), 1 (right or bottom
// half held); frames 0, 1, 2 of the strip for -1, 0, 1.
class CRockerSwitch : public CControl {
 public:
  CRockerSwitch(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
                CBitmap* background, const CPoint& offset = CPoint(), long style = kHorizontal);
  ~CRockerSwitch() override;

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseUp(CDrawContext* context, CPoint& where, long buttons) override;
  void onMouseCancel() override;
  bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;

  CCoord getHeightOfOneImage() const { return heightOfOneImage; }
  long getStyle() const { return style; }

 protected:
  CCoord heightOfOneImage;
  long style;
  float entryValue = 0.0f;
};

// Frame 1 while the value is not 0. A press sets 1 (0 when it was not 0),
// sliding off restores the value of the press, sliding back sets it again;
// the release reports 0.
class CKickButton : public CControl {
 public:
  CKickButton(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
              CBitmap* background, const CPoint& offset = CPoint());
  ~CKickButton() override;

  void draw(CDrawContext* context) override;
  static int frameFor(float value) { return value != 0.0f ? 1 : 0; }
  CMouseEventResult onMouseDown(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
  CMouseEventResult onMouseUp(CDrawContext* context, CPoint& where, long buttons) override;
  void onMouseCancel() override;

  CCoord getHeightOfOneImage() const { return heightOfOneImage; }

 protected:
  CCoord heightOfOneImage;
  float entryValue = 0.0f;
};

// Frame 0 (upper half) off, frame 1 (lower half) on from the middle of the
// range up; a click toggles between min and max.
class COnOffButton : public CControl {
 public:
  COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
               long style = kPreListenerUpdate);
  ~COnOffButton() override;

  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where, long button = -1) override;

  long getStyle() const { return style; }

 protected:
  long style;
};

// Frame ⌊value × (N − 1) + 0.5⌋; above 1 counts as 1, 0 or less frame 0.
class CMovieBitmap : public CControl {
 public:
  CMovieBitmap(const CRect& size, CControlListener* listener, long tag, long subPixmaps, CCoord heightOfOneImage,
               CBitmap* background, const CPoint& offset = CPoint());
  ~CMovieBitmap() override;

  void draw(CDrawContext* context) override;
  static int frameFor(float value, long subPixmaps);

  long getNumSubPixmaps() const { return subPixmaps; }
  CCoord getHeightOfOneImage() const { return heightOfOneImage; }

 protected:
  long subPixmaps;
  CCoord heightOfOneImage;
};

// A hot spot that shows the background bitmap over the area toDisplay as the
// frame's modal view; a click on that view closes it. Value 1 while shown.
class CSplashScreen : public CControl {
 public:
  CSplashScreen(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                const CRect& toDisplay, const CPoint& offset = CPoint());
  ~CSplashScreen() override;

  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where, long button = -1) override;
  // A shown splash gets value 0 and reports; the modal view this splash
  // opened itself (if it is still the frame's) goes.
  virtual void unSplash();

  void setBitmapTransparency(unsigned char alpha) { bitmapTransparency = alpha; }
  unsigned char getBitmapTransparency() const { return bitmapTransparency; }
  const CRect& getDisplayArea() const { return toDisplay; }

 protected:
  // A click with the buttons and modifiers given: a modifier click goes to
  // the listener first; a left click toggles the value, and turning it on
  // gives the view makeView makes to the frame as its modal view and reports.
  // When no frame takes the view it goes and the value is off again. With
  // ownsView, unSplash takes the view off the frame; otherwise the view
  // closes itself.
  void splashClick(CDrawContext* context, long button, const std::function<CView*()>& makeView, bool ownsView);

  CRect toDisplay;
  CView* modalView = nullptr;
  unsigned char bitmapTransparency = 255;
};

// Text from the value (through the string conversion, or the value with two
// decimals), over the background bitmap drawn from the offset, or over the
// back colour.
class CParamDisplay : public CControl {
 public:
  using StringConvert = void (*)(float value, char* text);
  using StringConvertWithData = void (*)(float value, char* text, void* userData);

  explicit CParamDisplay(const CRect& size, CBitmap* background = nullptr, long style = 0);
  ~CParamDisplay() override;

  void draw(CDrawContext* context) override;

  void setFont(CFont font) { fontID = font; }
  CFont getFont() const { return fontID; }
  void setFontColor(const CColor& color) { fontColor = color; }
  CColor getFontColor() const { return fontColor; }
  void setBackColor(const CColor& color) { backColor = color; }
  CColor getBackColor() const { return backColor; }
  void setFrameColor(const CColor& color) { frameColor = color; }
  CColor getFrameColor() const { return frameColor; }
  void setShadowColor(const CColor& color) { shadowColor = color; }
  void setHoriAlign(CHoriTxtAlign align) { horiTxtAlign = align; }
  CHoriTxtAlign getHoriAlign() const { return horiTxtAlign; }
  virtual void setStyle(long newStyle) { style = newStyle; }
  long getStyle() const { return style; }
  void setTextTransparency(bool state) { bTextTransparencyEnabled = state; }
  bool getTextTransparency() const { return bTextTransparencyEnabled; }
  // The text for a value. The buffer given to a conversion holds 256 bytes.
  void setStringConvert(StringConvert convert);
  void setStringConvert(StringConvertWithData convert, void* userData);

 protected:
  // Background (bitmap from the offset, or the back colour unless the text
  // is transparent), the frame unless kNoFrame, then the text.
  void drawBackgroundAndFrame(CDrawContext* context);
  void drawText(CDrawContext* context, const char* text);

  CHoriTxtAlign horiTxtAlign = kCenterText;
  long style;
  CFont fontID = kNormalFontVerySmall;
  CColor fontColor = kWhiteCColor;
  CColor backColor = kBlackCColor;
  CColor frameColor = kBlackCColor;
  CColor shadowColor = kGreyCColor;
  bool bTextTransparencyEnabled = false;
  StringConvert stringConvert = nullptr;
  StringConvertWithData stringConvertWithData = nullptr;
  void* userData = nullptr;
};

// One line of text, edited in place: a click takes the keyboard focus and
// opens the edit box (back colour); Return or a click elsewhere takes the
// text and reports, Escape gives it up.
class CTextEdit : public CParamDisplay {
 public:
  static constexpr std::size_t kMaxTextBytes = 255;

  CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text = nullptr,
            CBitmap* background = nullptr, long style = 0);
  ~CTextEdit() override;

  // Any thread but the audio thread. Text longer than kMaxTextBytes is cut
  // at a character boundary.
  virtual void setText(const char* text);
  // Copies the text (at most kMaxTextBytes bytes and the terminating zero).
  virtual void getText(char* text) const;
  std::string getTextString() const;

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CDrawContext* context, CPoint& where, long buttons) override;
  bool onKeyDown(const toolkit::KeyEvent& key) override;
  void takeFocus() override;
  void looseFocus() override;

  bool isEditing() const { return editing; }
  const std::string& getEditText() const { return editText; }

 protected:
  void endEditing(bool keep);

  mutable std::mutex textLock;
  std::string text;
  bool editing = false;
  std::string editText;
  std::size_t caret = 0;  // byte offset into editText
};

// A list of entries; the value is the index of the current entry. A click
// opens the entries in a popup window (columns of getNbItemsPerColumn); a
// click on an entry makes it current and reports, a click outside or Escape
// closes the popup.
class COptionMenu : public CParamDisplay {
 public:
  COptionMenu(const CRect& size, CControlListener* listener, long tag, CBitmap* background = nullptr,
              CBitmap* bgWhenClick = nullptr, long style = 0);
  ~COptionMenu() override;

  // index -1 appends; any thread but the audio thread, like the other entry
  // operations.
  bool addEntry(const char* text, long index = -1);
  bool setEntry(long index, const char* text);
  bool removeEntry(long index);
  bool removeAllEntry();
  long getNbEntries() const;
  // Copies entry index (at most 255 bytes and the zero); false when none.
  bool getEntry(long index, char* text) const;
  std::string getEntryText(long index) const;

  bool setCurrent(long index);
  long getCurrent() const;
  void setNbItemsPerColumn(long count) { nbItemsPerColumn = count; }
  long getNbItemsPerColumn() const { return nbItemsPerColumn; }

  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where, long button = -1) override;
  bool onKeyDown(const toolkit::KeyEvent& key) override;
  void onMouseCancel() override;

  bool isPopupOpen() const { return popupWindow != nullptr; }
  toolkit::Window* getPopupWindow() const { return popupWindow.get(); }
  // Closes the popup; its window goes once the event being handled is done.
  void closePopup();
  // The entry under a point of the popup window, or -1.
  long entryAtPopupPoint(int x, int y) const;
  // Picks an entry as a click in the popup would: current, reported, closed
  // (the window goes at the next idle pass).
  void choose(long index);

 protected:
  class Popup;
  friend class Popup;

  long itemsPerColumn() const;
  void paintPopup(cairo_t* cr);
  void repaintPopup();

  mutable std::mutex entriesLock;
  std::vector<std::string> entries;
  long nbItemsPerColumn = -1;  // -1: one column
  CBitmap* bgWhenClick = nullptr;
  std::unique_ptr<Popup> popupClient;
  std::unique_ptr<toolkit::Window> popupWindow;
  int rowHeight = 13;
  int columnWidth = 0;
  long highlighted = -1;
};
