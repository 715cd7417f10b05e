// Headless backend: no window, no audio device, no pacing.
#pragma once
