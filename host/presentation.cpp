#include "host/presentation.h"

#include "host/commands.h"
#include "host/platform.h"
#include "host/window.h"
#include "ppu/ppu.h"

std::atomic<int> zoom{1};

void PresentFrame() {
  platform::CurrentPlatform().PresentImage(FrameBuffer[frameBufferIndex]);
}

void SetZoom(int z) {
  zoom.store(z);
  if (platform::Desktop* desktop = platform::CurrentDesktop()) desktop->ResizeForZoom(z);
  if (!EmulationThreadRunning()) ShowTitleImage();
}
