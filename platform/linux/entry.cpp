// Load and unload hooks of the shared library. An ELF library cannot refuse
// its own load, so a failed attach leaves it loaded in the refused state.
#include "driver/driver.h"

namespace {
__attribute__((constructor)) void OnLoad() { driver::ProcessAttach(); }
__attribute__((destructor)) void OnUnload() { driver::ProcessDetach(); }
}  // namespace
