#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "document/wire_format.h"

namespace korvane {

class CVeldDoc;

// Zeroes the command structures and fills them from the document's parameters; runs
// ComputePingSize first. Called once at construction.
void InitCommand(CVeldDoc& doc);

// Before every chunk-0 command: copies the parameters into the CommandBlock. A change
// of data points or data bits sets m_paramsChanged. The ping geometry is recomputed every
// time, so the ping about to be requested is assembled with its own chunk count.
void UpdateCommandBlock(CVeldDoc& doc);

// Builds the command for `chunkIndex` into `message`: for chunk 0 the CommandHeader and
// a refreshed CommandBlock (1152 bytes), for later chunks the CommandHeader alone (128
// bytes). Returns the bytes to send.
std::span<const uint8_t> BuildCommand(CVeldDoc& doc, int chunkIndex,
                                      std::array<uint8_t, wire::kFullCommandSize>& message);

}  // namespace korvane
