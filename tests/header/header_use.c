/* The public header as a host written in C or C++ of any standard includes
 * it: it must compile without a diagnostic under -Wpedantic, with its layout
 * checks where the language has static assertions. Built once per standard;
 * EXPECT_LAYOUT_CHECKED says whether that standard has them. */
#include "orvane_gl.h"

#if ORV_LAYOUT_CHECKED != EXPECT_LAYOUT_CHECKED
#error "the layout checks are not compiled where the language has static assertions, or the reverse"
#endif

#define ORV_DECLARE(name, argBytes) name##Proc name;
struct Renderer {
  ORV_EXPORT_LIST(ORV_DECLARE)
  int loaded;
};

static const char *const exportNames[] = {
#define ORV_NAME(name, argBytes) ORV_EXPORT_NAME(name, argBytes),
    ORV_EXPORT_LIST(ORV_NAME)
#undef ORV_NAME
};

int OrvHeaderUse(struct Renderer *renderer, HostVideoRecord *video, TextureRecord *texture);

int OrvHeaderUse(struct Renderer *renderer, HostVideoRecord *video, TextureRecord *texture) {
  ModeEntry *first = NULL;
  int32_t count = 0;
  renderer->GetModeList(&first, &count);
  texture->format = TEX_PALETTED;
  texture->flags = (uint8_t)(TEX_WRAP_S | TEX_WRAP_T);
  renderer->SetBlend(BLEND_TRANSLUCENT | DRAW_DEPTH_WRITE);
  return first != NULL && first->setMode(video) == 1 && exportNames[0][0] != '\0' && renderer->loaded;
}
