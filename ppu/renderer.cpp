#include "ppu/ppu.h"

uint16_t FrameBuffer[2][kScreenWidth * kScreenHeight];
int frameBufferIndex;
std::atomic<bool> blankOverscan{true};
void RenderScanline() {}
void PredictSprite0Line() { PpuState.sprite0Line = 241; }
