/*
 * Draws and runs three controls: a read-only value display, a text field built on it, and a menu
 * that opens its entries in a popup window. The text field edits a private copy, which replaces
 * the stored text only when the edit ends with keeping. The menu's control value is the index of
 * its current entry, and a pick sets that value, reports it and then closes the popup. Stored text
 * and menu entries are each guarded by a mutex, while the edit copy, caret and popup state have
 * none and belong to the window's thread.
 */
#include "CControls.h"

#include "CFrame.h"
#include "Text.h"

#include <cstdio>
#include <cstring>

namespace {

void setSource(cairo_t* cr, const CColor& color) {
  cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
}

// The caller's buffer must hold kMaxTextBytes + 1 bytes, since the terminator is copied too.
// Longer text is cut by bytes.
void copyOut(const std::string& text, char* out) {
  const std::string cut = text.substr(0, CTextEdit::kMaxTextBytes);
  std::memcpy(out, cut.c_str(), cut.size() + 1);
}

// Byte offset of the character before or after at in UTF-8 text.
std::size_t previousCharacter(const std::string& text, std::size_t at) {
  if (at == 0) return 0;
  // Bytes of the form 10xxxxxx continue a character, so they are stepped over. In "aé" (61 C3 A9),
  // 3 becomes 2, which is a continuation byte, and then 1, the start of é.
  --at;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

std::size_t nextCharacter(const std::string& text, std::size_t at) {
  if (at >= text.size()) return text.size();
  // The mirror of the step back: in "aé", 1 goes past C3 and A9 to 3, the end of the text.
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

}  // namespace

// --- CParamDisplay -------------------------------------------------------

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, long style)
    : CControl(size, nullptr, 0, background), style(style) {}

CParamDisplay::~CParamDisplay() = default;

void CParamDisplay::setStringConvert(StringConvert convert) {
  stringConvert = convert;
  // Each setter clears the other kind of converter, so at most one is set and the last call wins.
  stringConvertWithData = nullptr;
  setDirty(true);
}

void CParamDisplay::setStringConvert(StringConvertWithData convert, void* data) {
  stringConvertWithData = convert;
  userData = data;
  stringConvert = nullptr;
  setDirty(true);
}

void CParamDisplay::draw(CDrawContext* context) {
  // Read once, so that the text drawn and the value passed to setDrawn are the same one.
  const float shown = getValue();
  // A converter is not told the buffer's size: it has 256 bytes, terminator included. The buffer
  // starts zeroed, so a converter that writes nothing gives an empty text.
  char text[256] = {};
  if (stringConvertWithData != nullptr)
    stringConvertWithData(shown, text, userData);
  else if (stringConvert != nullptr)
    stringConvert(shown, text);
  else
    std::snprintf(text, sizeof text, "%2.2f", static_cast<double>(shown));
  text[sizeof text - 1] = '\0';
  drawBackgroundAndFrame(context);
  if (!(style & kNoTextStyle)) drawText(context, text);
  setDrawn(shown);
}

// Without a bitmap the area is filled with backColor, unless text transparency is on; then
// whatever lies behind stays visible.
void CParamDisplay::drawBackgroundAndFrame(CDrawContext* context) {
  if (pBackground != nullptr) {
    if (bTransparencyEnabled)
      pBackground->drawTransparent(context, size, offset);
    else
      pBackground->draw(context, size, offset);
  } else if (!bTextTransparencyEnabled) {
    context->setFillColor(backColor);
    context->fillRect(size);
  }
  if (!(style & kNoFrame)) {
    context->setFrameColor(frameColor);
    context->drawRect(size);
  }
}

void CParamDisplay::drawText(CDrawContext* context, const char* text) {
  CRect area = size;
  area.inset(1, 0);
  context->setFont(fontID);
  // The shadow goes first, one pixel right and down, so that the text covers it. It moves a copy
  // of area, which the text itself still needs in place.
  if (style & kShadowText) {
    context->setFontColor(shadowColor);
    context->drawString(text, CRect(area).offset(1, 1), false, horiTxtAlign);
  }
  context->setFontColor(fontColor);
  context->drawString(text, area, false, horiTxtAlign);
}

// --- CTextEdit -----------------------------------------------------------

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* initial,
                     CBitmap* background, long style)
    : CParamDisplay(size, background, style) {
  // Set here because the CParamDisplay constructor takes neither and hands the control a null
  // listener and tag 0.
  this->listener = listener;
  this->tag = tag;
  setText(initial);
}

CTextEdit::~CTextEdit() = default;

