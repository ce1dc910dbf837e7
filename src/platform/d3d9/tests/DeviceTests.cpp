#include "TestUtil.h"

using namespace d3d9t;

TEST(Device, ClearAndReadBack) {
  TestDevice t(8, 8);
  ASSERT_NE(t.dev, nullptr);
  ASSERT_EQ(t.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
  EXPECT_EQ(t.pixel(3, 5), 0xFF102030u);
}
