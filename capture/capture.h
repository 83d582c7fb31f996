// Capture: the export boundary, and the recording of a session at it.
//
// The library's 17 exports and its mode-set callback are defined here
// (capture/exports.cpp); each passes the call straight to the folder that
// implements it. While a capture runs (`capture = FILE` in orvane_gl.ini or
// ORVANE_GL_CAPTURE) each call from the host is also written, with the host
// memory it read and what it handed back, to the capture file
// (capture/format.h), through a buffer that a thread of its own compresses
// and writes. Without a capture the boundary costs one predictable branch
// per call and changes nothing else.
#pragma once

#include <cstdint>

#include "orvane_gl.h"

namespace capture {

// True while a capture runs: from a successful Start to Stop, or to a
// failed write. Hidden in the ELF build, so that every export tests it with
// one compare, without looking its address up.
#if defined(_WIN32)
extern bool gRecording;
#else
extern bool gRecording __attribute__((visibility("hidden")));
#endif
inline bool Recording() { return gRecording; }

// The mode-set callback that GetModeList hands out.
std::int32_t ORV_CDECL SetMode(HostVideoRecord *video);

// At load, once the options are read: starts capturing into `path`. Null
// when the capture runs; otherwise the reason it does not, for the log.
const char *Start(const char *path);
// Waits until the writer has written every call recorded so far (as
// Shutdown does).
void Flush();
// At unload: writes what is left, the end of the session, and closes the
// file. `processEnding`: the process is ending and its other threads are
// gone already (Windows), so nothing more is written.
void Stop(bool processEnding);

}  // namespace capture
