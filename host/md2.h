// MD2 models: the header, the animation frames decoded to float vertices in
// the library's axes (y up), and the GL command list checked end to end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data_file.h"
#include "orvane_gl.h"

namespace host {

struct Md2Model {
  std::string path;
  int skinWidth = 0;
  int skinHeight = 0;
  int vertexCount = 0;
  std::vector<std::string> frameNames;
  // One array of vertexCount vertices per frame. The model's z (up) becomes
  // y and its y becomes -z, so that the model stands upright.
  std::vector<std::vector<ModelVertex>> frames;
  // The GL command list as the library reads it: counts, then (s, t, index)
  // entries, ending with a count of 0. Every index addresses a vertex.
  std::vector<int32_t> commands;
  // Bounds over all frames, in the converted axes.
  float minY = 0.0f, maxY = 0.0f;
};

// Throws DataError naming the file and the fault.
Md2Model ReadMd2(const std::string &path);
Md2Model ParseMd2(const std::vector<uint8_t> &bytes, const std::string &path);

}  // namespace host
