#pragma once
// The about screen and the editor's frame. A left click on the logo (CAbout,
// an invisible hot spot) shows the about picture over the whole window as the
// frame's modal view (CSplashScreenMyView); a left click anywhere on it closes
// it. While it is shown the frame sends it every click and wheel event.
//
// Threads: the thread of the editor window.

#include "CControls.h"
#include "CFrame.h"

class CAbout : public CSplashScreen {
 public:
  using CSplashScreen::CSplashScreen;

  // Nothing: the logo is part of the background picture.
  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where, long button = -1) override;
};

class CSplashScreenMyView : public CView {
 public:
  // The owner's splash area, bitmap (with a reference of its own) and
  // transparency.
  CSplashScreenMyView(const CRect& area, CAbout* owner);

  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where, long button = -1) override;

 private:
  CAbout* owner;
};

// Routes the mouse wheel by the pointer's present position, not by the
// position that came with the event.
class MyFrame : public CFrame {
 public:
  using CFrame::CFrame;

  bool onWheel(CDrawContext* context, const CPoint& where, CMouseWheelAxis axis, float distance) override;
  using CFrame::onWheel;
};
