// The DLL's entry function. Windows lets it refuse the load: when the log
// cannot be created, LoadLibrary fails in the host.
#include <windows.h>

#include "driver/driver.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return driver::ProcessAttach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      // A process that ends has ended its other threads already.
      driver::ProcessDetach(reserved != nullptr);
      return TRUE;
    default:
      return TRUE;
  }
}