// Null gives an empty text. An edit in progress is not touched: it works on editText, and if it is
// kept it overwrites what was set here.
void CTextEdit::setText(const char* newText) {
  std::string cut;
  if (newText != nullptr) {
    // Reads at most 4096 bytes, even when no terminator comes sooner.
    const std::size_t length = strnlen(newText, 4096);
    const std::string_view bytes(newText, length);
    // Text that is not UTF-8 (8-bit names) is kept as it is, cut by bytes.
    cut = toolkit::isValidUtf8(bytes) ? toolkit::truncateUtf8(bytes, kMaxTextBytes)
                                      : std::string(bytes.substr(0, kMaxTextBytes));
  }
  {
    std::lock_guard lock(textLock);
    // The same text again causes no redraw. The lock covers only the comparison and the swap, and
    // is released before setDirty.
    if (cut == text) return;
    text = std::move(cut);
  }
  setDirty(true);
}

void CTextEdit::getText(char* out) const {
  if (out == nullptr) return;
  std::lock_guard lock(textLock);
  copyOut(text, out);
}

std::string CTextEdit::getTextString() const {
  std::lock_guard lock(textLock);
  return text;
}

void CTextEdit::draw(CDrawContext* context) {
  if (!editing) {
    // A copy taken under the lock, so the text can be replaced while this one is drawn.
    const std::string shown = getTextString();
    drawBackgroundAndFrame(context);
    if (!(style & kNoTextStyle)) drawText(context, shown.c_str());
    setDirty(false);
    return;
  }
  // While editing, the background bitmap and the chosen alignment are ignored. The text must start
  // at area.left, because the caret is placed by measuring from there.
  context->setFillColor(backColor);
  context->fillRect(size);
  context->setFrameColor(frameColor);
  context->drawRect(size);
  CRect area = size;
  area.inset(2, 0);
  context->setFont(fontID);
  context->setFontColor(fontColor);
  context->drawString(editText.c_str(), area, false, kLeftText);
  if (cairo_t* cr = context->getCairo()) {
    // The width of the text before the caret gives its position, measured in the font set above.
    // The bar stays one pixel clear of the top and bottom edges, inside the frame line.
    const int caretX = area.left + context->getStringWidth(editText.substr(0, caret).c_str());
    setSource(cr, fontColor);
    cairo_rectangle(cr, caretX, size.top + 1, 1, size.height() - 2);
    cairo_fill(cr);
  }
  setDirty(false);
}

