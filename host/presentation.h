// Showing finished frames in the window, and the zoom factor that scales them.
#pragma once

#include <atomic>

// 1, 2 or 3. Written by the window thread, read when a frame is shown.
extern std::atomic<int> zoom;

// Emulation thread, line 240 of a drawn frame: hands FrameBuffer[frameBufferIndex] over.
void PresentFrame();
// Window thread: resizes the window for z and, while idle, redraws the title at that size.
void SetZoom(int z);
