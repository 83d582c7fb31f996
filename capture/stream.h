// The capture's byte stream: a buffer taken at the capture's start, which
// the rendering thread fills with records and a worker thread compresses
// into chunks and writes. Only the rendering thread calls these; none of
// them touches the heap. The thread waits only when the buffer is full, at
// Drain and at Close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace capture::stream {

// Creates the file, writes its header and starts the worker. Null on
// success, or why not.
const char *Open(const char *path);
// Appends bytes (any number: a run larger than the buffer goes in pieces
// as the worker makes room). Nothing once a write has failed.
void Put(const void *bytes, std::size_t length);
// The records so far form whole frames: the worker may write them.
void Commit();
// Commits and waits until the worker has written everything.
void Drain();
// Drains, stops the worker and closes the file. `processEnding`: only
// closes it (the worker is gone).
void Close(bool processEnding);
// What made a write fail (kNone while none has).
platform::FileError Failure();

}  // namespace capture::stream
