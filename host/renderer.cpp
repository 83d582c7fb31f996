#include "renderer.h"

#include "platform.h"

namespace host {

namespace {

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
  Bind(h, renderer.ClearBuffer, ORV_EXPORT_NAME(ClearBuffer, 12), missing);
  Bind(h, renderer.ClearMipMapCache, ORV_EXPORT_NAME(ClearMipMapCache, 0), missing);
  Bind(h, renderer.ClipRect, ORV_EXPORT_NAME(ClipRect, 20), missing);
  Bind(h, renderer.Draw2DLine, ORV_EXPORT_NAME(Draw2DLine, 12), missing);
  Bind(h, renderer.DrawMD2, ORV_EXPORT_NAME(DrawMD2, 12), missing);
  Bind(h, renderer.DrawPolygon, ORV_EXPORT_NAME(DrawPolygon, 16), missing);
  Bind(h, renderer.FinishUpdate, ORV_EXPORT_NAME(FinishUpdate, 4), missing);
  Bind(h, renderer.GetModeList, ORV_EXPORT_NAME(GetModeList, 8), missing);
  Bind(h, renderer.GetTextureUsed, ORV_EXPORT_NAME(GetTextureUsed, 0), missing);
  Bind(h, renderer.Init, ORV_EXPORT_NAME(Init, 4), missing);
  Bind(h, renderer.ReadRect, ORV_EXPORT_NAME(ReadRect, 24), missing);
  Bind(h, renderer.SetBlend, ORV_EXPORT_NAME(SetBlend, 4), missing);
  Bind(h, renderer.SetPalette, ORV_EXPORT_NAME(SetPalette, 8), missing);
  Bind(h, renderer.SetSpecialState, ORV_EXPORT_NAME(SetSpecialState, 8), missing);
  Bind(h, renderer.SetTexture, ORV_EXPORT_NAME(SetTexture, 4), missing);
  Bind(h, renderer.SetTransform, ORV_EXPORT_NAME(SetTransform, 4), missing);
  Bind(h, renderer.Shutdown, ORV_EXPORT_NAME(Shutdown, 0), missing);
  if (!missing.empty()) {
    error = path + ": missing exports: " + missing;
    UnloadRenderer(renderer);
    return false;
  }
  return true;
}

void UnloadRenderer(Renderer &renderer) {
  if (renderer.handle != nullptr) LibraryClose(renderer.handle);
  renderer = Renderer{};
}

}  // namespace host
