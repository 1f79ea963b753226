#pragma once
// Everything an editor built on the toolkit uses.

#include "AEffGUIEditor.h"
#include "CControls.h"
#include "CFrame.h"
#include "CGraphics.h"
#include "CView.h"
