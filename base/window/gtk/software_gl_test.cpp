#include "base/window/gtk/software_gl.h"

#include <gtest/gtest.h>

namespace base::window {
namespace {

TEST(SoftwareGlTest, TellsSoftwareRasterizersFromGraphicsHardware) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (Mesa Intel(R) Xe Graphics)", false},
      {"swrast", true},
      {"kms_swrast", true},
      {"iris", false},
      {"radeonsi", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSoftwareRenderer(c.renderer), c.software) << c.renderer;
  }
}

}  // namespace
}  // namespace base::window
