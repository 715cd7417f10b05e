#pragma once

// Puts the sound unit back to program-start state (channels zero, sound not muted, slice
// counter 0) and powers it on, for tests that need a known starting point.
void ResetSoundUnit();
