// What a windowed mode set leaves behind, checked the same way on every
// platform: the GL state it sets up, and its final clear.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <functional>

#include "library.h"
#include "orvane_gl.h"
#include "platform/gl.h"

namespace orvtest {

// The GL state right after a 640x480 windowed mode set.
inline void ExpectInitialGlState() {
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the set left a GL error for the host to find";
  GLint value = 0;
  glGetIntegerv(GL_BLEND_SRC, &value);
  EXPECT_EQ(value, GL_ONE);
  glGetIntegerv(GL_BLEND_DST, &value);
  EXPECT_EQ(value, GL_ZERO);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
  glGetIntegerv(GL_ALPHA_TEST_FUNC, &value);
  EXPECT_EQ(value, GL_NOTEQUAL);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  glGetIntegerv(GL_DEPTH_FUNC, &value);
  EXPECT_EQ(value, GL_LEQUAL);
  GLboolean mask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_EQ(mask, GL_TRUE);
  GLboolean colorMask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
  EXPECT_TRUE(colorMask[0] && colorMask[1] && colorMask[2] && colorMask[3]);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
  EXPECT_EQ(value, GL_REPLACE);
  EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
  GLfloat offset = 0;
  glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &offset);
  EXPECT_EQ(offset, -1.0f);
  glGetFloatv(GL_POLYGON_OFFSET_UNITS, &offset);
  EXPECT_EQ(offset, -1.0f);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  glGetIntegerv(GL_SHADE_MODEL, &value);
  EXPECT_EQ(value, GL_FLAT);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
  EXPECT_EQ(value, 1);
  GLint textureWidth = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &textureWidth);
  EXPECT_EQ(textureWidth, 8);
  glGetIntegerv(GL_MATRIX_MODE, &value);
  EXPECT_EQ(value, GL_MODELVIEW);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[1], 0);
  EXPECT_EQ(viewport[2], 640);
  EXPECT_EQ(viewport[3], 480);
  GLdouble modelview[16] = {};
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(modelview[i], i == 10 ? -1.0 : (i % 5 == 0 ? 1.0 : 0.0)) << "element " << i;
  GLfloat range[2] = {-1, -1};
  glGetFloatv(GL_DEPTH_RANGE, range);
  EXPECT_EQ(range[0], 0.0f);
  EXPECT_EQ(range[1], 1.0f);
  // A fresh context's scissor state: off, the box at the window's origin
  // (its size is the window's when the context was made current).
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  GLint scissor[4] = {-1, -1, 0, 0};
  glGetIntegerv(GL_SCISSOR_BOX, scissor);
  EXPECT_EQ(scissor[0], 0);
  EXPECT_EQ(scissor[1], 0);
  EXPECT_GT(scissor[2], 8);
  EXPECT_GT(scissor[3], 8);
  GLfloat clearDepth = -1, alphaReference = -1;
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
  EXPECT_EQ(clearDepth, 1.0f);
  glGetFloatv(GL_ALPHA_TEST_REF, &alphaReference);
  EXPECT_EQ(alphaReference, 0.0f);
  // gluPerspective(90, 1, 0.9, 6000): cot(45 degrees) = 1 on both axes.
  GLdouble projection[16] = {};
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  EXPECT_NEAR(projection[0], 1.0, 1e-6);
  EXPECT_NEAR(projection[5], 1.0, 1e-6);
  EXPECT_NEAR(projection[10], -(6000.0 + 0.9f) / (6000.0 - 0.9f), 1e-6);
  EXPECT_NEAR(projection[14], 2 * 6000.0 * 0.9 / (0.9 - 6000.0), 1e-5);
  EXPECT_EQ(projection[11], -1.0);
}

// The set ends by clearing colour and depth: what the window's buffers held
// from the earlier mode is gone, and uploads count 32 bits per texel. `set`
// sets a 640x480 windowed mode and returns its result.
inline void ExpectTheSetEndsWithClearedBuffers(Library &library, const std::function<std::int32_t()> &set) {
  ASSERT_EQ(set(), 1);
  glClearColor(1, 0, 0, 1);
  glClearDepth(0.25);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  library.FinishUpdate(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ASSERT_EQ(set(), 1);
  // The lower-left block, where the set measures how the GL reads depths
  // (with depths of its own that its clear must remove), and the middle.
  struct Block {
    int x, y;
  };
  for (const Block at : {Block{0, 0}, Block{316, 236}}) {
    unsigned char pixels[8 * 8 * 4];
    float depths[8 * 8];
    std::fill(std::begin(pixels), std::end(pixels), std::uint8_t{1});
    std::fill(std::begin(depths), std::end(depths), -1.0f);
    glReadPixels(at.x, at.y, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glReadPixels(at.x, at.y, 8, 8, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
    for (int i = 0; i < 8 * 8; ++i) {
      EXPECT_EQ(pixels[4 * i], 0) << "pixel " << at.x + i % 8 << ", " << at.y + i / 8;
      EXPECT_EQ(pixels[4 * i + 3], 0) << "pixel " << at.x + i % 8 << ", " << at.y + i / 8;
      EXPECT_EQ(depths[i], 1.0f) << "pixel " << at.x + i % 8 << ", " << at.y + i / 8;
    }
  }
  EXPECT_EQ(library.GetTextureUsed(), 0);
  const std::uint8_t texels[8 * 8 * 4] = {};
  TextureRecord record{};
  record.format = TEX_RGBA;
  record.data = texels;
  record.width = 8;
  record.height = 8;
  library.SetTexture(&record);
  EXPECT_EQ(library.GetTextureUsed(), 8 * 8 * 4);
  library.ClearMipMapCache();
}

}  // namespace orvtest
