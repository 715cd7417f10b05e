// Save states: the machine record as a file, with what it takes to refuse a wrong one.
//
// Layout (little-endian): an 8-byte magic "KVLSTATE", then u32 words: format version, layout
// size (sizeof MachineState, so a build with another record layout refuses the file), mapper
// number, CRC-32 of the image's PRG and CHR ROM, profile, live sound-log entries, live board
// record bytes, pattern ROM bytes that follow (0 unless the machine wrote into pattern ROM).
// Then the record up to the sound log, the live log entries, the board storage header and its
// live bytes, the pattern ROM if present, and a CRC-32 of everything before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kSaveStateVersion = 1;

// The running machine's state. Call between two scanlines (the emulation thread stopped or
// from its own thread).
std::vector<uint8_t> SaveMachineState();

// Replaces the running machine's state with a saved one of the same image and profile.
// Everything is checked before the machine is touched; on failure `error` says why in one line
// and the machine is as it was.
bool LoadMachineState(const uint8_t* data, size_t size, std::string& error);

// Set by a successful load and taken by the next emulation-thread start, which then continues
// the saved machine instead of starting a new run (no interrupt-line reset, no start-of-run
// scroll copy).
bool TakeResumeFromLoadedState();
