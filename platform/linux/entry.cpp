// Load and unload hooks of the shared library. An ELF library cannot refuse
// its own load, so a failed attach leaves it loaded in the refused state.
#include "driver/driver.h"
#include "platform/linux/x_connection.h"
#include "platform/linux/x_randr.h"
#include "platform/platform.h"

namespace {
// The restore helper's place is taken now: a library loaded by a relative
// path is found from the directory that was current at its load.
__attribute__((constructor)) void OnLoad() {
  platform::x11::NoteHelperDirectory();
  driver::ProcessAttach();
}
// An XRandR switch outlives the process, unlike a temporary switch on
// Windows: a host that unloads the library without Shutdown still gets its
// desktop mode back.
__attribute__((destructor)) void OnUnload() {
  platform::x11::RestoreAtProcessEnd();
  driver::ProcessDetach();
}
}  // namespace
