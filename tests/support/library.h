// Loads the shipped library by file name and resolves its exports by name,
// exactly as a host does (dlopen / LoadLibraryA and the platform's names).
#pragma once

#include <string>

#include "orvane_gl.h"

namespace orvtest {

// Path of the library built by this tree.
std::string LibraryPath();

struct Library {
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

  // Loads the library (in the current directory's context: the log is
  // created there) and resolves all 17 exports; false if any step fails.
  bool Load(const std::string &path = LibraryPath());
  // Unloads it; the log is closed.
  void Unload();
  ~Library() { Unload(); }
  // The last loader error text, for test messages.
  std::string error;
};

}  // namespace orvtest
