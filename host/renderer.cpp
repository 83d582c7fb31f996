/*
 * Fills the table of library entry points by expanding the export list once per function, and
 * succeeds only when every name resolves.
 */
#include "renderer.h"

#include "platform.h"

namespace host {

namespace {

// Collects failures instead of stopping, so one message lists all the missing names, separated by
// commas.
template <typename Proc>
void Bind(void *handle, Proc &proc, const char *name, std::string &missing) {
  proc = reinterpret_cast<Proc>(LibrarySymbol(handle, name));
  if (proc == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
}

}  // namespace

bool LoadRenderer(const std::string &path, Renderer &renderer, std::string &error) {
  renderer = Renderer{};
  renderer.handle = LibraryOpen(path, error);
  if (renderer.handle == nullptr) return false;
  std::string missing;
  void *h = renderer.handle;
#define ORV_HOST_BIND(name, argBytes) Bind(h, renderer.name, ORV_EXPORT_NAME(name, argBytes), missing);
  ORV_EXPORT_LIST(ORV_HOST_BIND)
#undef ORV_HOST_BIND
  if (!missing.empty()) {
    error = path + ": missing exports: " + missing;
    UnloadRenderer(renderer);
    return false;
  }
  return true;
}

void UnloadRenderer(Renderer &renderer) {
  if (renderer.handle != nullptr) LibraryClose(renderer.handle);
  // Clears the pointers into the closed library, which also makes a second call harmless.
  renderer = Renderer{};
}

}  // namespace host
