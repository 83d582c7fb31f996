// Drawing: what the rest of the library may call besides the exports
// (DrawPolygon, Draw2DLine, DrawMD2, ReadRect).
#pragma once
