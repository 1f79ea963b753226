#pragma once
// The single listener of every control of the editor window, with the file
// commands of the preset browser. ownerWindow is the native handle of the
// editor window (the frame's system window), the owner of the file dialogs.
//
// Threads: the thread of the editor window.

#include "CView.h"

class CPresetSystemListener : public CControlListener {
 public:
  void valueChanged(CDrawContext* context, CControl* control) override = 0;

  virtual void loadBank(void* ownerWindow) = 0;
  virtual void saveBank(void* ownerWindow) = 0;
  virtual void chooseDefaultBank(void* ownerWindow) = 0;
  virtual void loadPreset(void* ownerWindow) = 0;
  virtual void savePreset(void* ownerWindow) = 0;
  virtual void loadMidiSettings(void* ownerWindow) = 0;
  virtual void saveMidiSettings(void* ownerWindow) = 0;
  virtual void clearDefaultBank() = 0;
};
