#include "AEffGUIEditor.h"

#include "AudioEffectX.h"
#include "TickCount.h"

#include <atomic>
#include <cstdint>

namespace {
std::atomic<int> knobMode{kCircularMode};
// Set while the window's own tick runs the editor on its thread.
thread_local bool inTick = false;
}

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect) : AEffEditor(effect), lLastTicks(getTickCount()) {}

AEffGUIEditor::~AEffGUIEditor() {
  if (frame != nullptr) {
    CFrame* closing = frame;
    frame = nullptr;
    closing->forget();
  }
}

bool AEffGUIEditor::getRect(ERect** editorRect) {
  *editorRect = &rect;
  return true;
}

bool AEffGUIEditor::open(void* parentWindow) {
  hostIdleSeen = false;
  hostThread = std::this_thread::get_id();
  return AEffEditor::open(parentWindow);
}

void AEffGUIEditor::close() {
  if (frame != nullptr) {
    CFrame* closing = frame;
    frame = nullptr;
    closing->forget();
  }
  AEffEditor::close();
}

void AEffGUIEditor::idle() {
  if (frame == nullptr) return;
  const bool fromTick = inTick;
  // The host's first idle call ends the window's own tick before anything of
  // the editor is read, so that from then on one thread runs the editor.
  if (!fromTick && !hostIdleSeen && frame->hasWindow()) {
    hostIdleSeen = true;
    frame->getWindow()->hostIdleSeen();
  }
  if (!fromTick && !inIdleStuff && !inHostIdle && !frame->inWindowCallback()) {
    // A call of the host's: its events first.
    inHostIdle = true;
    if (frame->hasWindow()) frame->getWindow()->pump();
    inHostIdle = false;
    if (frame == nullptr) return;
  }
  frame->idle();
}

bool AEffGUIEditor::onKeyDown(const toolkit::KeyEvent& key) { return frame != nullptr && frame->onKeyDown(key); }

bool AEffGUIEditor::onKeyUp(const toolkit::KeyEvent&) { return false; }

bool AEffGUIEditor::onWheel(float distance) {
  if (frame == nullptr) return false;
  CPoint where;
  frame->getCurrentMouseLocation(where);
  CDrawContext* context = frame->createDrawContext();
  const bool used = frame->onWheel(context, where, kMouseWheelAxisY, distance);
  context->forget();
  return used;
}

bool AEffGUIEditor::setKnobMode(int mode) {
  knobMode.store(mode, std::memory_order_relaxed);
  return true;
}

int AEffGUIEditor::getKnobMode() { return knobMode.load(std::memory_order_relaxed); }

void AEffGUIEditor::setParameter(VstInt32, float) {}

void AEffGUIEditor::beginEdit(VstInt32 index) {
  if (auto* host = dynamic_cast<AudioEffectX*>(effect)) host->beginEdit(index);
}

void AEffGUIEditor::endEdit(VstInt32 index) {
  if (auto* host = dynamic_cast<AudioEffectX*>(effect)) host->endEdit(index);
}

void AEffGUIEditor::doIdleStuff() {
  if (inIdleStuff) return;
  inIdleStuff = true;
  const std::uint32_t now = getTickCount();
  const auto early = static_cast<std::int32_t>(lLastTicks - now);
  // A due time further ahead than one period means the clock went back: due.
  if (early > 0 && early <= static_cast<std::int32_t>(kIdleRate)) {
    sleepMilliseconds(kIdleWait);
    if (early > static_cast<std::int32_t>(kIdleLead)) {
      inIdleStuff = false;
      return;
    }
  }
  lLastTicks = now + kIdleRate;
  idle();
  if (frame != nullptr && frame->hasWindow() && !frame->isPainting()) frame->getWindow()->paintInvalidated();
  // The host's idle only from the host's own thread.
  if (std::this_thread::get_id() == hostThread)
    if (auto* host = dynamic_cast<AudioEffectX*>(effect)) host->masterIdle();
  inIdleStuff = false;
}

void AEffGUIEditor::tickIdle() {
  inTick = true;
  idle();
  inTick = false;
}
