/*
 * Wraps the platform's loader: Load opens the library and Bind fills one typed pointer for each
 * entry of ORV_EXPORT_LIST, with failures gathered as text in error.
 */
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
// Using &= instead of an early return lets each missing export add its name to error. A false
// result here still leaves the handle open until Unload or the destructor.
#define ORV_TEST_BIND(name, argBytes) ok &= Bind(handle, name, ORV_EXPORT_NAME(name, argBytes), error);
  ORV_EXPORT_LIST(ORV_TEST_BIND)
#undef ORV_TEST_BIND
  return ok;
}

// Nulling the handle makes a second call harmless. The export pointers keep their old addresses
// and must not be called afterwards.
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
