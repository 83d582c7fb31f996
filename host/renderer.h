// The renderer library as the host sees it: loaded by file name at run time,
// its 17 exports resolved by name.
#pragma once

#include <string>

#include "orvane_gl.h"

namespace host {

struct Renderer {
  void *handle = nullptr;
#define ORV_HOST_EXPORT_MEMBER(name, argBytes) name##Proc name = nullptr;
  ORV_EXPORT_LIST(ORV_HOST_EXPORT_MEMBER)
#undef ORV_HOST_EXPORT_MEMBER
};

// Loads the library and resolves every export; on failure returns false and
// says why (the loader's message, or the names that are missing).
bool LoadRenderer(const std::string &path, Renderer &renderer, std::string &error);
void UnloadRenderer(Renderer &renderer);

}  // namespace host
