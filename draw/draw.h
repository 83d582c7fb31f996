// Drawing: what the rest of the library may call besides the exports
// (DrawPolygon, Draw2DLine, DrawMD2, ReadRect).
#pragma once

#include <cstdint>

#include "platform/gl.h"

namespace draw {

// The occlusion fade's depth block: kDepthBlock x kDepthBlock samples.
inline constexpr int kDepthBlock = 8;
inline constexpr int kDepthBlockSamples = kDepthBlock * kDepthBlock;

// Reads the depth block whose lower-left sample is window pixel (x, y) into
// `depth`, bottom row first, kDepthBlock samples a row. Samples outside what
// the GL holds for the window now read +infinity, so that they pass any depth
// comparison. Any x and y; whatever pixel-store state the host has set, the
// read is laid out as described and that state is the same afterwards.
void ReadDepthBlock(std::int64_t x, std::int64_t y, GLfloat depth[kDepthBlockSamples]);

// Releases ReadRect's buffer, which is otherwise kept from call to call.
void ReleaseReadBuffer();

}  // namespace draw
