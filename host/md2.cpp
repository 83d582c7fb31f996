/*
 * Turns the bytes of an MD2 file into a model with float vertices for each frame and a checked GL
 * command list. ParseMd2 validates the header counts before it uses them for sizes, then decodes
 * the frames and copies the commands, which CheckCommands walks last. Reads go through ByteReader,
 * and the code after each check relies on Error not returning.
 */
#include "md2.h"

#include <cmath>
#include <cstring>

namespace host {

namespace {

// Magic and version, then the 15 fields of Header, 4 bytes each.
constexpr size_t kHeaderSize = 68;
// The format's own limits (the engines that wrote it allowed no more).
constexpr int32_t kMaxVertices = 4096;
constexpr int32_t kMaxFrames = 1024;
constexpr int32_t kMaxCommands = 1 << 20;

// Members stand in file order, so their position is the index that Field takes: offFrames is 12.
struct Header {
  int32_t skinWidth, skinHeight, frameSize, skins, vertices, texCoords, triangles, commands, frames;
  int32_t offSkins, offTexCoords, offTriangles, offFrames, offCommands, offEnd;
};

// Skips the magic and version: index 4, the vertex count, is read at byte 24.
int32_t Field(const ByteReader &file, size_t index, const char *what) { return file.S32(8 + index * 4, what); }

void CheckCount(const ByteReader &file, int32_t value, int32_t limit, const char *what) {
  if (value < 0 || value > limit) {
    file.Error(std::string("bad ") + what + " " + std::to_string(value) + " (0 to " + std::to_string(limit) + ")");
  }
}

// Each command is a count followed by that many triples of s, t and vertex index; the sign of the
// count selects strip or fan, and 0 ends the list. One command of 3 vertices takes 1 + 9 words,
// plus 1 for the end.
void CheckCommands(const ByteReader &file, const std::vector<int32_t> &words, int32_t vertexCount) {
  size_t at = 0;
  for (;;) {
    if (at >= words.size()) file.Error("GL command list has no end (no count of 0)");
    int32_t count = words[at++];
    if (count == 0) return;
    // Has to come before the negation below, as -INT32_MIN does not fit in an int32_t.
    if (count == INT32_MIN) file.Error("bad GL command count");
    size_t entries = static_cast<size_t>(count < 0 ? -count : count);
    // Dividing the remaining words avoids overflow in entries * 3, and guarantees that the loop
    // below stays inside the list.
    if (entries > (words.size() - at) / 3) {
      file.Error("GL command of " + std::to_string(entries) + " vertices runs past the list");
    }
    for (size_t i = 0; i < entries; ++i, at += 3) {
      int32_t index = words[at + 2];
      if (index < 0 || index >= vertexCount) {
        file.Error("GL command vertex index " + std::to_string(index) + " outside 0 to " +
                   std::to_string(vertexCount - 1));
      }
      float s = 0.0f, t = 0.0f;
      // The words hold the bit patterns of floats; memcpy reinterprets them without breaking the
      // aliasing rules.
      std::memcpy(&s, &words[at], sizeof s);
      std::memcpy(&t, &words[at + 1], sizeof t);
      if (!std::isfinite(s) || !std::isfinite(t)) file.Error("GL command texture coordinate is not a number");
    }
  }
}

}  // namespace

Md2Model ParseMd2(const std::vector<uint8_t> &bytes, const std::string &path) {
  ByteReader file(bytes, path, "");
  if (!file.Contains(0, kHeaderSize)) file.Error("too short for an MD2 header (" + std::to_string(bytes.size()) + " bytes)");
  if (file.Name(0, 4, "magic") != "IDP2") file.Error("not an MD2 model (no IDP2 magic)");
  if (file.S32(4, "version") != 8) file.Error("unsupported MD2 version " + std::to_string(file.S32(4, "version")));
  Header h{};
  h.skinWidth = Field(file, 0, "skin width");
  h.skinHeight = Field(file, 1, "skin height");
  h.frameSize = Field(file, 2, "frame size");
  h.skins = Field(file, 3, "skin count");
  h.vertices = Field(file, 4, "vertex count");
  h.texCoords = Field(file, 5, "texture coordinate count");
  h.triangles = Field(file, 6, "triangle count");
  h.commands = Field(file, 7, "GL command count");
  h.frames = Field(file, 8, "frame count");
  h.offFrames = Field(file, 12, "frame offset");
  h.offCommands = Field(file, 13, "GL command offset");
  CheckCount(file, h.vertices, kMaxVertices, "vertex count");
  CheckCount(file, h.frames, kMaxFrames, "frame count");
  CheckCount(file, h.commands, kMaxCommands, "GL command count");
  if (h.vertices == 0 || h.frames == 0 || h.commands == 0) file.Error("model has no vertices, frames or GL commands");
  // A frame has 12 bytes of scale, 12 of translation, a 16-byte name and 4 bytes per vertex, so
  // 100 vertices need 440. A larger size is accepted, as frameSize is the stride between frames.
  if (h.frameSize < 40 + 4 * h.vertices) {
    file.Error("frame size " + std::to_string(h.frameSize) + " too small for " + std::to_string(h.vertices) +
               " vertices");
  }
  // A negative offset would become a huge size_t in the casts below.
  if (h.offFrames < 0 || h.offCommands < 0) file.Error("negative offset in the header");

  Md2Model model;
  model.path = path;
  model.skinWidth = h.skinWidth;
  model.skinHeight = h.skinHeight;
  model.vertexCount = h.vertices;
  ByteReader frames = file.Sub(static_cast<size_t>(h.offFrames),
                               static_cast<size_t>(h.frames) * static_cast<size_t>(h.frameSize), "frames");
  bool first = true;
  for (int32_t f = 0; f < h.frames; ++f) {
    ByteReader frame = frames.Sub(static_cast<size_t>(f) * static_cast<size_t>(h.frameSize),
                                  static_cast<size_t>(h.frameSize), "frame " + std::to_string(f));
    float scale[3], translate[3];
    for (size_t i = 0; i < 3; ++i) {
      scale[i] = frame.F32(i * 4, "scale");
      translate[i] = frame.F32(12 + i * 4, "translation");
      // With both within 1e6, a byte of at most 255 times the scale plus the translation stays
      // finite.
      if (!std::isfinite(scale[i]) || !std::isfinite(translate[i]) || std::fabs(scale[i]) > 1e6f ||
          std::fabs(translate[i]) > 1e6f) {
        frame.Error("scale or translation is not a usable number");
      }
    }
    model.frameNames.push_back(frame.Name(24, 16, "frame name"));
    std::vector<ModelVertex> vertices(static_cast<size_t>(h.vertices));
    for (size_t v = 0; v < vertices.size(); ++v) {
      // Coordinates are packed as bytes: 100 with scale 0.5 and translation -20 gives 30. The
      // fourth byte of each vertex is not read.
      float x = frame.U8(40 + v * 4, "vertex") * scale[0] + translate[0];
      float y = frame.U8(40 + v * 4 + 1, "vertex") * scale[1] + translate[1];
      float z = frame.U8(40 + v * 4 + 2, "vertex") * scale[2] + translate[2];
      // Makes the file's z axis the model's y axis. This is a rotation, not a mirroring, so the
      // winding of triangles is kept: (1, 2, 3) becomes (1, 3, -2).
      vertices[v] = ModelVertex{x, z, -y, {0, 0, 0}};
      // The height range covers all frames, as first is cleared once and not per frame; z is the
      // stored y.
      if (first || z < model.minY) model.minY = z;
      if (first || z > model.maxY) model.maxY = z;
      first = false;
    }
    model.frames.push_back(std::move(vertices));
  }
  ByteReader commands = file.Sub(static_cast<size_t>(h.offCommands), static_cast<size_t>(h.commands) * 4,
                                 "GL command list");
  model.commands.resize(static_cast<size_t>(h.commands));
  for (size_t i = 0; i < model.commands.size(); ++i) model.commands[i] = commands.S32(i * 4, "GL command");
  // Once this passes, the indices up to the end of the list are valid in each frame, since all
  // frames have vertexCount vertices.
  CheckCommands(commands, model.commands, h.vertices);
  return model;
}

Md2Model ReadMd2(const std::string &path) { return ParseMd2(ReadWholeFile(path), path); }

}  // namespace host