CMouseEventResult CTextEdit::onMouseDown(CDrawContext*, CPoint&, long buttons) {
  if (!bMouseEnabled || !(buttons & kLButton)) return kMouseEventNotHandled;
  // Editing is not started here directly; the focus is requested from the frame. A click during an
  // edit is taken but leaves the caret where it is.
  if (!editing && pParentFrame != nullptr) pParentFrame->setFocusView(this);
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CTextEdit::takeFocus() {
  // A second call must not reload editText, or the typing so far would be lost.
  if (editing) return;
  editing = true;
  editText = toolkit::toDisplayText(getTextString());
  caret = editText.size();
  setDirty(true);
}

// Losing the focus keeps the typed text, just as Return does.
void CTextEdit::looseFocus() { endEditing(true); }

void CTextEdit::endEditing(bool keep) {
  if (!editing) return;
  // Cleared before the focus is given up: should that lead back here through looseFocus, the
  // nested call returns at once and the text is reported only once.
  editing = false;
  // If the focus has already gone to another view, it is left there.
  if (pParentFrame != nullptr && pParentFrame->getFocusView() == this) pParentFrame->setFocusView(nullptr);
  if (keep) {
    setText(editText.c_str());
    // The context has no cairo target and serves only the report; it comes with one reference,
    // dropped below. Without a frame the report gets null.
    CDrawContext* context = pParentFrame != nullptr ? pParentFrame->createDrawContext() : nullptr;
    report(context);
    if (context != nullptr) context->forget();
  }
  editText.clear();
  caret = 0;
  setDirty(true);
}

// Between keys the caret stays on a character boundary from 0 to editText.size(). While editing,
// every key is consumed, even one that changes nothing.
bool CTextEdit::onKeyDown(const toolkit::KeyEvent& key) {
  if (!editing) return false;
  switch (key.key) {
    case toolkit::Key::Character: {
      if (!toolkit::isValidUtf8(key.text)) break;
      std::string typed;
      for (const char c : key.text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) typed += c;
      // Input that does not fit is dropped whole, so no character is split: with one byte left, a
      // two-byte é is not inserted.
      if (editText.size() + typed.size() > kMaxTextBytes) break;
      editText.insert(caret, typed);
      caret += typed.size();
      break;
    }
    case toolkit::Key::Backspace: {
      // At the start of the text from equals caret and nothing is erased. In "aé" with the caret
      // at 3, from is 1 and both bytes of é go.
      const std::size_t from = previousCharacter(editText, caret);
      editText.erase(from, caret - from);
      caret = from;
      break;
    }
    case toolkit::Key::Delete:
      editText.erase(caret, nextCharacter(editText, caret) - caret);
      break;
    case toolkit::Key::Left:
      caret = previousCharacter(editText, caret);
      break;
    case toolkit::Key::Right:
      caret = nextCharacter(editText, caret);
      break;
    case toolkit::Key::Home:
      caret = 0;
      break;
    case toolkit::Key::End:
      caret = editText.size();
      break;
    case toolkit::Key::Return:
    case toolkit::Key::Tab:
      endEditing(true);
      return true;
    case toolkit::Key::Escape:
      // The stored text stays as it was and nothing is reported.
      endEditing(false);
      return true;
    default:
      break;
  }
  setDirty(true);
  // Shows the keystroke at once instead of at the next idle pass.
  if (pParentFrame != nullptr) pParentFrame->redrawRect(size);
  return true;
}

// --- COptionMenu ---------------------------------------------------------

// The popup window's side: draws the entries and takes the pick.
class COptionMenu::Popup : public toolkit::WindowClient {
 public:
  explicit Popup(COptionMenu* menu) : menu(menu) {}
  // The menu has closed the popup: later events find nobody.
  void detach() { menu = nullptr; }

  void paint(cairo_t* cr, const toolkit::PixelRect&) override {
    if (menu != nullptr) menu->paintPopup(cr);
  }
  void mouseDown(const toolkit::InputState& state, int button) override {
    // Either branch below ends in a call that can close the popup and null menu, so nothing may
    // use menu after it.
    if (menu == nullptr || button != 1) return;
    const long index = menu->entryAtPopupPoint(state.x, state.y);
    if (index >= 0)
      menu->choose(index);
    else
      menu->closePopup();
  }
  void mouseUp(const toolkit::InputState&, int) override {}
  void mouseMoved(const toolkit::InputState& state) override {
    if (menu == nullptr) return;
    const long index = menu->entryAtPopupPoint(state.x, state.y);
    // Repaints only when the pointer reaches another entry. Off the entries the index is -1, which
    // removes the highlight.
    if (index != menu->highlighted) {
      menu->highlighted = index;
      menu->repaintPopup();
    }
  }
  void wheel(const toolkit::InputState&, float, float) override {}
  void keyDown(const toolkit::KeyEvent& key) override {
    if (menu != nullptr) menu->onKeyDown(key);
  }
  void focusChanged(bool) override {}
  void windowLost() override {
    if (menu != nullptr) menu->closePopup();
  }
  void tick() override {}

 private:
  COptionMenu* menu;
};

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                         CBitmap* whenClicked, long style)
    : CParamDisplay(size, background, style), bgWhenClick(whenClicked) {
  this->listener = listener;
  this->tag = tag;
  // Balanced by the forget in the destructor.
  if (bgWhenClick != nullptr) bgWhenClick->remember();
}

COptionMenu::~COptionMenu() {
  // The popup's client points back to this menu and must be detached before the menu is gone.
  closePopup();
  if (bgWhenClick != nullptr) bgWhenClick->forget();
}

bool COptionMenu::addEntry(const char* entry, long index) {
  std::lock_guard lock(entriesLock);
  std::string text = entry != nullptr ? std::string(entry, strnlen(entry, 255)) : std::string();
  // An index outside the list, such as -1, appends. With three entries, 1 inserts before the
  // second and 3 appends. The control's value is not adjusted, so after an insertion before the
  // current entry it names a different one.
  if (index < 0 || static_cast<std::size_t>(index) >= entries.size())
    entries.push_back(std::move(text));
  else
    entries.insert(entries.begin() + index, std::move(text));
  return true;
}

bool COptionMenu::setEntry(long index, const char* entry) {
  std::lock_guard lock(entriesLock);
  if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return false;
  entries[static_cast<std::size_t>(index)] = entry != nullptr ? std::string(entry, strnlen(entry, 255)) : "";
  return true;
}

