// A host session for the fuzz targets that need GL: a window of the fuzzer's
// own on the X server named by DISPLAY, the library's state set up as its load
// hook does (in a private temporary directory, for the log), and a windowed
// mode set through the mode list as a host sets it.
#pragma once

#include <cstdint>

#include "orvane_gl.h"

namespace orvfuzz {

// Sets the mode once per process; aborts with a message when it cannot, since
// a fuzzer without a context would only exercise the failure paths.
void StartSession(int width, int height);

// The window size of the session.
int SessionWidth();
int SessionHeight();

// Destroys the session's window under the library, as a host may.
void LoseWindow();
bool WindowLost();
// After LoseWindow: a new window and a mode set on it; nothing otherwise.
void RenewWindow();

}  // namespace orvfuzz
