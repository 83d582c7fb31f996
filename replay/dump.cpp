// The calls of a capture as text, one a line: "NUMBER frame F Export(args) -> results".
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "reader.h"

namespace replay {

namespace {

// Turns one captured call into a line of text. DumpCall writes the number, frame and export name
// up to the opening bracket, then Arguments appends the arguments, the closing bracket and
// whatever was recorded after it, so each case of the switch has to close the bracket itself. Null
// flags are tested before the values they cover, so that a null pointer prints as null and not as
// the numbers stored in its place. Text grows through Add, which formats into a 512-byte buffer
// and cuts a single piece short after 511 characters.
__attribute__((format(printf, 2, 3))) void Add(std::string &text, const char *format, ...) {
  char piece[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  text += piece;
}

// The two reserved values are tested first, since they would otherwise print as plausible record
// numbers.
std::string Link(std::uint32_t link) {
  if (link == format::kNoLink) return "null";
  if (link == format::kUnknownLink) return "unknown";
  std::string text = "record ";
  text += std::to_string(link);
  return text;
}

// The hash is padded to 16 hex digits, so blobs line up and can be compared as text: 5 bytes with
// hash 0x2a give "5 bytes #000000000000002a".
std::string Blob(const format::BlobRef &ref) {
  char text[64];
  std::snprintf(text, sizeof text, "%u bytes #%016" PRIx64, ref.bytes, ref.hash);
  return text;
}

// %g keeps six significant digits, so two floats that differ only beyond those print alike.
void Floats(std::string &text, const float *values, int count) {
  for (int i = 0; i < count; ++i) Add(text, "%s%g", i == 0 ? "" : " ", static_cast<double>(values[i]));
}

// Fixed reads the call's fixed-size struct; arrays of varying length follow that struct in the
// payload, which is why the vertex and mode loops start at sizeof c.
void Arguments(const Capture &capture, const Call &call, std::string &text) {
  using format::Kind;
  const std::uint16_t flags = call.flags;
  switch (call.kind) {
    case Kind::kClearBuffer: {
      const auto c = Fixed<format::ClearBufferCall>(call);
      Add(text, "%u, %u, ", c.clearColor, c.clearDepth);
      if (flags & format::kColorNull) {
        text += "null";
      } else {
        text += "{";
        Floats(text, c.color, 4);
        text += "}";
      }
      text += ")";
      break;
    }
    case Kind::kClipRect: {
      const auto c = Fixed<format::ClipRectCall>(call);
      Add(text, "%d, %d, %d, %d, %g)", c.minX, c.minY, c.maxX, c.maxY, static_cast<double>(c.nearDistance));
      break;
    }
    case Kind::kDraw2DLine: {
      const auto c = Fixed<format::Draw2DLineCall>(call);
      if (flags & format::kFromNull) text += "null";
      else Add(text, "(%g, %g)", static_cast<double>(c.fromX), static_cast<double>(c.fromY));
      if (flags & format::kToNull) text += ", null";
      else Add(text, ", (%g, %g)", static_cast<double>(c.toX), static_cast<double>(c.toY));
      Add(text, ", 0x%08X)", c.color);
      break;
    }
    case Kind::kDrawMD2: {
      const auto c = Fixed<format::DrawMD2Call>(call);
      // Three outcomes: a null pointer, commands whose bytes are in the capture (size and hash),
      // and a bare "commands" for a pointer whose bytes were not captured. The comma operator
      // joins two appends into the one statement of the branch.
      if (flags & format::kCommandsNull) text += "null";
      else if (flags & format::kCommandsCaptured) text += "commands ", text += Blob(c.commands);
      else text += "commands";
      text += ", ";
      if (flags & format::kFrameNull) {
        text += "null";
      } else if (flags & format::kFrameVerticesNull) {
        text += "frame with null vertices";
      } else {
        // The vertex count is printed even when the vertices themselves were not captured.
        Add(text, "frame of %u vertices", c.vertexCount);
        if (flags & format::kFrameVerticesCaptured) text += " ", text += Blob(c.vertices);
      }
      text += ", ";
      if (flags & format::kPlaceNull) {
        text += "null";
      } else {
        text += "{";
        Floats(text, c.place, 5);
        text += "}";
      }
      text += ")";
      if (!call.replayable) text += " [not replayed: a vertex index outside the frame, or data not captured]";
      break;
    }
    case Kind::kDrawPolygon: {
      const auto c = Fixed<format::DrawPolygonCall>(call);
      if (flags & format::kSurfaceNull) text += "null";
      else Add(text, "rgba %u %u %u %u", c.surface[0], c.surface[1], c.surface[2], c.surface[3]);
      text += ", ";
      if (flags & format::kVerticesNull) {
        text += "null";
      } else if (flags & format::kVerticesCaptured) {
        text += "{";
        // Prints at most eight vertices to keep the line readable; a polygon of 12 shows eight and
        // then " ...}", while the full count still follows after the brace.
        for (std::uint32_t i = 0; i < c.count && i < 8; ++i) {
          format::PolygonVertex v;
          // Copied out because the payload is raw bytes with no promise of alignment for a
          // PolygonVertex. Vertex 2 starts at sizeof c + 2 * sizeof v.
          std::memcpy(&v, call.payload + sizeof c + i * sizeof v, sizeof v);
          Add(text, "%s(%g %g %g / %g %g)", i == 0 ? "" : " ", static_cast<double>(v.x), static_cast<double>(v.y),
              static_cast<double>(v.z), static_cast<double>(v.s), static_cast<double>(v.t));
        }
        text += c.count > 8 ? " ...}" : "}";
      } else {
        text += "vertices not captured";
      }
      Add(text, ", %u, 0x%X)", c.count, c.flags);
      break;
    }
    case Kind::kFinishUpdate: {
      const auto c = Fixed<format::FinishUpdateCall>(call);
      Add(text, "%d) at %.3f s", c.argument, static_cast<double>(c.microseconds) / 1e6);
      break;
    }
    case Kind::kGetModeList: {
      const auto c = Fixed<format::GetModeListCall>(call);
      text += flags & format::kFirstModeNull ? "null" : "&first";
      text += flags & format::kCountNull ? ", null)" : ", &count)";
      // The count handed back and the number of mode records stored are separate fields; the loop
      // below goes by the stored records.
      Add(text, " -> count %d, %u modes", c.count, c.entries);
      for (std::uint32_t i = 0; i < c.entries; ++i) {
        format::ModeRecord mode;
        std::memcpy(&mode, call.payload + sizeof c + i * sizeof mode, sizeof mode);
        // A colon introduces the first mode and commas the later ones, so a list of no modes ends
        // the line after "0 modes".
        Add(text, "%s %s (%dx%d, %d bytes per pixel)", i == 0 ? ":" : ",", mode.name, mode.width, mode.height, mode.bytesPerPixel);
      }
      break;
    }
    case Kind::kGetTextureUsed:
      Add(text, ") -> %d", Fixed<format::GetTextureUsedCall>(call).result);
      break;
    case Kind::kInit: {
      const auto c = Fixed<format::InitCall>(call);
      Add(text, "%d) -> %d", c.argument, c.result);
      break;
    }
    case Kind::kReadRect: {
      const auto c = Fixed<format::ReadRectCall>(call);
      Add(text, "%d, %d, %d, %d, %d, %s)", c.x, c.y, c.width, c.height, c.reserved,
          flags & format::kDestinationNull ? "null" : "pixels");
      // The checksum means something only when the pixels were captured, so it is left out
      // otherwise.
      if (flags & format::kPixelsCaptured) Add(text, " -> pixels #%016" PRIx64, c.checksum);
      break;
    }
    case Kind::kSetBlend:
      Add(text, "0x%X)", Fixed<format::SetBlendCall>(call).flags);
      break;
    case Kind::kSetPalette: {
      const auto c = Fixed<format::SetPaletteCall>(call);
      // Hashes the whole palette array; sizeof gives its full size only while palette is an array
      // member and not a pointer.
      if (flags & format::kPaletteNull) text += "null";
      else Add(text, "palette #%016" PRIx64, format::ContentHash(c.palette, sizeof c.palette));
      if (flags & format::kGammaNull) text += ", null)";
      else Add(text, ", {%u %u %u})", c.gamma[0], c.gamma[1], c.gamma[2]);
      break;
    }
    case Kind::kSetSpecialState: {
      const auto c = Fixed<format::SetSpecialStateCall>(call);
      Add(text, "%u, %d)", c.id, c.value);
      break;
    }
    case Kind::kSetTexture: {
      // Leaves before the struct is read: with a null record there are no fields or results to
      // show.
      if (flags & format::kRecordNull) {
        text += "null)";
        break;
      }
      const auto c = Fixed<format::SetTextureCall>(call);
      Add(text, "record %u: format %d, %ux%u, flags 0x%02X, textureName %u, cacheNext %s, data ", c.record, c.format,
          c.width, c.height, c.flags, c.textureName, Link(c.cacheNext).c_str());
      text += flags & format::kDataNull ? "null" : flags & format::kTexelsCaptured ? Blob(c.texels) : "not read";
      // textureName and cacheNext appear twice in the line, as they were on entry and, here, as
      // the call left them.
      Add(text, ") -> textureName %u, cacheNext %s", c.nameAfter, Link(c.nextAfter).c_str());
      if (!call.replayable) text += " [not replayed: texels too large to capture]";
      break;
    }
    case Kind::kSetTransform: {
      const auto c = Fixed<format::SetTransformCall>(call);
      if (flags & format::kTransformNull) {
        text += "null)";
      } else {
        text += "{";
        Floats(text, c.transform, 5);
        text += "})";
      }
      break;
    }
    case Kind::kSetMode: {
      // Unlike a null texture record, a null mode still has a result worth printing, so the struct
      // is read for that alone.
      if (flags & format::kVideoNull) {
        Add(text, "null) -> %d", Fixed<format::SetModeCall>(call).result);
        break;
      }
      const auto c = Fixed<format::SetModeCall>(call);
      Add(text, "%dx%d %s, %d bytes per pixel, window %u) -> %d, host1 %d, host7 %d", c.words[3], c.words[4],
          c.words[5] != 0 ? "windowed" : "full screen", c.words[11], c.window, c.result, c.host1After, c.host7After);
      break;
    }
    // A kind without a case of its own prints as an empty argument list.
    default:
      text += ")";
      break;
  }
  (void)capture;
}

}  // namespace

std::string DumpCall(const Capture &capture, const Call &call) {
  std::string text;
  Add(text, "%" PRIu64 " frame %u %s(", call.number, call.frame, format::CallName(call.kind));
  Arguments(capture, call, text);
  return text;
}

}  // namespace replay
