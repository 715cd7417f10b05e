#include <gtest/gtest.h>

#include "host/input.h"
#include "tests/test_host_fakes.h"

namespace {

using platform::Key;

class HostInput : public ::testing::Test {
 protected:
  HostInput() : host(log) {}
  void SetUp() override {
    platform::SetCurrentPlatform(&host);
    ResetInputState();
  }
  void Hold(std::initializer_list<Key> keys) {
    for (auto& k : host.keys) k.store(false);
    for (Key k : keys) host.keys[static_cast<int>(k)].store(true);
  }
  uint32_t Poll(uint32_t* escape = nullptr) {
    uint32_t pad1 = 0xDEAD, pad2 = 0xBEEF, esc = 0xFF;
    PollInput(&pad1, &pad2, &esc);
    EXPECT_EQ(pad2, 0u);
    if (escape) *escape = esc;
    return pad1;
  }
  EventLog log;
  FakePlatform host;
};

TEST_F(HostInput, KeysLandInTheirBitsTwice) {
  const std::pair<Key, uint32_t> cases[] = {
      {Key::kRight, 0x80}, {Key::kLeft, 0x40}, {Key::kDown, 0x20},
      {Key::kUp, 0x10},    {Key::kS, 0x08},    {Key::kA, 0x04},
      {Key::kY, 0x02},     {Key::kX, 0x01},    {Key::kEscape, 0x00}};
  for (const auto& [key, bit] : cases) {
    Hold({key});
    EXPECT_EQ(Poll(), bit << 8 | bit) << static_cast<int>(key);
  }
  Hold({Key::kRight, Key::kX});
  EXPECT_EQ(Poll(), 0x8181u);
  Hold({});
  EXPECT_EQ(Poll(), 0u);
}

TEST_F(HostInput, EscapeCountsOncePerPress) {
  uint32_t escape = 0;
  Hold({Key::kEscape});
  for (uint32_t expected : {1u, 0u, 0u}) {
    Poll(&escape);
    EXPECT_EQ(escape, expected);
  }
  Hold({});
  Poll(&escape);
  EXPECT_EQ(escape, 0u);
  Hold({Key::kEscape});
  Poll(&escape);
  EXPECT_EQ(escape, 1u);
}

}  // namespace