bool COptionMenu::removeEntry(long index) {
  std::lock_guard lock(entriesLock);
  if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return false;
  entries.erase(entries.begin() + index);
  return true;
}

bool COptionMenu::removeAllEntry() {
  std::lock_guard lock(entriesLock);
  entries.clear();
  return true;
}

long COptionMenu::getNbEntries() const {
  std::lock_guard lock(entriesLock);
  return static_cast<long>(entries.size());
}

bool COptionMenu::getEntry(long index, char* text) const {
  if (text == nullptr) return false;
  std::lock_guard lock(entriesLock);
  if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) {
    // A bad index still leaves a valid, empty string in the caller's buffer.
    text[0] = '\0';
    return false;
  }
  copyOut(entries[static_cast<std::size_t>(index)], text);
  return true;
}

std::string COptionMenu::getEntryText(long index) const {
  std::lock_guard lock(entriesLock);
  if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return {};
  return entries[static_cast<std::size_t>(index)];
}

bool COptionMenu::setCurrent(long index) {
  if (index < 0 || index >= getNbEntries()) return false;
  setValue(static_cast<float>(index));
  return true;
}

long COptionMenu::getCurrent() const {
  const float current = getValue();
  // Written as a negation so that NaN gives 0 as well as negative values.
  if (!(current >= 0.0f)) return 0;
  // Rounds to the nearest entry: 1.6 gives 2 and 2.4 gives 2. The result may lie past the end of
  // the list; getEntryText then returns an empty text.
  return static_cast<long>(current + 0.5f);
}

void COptionMenu::draw(CDrawContext* context) {
  if (!(style & kNoDrawStyle)) {
    const std::string shown = getEntryText(getCurrent());
    drawBackgroundAndFrame(context);
    if (!(style & kNoTextStyle)) drawText(context, shown.c_str());
  }
  // Cleared even when nothing is drawn, or the frame would find the view dirty on every idle pass.
  setDirty(false);
}

long COptionMenu::itemsPerColumn() const {
  const long count = getNbEntries();
  // Never below 1, because callers divide by it. Without a set limit all entries share one column.
  return nbItemsPerColumn > 0 ? nbItemsPerColumn : (count > 0 ? count : 1);
}

void COptionMenu::mouse(CDrawContext* context, CPoint&, long button) {
  if (!bMouseEnabled) return;
  // -1 asks for the live button state.
  if (button == -1) button = context->getMouseButtons();
  if (!(button & kLButton)) return;
  if (isPopupOpen()) {
    closePopup();
    return;
  }
  if (pParentFrame == nullptr || !pParentFrame->hasWindow()) return;
  const long count = getNbEntries();
  if (count == 0) return;
  const long perColumn = itemsPerColumn();
  // Rounded up: 10 entries at 4 per column need (10 + 3) / 4 = 3 columns.
  const long columns = (count + perColumn - 1) / perColumn;
  int widest = 0;
  for (long index = 0; index < count; ++index) {
    const int width = context->getStringWidth(getEntryText(index).c_str());
    if (width > widest) widest = width;
  }
  // paintPopup keeps 16 pixels at the left for the check mark and 2 at the right, so 24 leaves 6
  // to spare. The 2 added to width and height below is the one-pixel border on both sides.
  columnWidth = widest + 24;
  const int rows = static_cast<int>(count < perColumn ? count : perColumn);
  const int width = static_cast<int>(columns) * columnWidth + 2;
  const int height = rows * rowHeight + 2;
  popupClient = std::make_unique<Popup>(this);
  // The window gets a plain pointer to the client, so the client must exist first and outlive it.
  popupWindow = pParentFrame->getWindow()->createPopup(size.left, size.bottom, width, height, popupClient.get());
  if (popupWindow == nullptr) {
    popupClient.reset();
    return;
  }
  highlighted = getCurrent();
  // From here the frame sends keys to this menu and closes the popup on a click into the frame.
  pParentFrame->setPopupOwner(this);
  popupWindow->invalidate({0, 0, width, height});
  popupWindow->paintInvalidated();
}

// Maps a popup point to an entry, or -1 for the border and empty cells. With columnWidth 84,
// rowHeight 16 and 4 per column, (90, 20) gives column 89 / 84 = 1, row 19 / 16 = 1 and index 5.
long COptionMenu::entryAtPopupPoint(int x, int y) const {
  if (columnWidth <= 0 || x < 1 || y < 1) return -1;
  if (popupWindow != nullptr && (x >= popupWindow->width() - 1 || y >= popupWindow->height() - 1)) return -1;
  const long perColumn = itemsPerColumn();
  const long column = (x - 1) / columnWidth;
  const long row = (y - 1) / rowHeight;
  if (row >= perColumn) return -1;
  const long index = column * perColumn + row;
  return index < getNbEntries() ? index : -1;
}

