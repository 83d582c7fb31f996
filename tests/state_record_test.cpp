// The renderer state record at load and the colour-byte table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "driver/driver.h"

namespace {

using driver::ByteUnitTable;
using driver::gState;

// The decimal that the table holds for byte b, read back as the nearest
// float by the C library: an independent path from the table's own rule.
float ExpectedEntry(int b, bool roundedUp) {
  // Worked example for byte 80: 80 / 255 is 0.31372549, or 313725.49 millionths, which lround
  // takes to 313725. With roundedUp set it becomes 313726, and the text read back is 0.313726.
  const double exact = b / 255.0;
  long millionths = std::lround(exact * 1e6);
  if (roundedUp) ++millionths;
  char text[32];
  // The whole part is split off so that byte 255, at 1000000 millionths, prints as 1.000000. The
  // padding to six digits keeps byte 1, at 3922 millionths, as 0.003922.
  std::snprintf(text, sizeof text, "%ld.%06ld", millionths / 1000000, millionths % 1000000);
  return std::strtof(text, nullptr);
}

TEST(ByteUnitTable, HoldsSixDecimalValuesWithTheEightRoundedUpEntries) {
  const int roundedUp[] = {80, 131, 138, 182, 189, 233, 240, 247};
  for (int b = 0; b < 256; ++b) {
    bool up = false;
    for (int r : roundedUp) up |= (r == b);
    EXPECT_EQ(ByteUnitTable[b], ExpectedEntry(b, up)) << "byte " << b;
    // Rounding to the nearest millionth is off by at most 0.5e-6, but a rounded-up entry such as
    // byte 80 is off by about 0.51e-6, so the bound is a whole millionth. The extra 1e-7 leaves
    // room for storing the decimal as a float.
    EXPECT_LE(std::fabs(ByteUnitTable[b] - b / 255.0), 1.0e-6 + 1e-7) << "byte " << b;
  }
}

// The literals are written out by hand, so a mistake in the arithmetic of ExpectedEntry cannot
// hide one in the table. The eight rounded-up bytes are all here, beside both ends and two
// ordinary entries.
TEST(ByteUnitTable, SampleValues) {
  struct Case {
    int byte;
    const char *decimal;
  } cases[] = {{0, "0.0"},        {1, "0.003922"},   {80, "0.313726"},  {128, "0.501961"},
               {131, "0.513726"}, {138, "0.541177"}, {182, "0.713726"}, {189, "0.741177"},
               {233, "0.913726"}, {240, "0.941177"}, {247, "0.968628"}, {255, "1.0"}};
  for (const Case &c : cases) EXPECT_EQ(ByteUnitTable[c.byte], std::strtof(c.decimal, nullptr)) << "byte " << c.byte;
  EXPECT_EQ(ByteUnitTable[0], 0.0f);
  EXPECT_EQ(ByteUnitTable[255], 1.0f);
  // 0.313725 is the nearest six-digit decimal for byte 80. Floats of this size lie about 3e-8
  // apart, so the two decimals stay distinct and an entry regenerated by plain rounding fails
  // here.
  EXPECT_NE(ByteUnitTable[80], std::strtof("0.313725", nullptr));
}

// These are the values before the driver has done any work, so nothing run earlier in the same
// process may have changed gState.
TEST(RendererState, LoadValues) {
  EXPECT_EQ(gState.logFile, platform::kInvalidFile);
  EXPECT_EQ(gState.nearClip, 0.9f);
  EXPECT_EQ(gState.fieldOfView, 90.0f);
  EXPECT_EQ(gState.nextTextureName, 2);
  EXPECT_EQ(gState.minFilter, 0x2601u);
  EXPECT_EQ(gState.magFilter, 0x2601u);
  EXPECT_EQ(gState.window, platform::WindowHandle{});
  EXPECT_EQ(gState.deviceContext, nullptr);
  EXPECT_EQ(gState.glContext, nullptr);
  EXPECT_EQ(gState.fullscreen, 0);
  EXPECT_EQ(gState.lastPixelFormatKey, 0u);
  EXPECT_EQ(gState.oglflags, 0u);
  EXPECT_EQ(gState.frameCount, 0u);
  EXPECT_EQ(gState.frameStartClock, 0);
  EXPECT_EQ(gState.screenHeight, 0);
  EXPECT_EQ(gState.drawFlags, 0u);
  EXPECT_EQ(gState.boundTexture, 0u);
  EXPECT_EQ(gState.tintActive, 0);
  EXPECT_EQ(gState.tintRed + gState.tintGreen + gState.tintBlue, 0.0f);
  EXPECT_EQ(gState.cacheHead, nullptr);
  EXPECT_EQ(gState.cacheTail, nullptr);
  EXPECT_EQ(gState.textureInternalFormat, 0u);
  EXPECT_EQ(gState.textureBitsPerTexel, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gState.viewport[i], 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(gState.projectionMatrix[i] + gState.modelviewMatrix[i], 0.0);
  const TransformRecord &t = gState.savedTransform;
  EXPECT_EQ(t.x + t.y + t.z + t.angleX + t.angleY, 0.0f);
  int nonzero = 0;
  // One counter gathers the palette, the scratch bytes and the mode list, so a failure tells that
  // something was set but not where.
  for (const PaletteEntry &p : gState.gammaPalette) nonzero += p.red | p.green | p.blue | p.alpha;
  for (unsigned char byte : gState.textureScratch) nonzero += byte;
  for (const ModeEntry &m : gState.modeList) nonzero += (m.next != nullptr) + (m.name != nullptr) + m.width + m.height;
  EXPECT_EQ(nonzero, 0);
  EXPECT_EQ(GetTextureUsed(), 0);
}

}  // namespace
