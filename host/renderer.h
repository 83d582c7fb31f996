// The renderer library as the host sees it: loaded by file name at run time,
// its 17 exports resolved by name.
#pragma once

#include <string>

#include "orvane_gl.h"

namespace host {

struct Renderer {
  void *handle = nullptr;
  ClearBufferProc ClearBuffer = nullptr;
  ClearMipMapCacheProc ClearMipMapCache = nullptr;
  ClipRectProc ClipRect = nullptr;
  Draw2DLineProc Draw2DLine = nullptr;
  DrawMD2Proc DrawMD2 = nullptr;
  DrawPolygonProc DrawPolygon = nullptr;
  FinishUpdateProc FinishUpdate = nullptr;
  GetModeListProc GetModeList = nullptr;
  GetTextureUsedProc GetTextureUsed = nullptr;
  InitProc Init = nullptr;
  ReadRectProc ReadRect = nullptr;
  SetBlendProc SetBlend = nullptr;
  SetPaletteProc SetPalette = nullptr;
  SetSpecialStateProc SetSpecialState = nullptr;
  SetTextureProc SetTexture = nullptr;
  SetTransformProc SetTransform = nullptr;
  ShutdownProc Shutdown = nullptr;
};

// Loads the library and resolves every export; on failure returns false and
// says why (the loader's message, or the names that are missing).
bool LoadRenderer(const std::string &path, Renderer &renderer, std::string &error);
void UnloadRenderer(Renderer &renderer);

}  // namespace host