void COptionMenu::paintPopup(cairo_t* cr) {
  if (popupWindow == nullptr) return;
  const int width = popupWindow->width();
  const int height = popupWindow->height();
  setSource(cr, CColor{236, 236, 232, 255});
  cairo_paint(cr);
  setSource(cr, CColor{76, 76, 72, 255});
  cairo_set_line_width(cr, 1.0);
  // Half-pixel corners centre the one-pixel line on the outermost pixels; whole numbers would
  // smear it over two.
  cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
  cairo_stroke(cr);
  // Lives on the stack, so it must never be given its last forget.
  CDrawContext context(pParentFrame, cr);
  context.setFont(fontID);
  const long perColumn = itemsPerColumn();
  const long count = getNbEntries();
  const long current = getCurrent();
  for (long index = 0; index < count; ++index) {
    // The inverse of entryAtPopupPoint; the two must use the same border, column width and row
    // height.
    const int left = 1 + static_cast<int>(index / perColumn) * columnWidth;
    const int top = 1 + static_cast<int>(index % perColumn) * rowHeight;
    const CRect row(left, top, left + columnWidth, top + rowHeight);
    if (index == highlighted) {
      context.setFillColor(CColor{76, 76, 72, 255});
      context.fillRect(row);
    }
    const CColor ink = index == highlighted ? CColor{236, 236, 232, 255} : CColor{30, 30, 28, 255};
    context.setFontColor(ink);
    if ((style & kCheckStyle) && index == current) {
      context.setFillColor(ink);
      context.fillRect(CRect(left + 6, top + rowHeight / 2 - 2, left + 11, top + rowHeight / 2 + 3));
    }
    const std::string text = getEntryText(index);
    context.drawString(text.c_str(), CRect(left + 16, top, left + columnWidth - 2, top + rowHeight), false,
                       kLeftText);
  }
}

void COptionMenu::choose(long index) {
  // An index that is no longer in the list changes nothing and leaves the popup open.
  if (!setCurrent(index)) return;
  CDrawContext* context = pParentFrame != nullptr ? pParentFrame->createDrawContext() : nullptr;
  report(context);
  if (context != nullptr) context->forget();
  closePopup();
}

bool COptionMenu::onKeyDown(const toolkit::KeyEvent& key) {
  // With the popup closed the key is refused; with it open every key is consumed. Up and Down stop
  // at the ends, and from no highlight (-1) Down goes to the first entry.
  if (!isPopupOpen()) return false;
  const long count = getNbEntries();
  switch (key.key) {
    case toolkit::Key::Escape:
      closePopup();
      return true;
    case toolkit::Key::Return:
      if (highlighted >= 0 && highlighted < count)
        choose(highlighted);
      else
        closePopup();
      return true;
    case toolkit::Key::Up:
      if (highlighted > 0) --highlighted;
      break;
    case toolkit::Key::Down:
      if (highlighted < count - 1) ++highlighted;
      break;
    default:
      return true;
  }
  repaintPopup();
  return true;
}

void COptionMenu::repaintPopup() {
  if (popupWindow == nullptr) return;
  popupWindow->invalidate({0, 0, popupWindow->width(), popupWindow->height()});
  popupWindow->paintInvalidated();
}

void COptionMenu::onMouseCancel() { closePopup(); }

void COptionMenu::closePopup() {
  if (popupWindow == nullptr && popupClient == nullptr) return;
  if (pParentFrame != nullptr && pParentFrame->getPopupOwner() == this) pParentFrame->setPopupOwner(nullptr);
  // The popup may be closing from inside one of its own callbacks: the window
  // goes once that has returned.
  std::shared_ptr<toolkit::Window> window(std::move(popupWindow));
  // Shared pointers, because std::function needs a copyable callable. The members are now null, so
  // a nested closePopup returns at its first check.
  std::shared_ptr<Popup> client(std::move(popupClient));
  // Events that arrive before the deferred release find no menu.
  if (client != nullptr) client->detach();
  highlighted = -1;
  if (pParentFrame != nullptr && !pParentFrame->isDestroyed()) {
    pParentFrame->runLater([window, client]() mutable {
      // The window goes first, since it was given a plain pointer to the client.
      window.reset();
      client.reset();
    });
  }
}
