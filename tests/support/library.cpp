#include "library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orvtest {

std::string LibraryPath() { return ORV_TEST_LIBRARY_PATH; }

namespace {
void *Resolve(void *handle, const char *name) {
#if defined(_WIN32)
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
  return dlsym(handle, name);
#endif
}

template <typename Proc>
bool Bind(void *handle, Proc &proc, const char *name, std::string &error) {
  proc = reinterpret_cast<Proc>(Resolve(handle, name));
  if (proc == nullptr) error += std::string("missing export ") + name + "; ";
  return proc != nullptr;
}
}  // namespace

bool Library::Load(const std::string &path) {
  Unload();
  error.clear();
#if defined(_WIN32)
  handle = reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
  if (handle == nullptr) error = "LoadLibraryA failed: " + std::to_string(GetLastError());
#else
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) error = dlerror();
#endif
  if (handle == nullptr) return false;
  bool ok = true;
  ok &= Bind(handle, ClearBuffer, ORV_EXPORT_NAME(ClearBuffer, 12), error);
  ok &= Bind(handle, ClearMipMapCache, ORV_EXPORT_NAME(ClearMipMapCache, 0), error);
  ok &= Bind(handle, ClipRect, ORV_EXPORT_NAME(ClipRect, 20), error);
  ok &= Bind(handle, Draw2DLine, ORV_EXPORT_NAME(Draw2DLine, 12), error);
  ok &= Bind(handle, DrawMD2, ORV_EXPORT_NAME(DrawMD2, 12), error);
  ok &= Bind(handle, DrawPolygon, ORV_EXPORT_NAME(DrawPolygon, 16), error);
  ok &= Bind(handle, FinishUpdate, ORV_EXPORT_NAME(FinishUpdate, 4), error);
  ok &= Bind(handle, GetModeList, ORV_EXPORT_NAME(GetModeList, 8), error);
  ok &= Bind(handle, GetTextureUsed, ORV_EXPORT_NAME(GetTextureUsed, 0), error);
  ok &= Bind(handle, Init, ORV_EXPORT_NAME(Init, 4), error);
  ok &= Bind(handle, ReadRect, ORV_EXPORT_NAME(ReadRect, 24), error);
  ok &= Bind(handle, SetBlend, ORV_EXPORT_NAME(SetBlend, 4), error);
  ok &= Bind(handle, SetPalette, ORV_EXPORT_NAME(SetPalette, 8), error);
  ok &= Bind(handle, SetSpecialState, ORV_EXPORT_NAME(SetSpecialState, 8), error);
  ok &= Bind(handle, SetTexture, ORV_EXPORT_NAME(SetTexture, 4), error);
  ok &= Bind(handle, SetTransform, ORV_EXPORT_NAME(SetTransform, 4), error);
  ok &= Bind(handle, Shutdown, ORV_EXPORT_NAME(Shutdown, 0), error);
  return ok;
}

void Library::Unload() {
  if (handle == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle));
#else
  dlclose(handle);
#endif
  handle = nullptr;
}

}  // namespace orvtest
