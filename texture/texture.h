// Textures: what the rest of the library may call besides the exports
// (ClearMipMapCache, GetTextureUsed, SetTexture, SetPalette).
#pragma once
