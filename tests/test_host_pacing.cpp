#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/scheduler.h"
#include "host/commands.h"
#include "host/pacing.h"
#include "tests/support/wait.h"
#include "tests/test_host_fakes.h"

namespace {

class HostPacing : public ::testing::Test {
 protected:
  HostPacing() : timer(log) {}
  void SetUp() override {
    platform::SetCurrentTimer(&timer);
    autoFrameSkip.store(true);
    FrameSkipAmount.store(0);
    emulationThreadActive.store(true);  // ticks count only while a game runs
  }
  void TearDown() override {
    PacingStop();
    emulationThreadActive.store(false);
    platform::SetCurrentTimer(nullptr);
  }
  // Runs the scanlines up to one meeting with the timer; `late` delivers the tick first.
  void Meet(bool late) {
    const uint32_t lines = PacingLineThreshold();
    for (uint32_t i = 1; i < lines; ++i) PacingStep();
    if (late) timer.Tick();
    PacingStep();
  }

  EventLog log;
  FakeTimer timer;
};

TEST_F(HostPacing, StrideAndPeriodFollowTheMinimumPeriod) {
  timer.minimumPeriod = 3;
  PacingStart();
  EXPECT_EQ(PacingLineThreshold(), 789u * 3);
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"begin period 3", "timer start 150"}));
  PacingStop();
  PacingStop();  // a second stop has no timer left to stop
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"begin period 3", "timer start 150",
                                                    "timer stop 7", "end period 3"}));
}

TEST_F(HostPacing, LateMeetingsRaiseTheSkipWithoutWaiting) {
  PacingStart();
  for (uint16_t expected = 1; expected <= 4; ++expected) {
    Meet(true);
    EXPECT_EQ(FrameSkipAmount.load(), expected);
    EXPECT_TRUE(PacingTickPending());  // the next period starts
  }
  EXPECT_EQ(timer.yields.load(), 0);
}

TEST_F(HostPacing, EarlyMeetingsWaitAndLowerTheSkipOnlyAboveTwo) {
  PacingStart();
  timer.tickOnYield = true;
  FrameSkipAmount.store(5);
  for (uint16_t expected : {4, 3, 2, 2, 2}) {
    const int yieldsBefore = timer.yields.load();
    Meet(false);
    EXPECT_EQ(FrameSkipAmount.load(), expected);
    EXPECT_EQ(timer.yields.load(), yieldsBefore + 1);  // waited until the tick came
  }
  FrameSkipAmount.store(1);
  Meet(false);
  EXPECT_EQ(FrameSkipAmount.load(), 1);
}

TEST_F(HostPacing, NoMeetingBeforeTheStrideIsDone) {
  PacingStart();
  timer.Tick();
  for (int i = 1; i < 789; ++i) PacingStep();
  EXPECT_EQ(FrameSkipAmount.load(), 0);
  EXPECT_FALSE(PacingTickPending());
  PacingStep();
  EXPECT_EQ(FrameSkipAmount.load(), 1);
}

TEST_F(HostPacing, WithoutAutomaticSkipNothingWaitsOrChanges) {
  PacingStart();
  autoFrameSkip.store(false);
  FrameSkipAmount.store(4);
  Meet(false);
  Meet(true);
  EXPECT_EQ(FrameSkipAmount.load(), 4);
  EXPECT_EQ(timer.yields.load(), 0);
}

TEST_F(HostPacing, TicksDoNothingWhileIdle) {
  PacingStart();
  emulationThreadActive.store(false);
  timer.Tick();
  EXPECT_TRUE(PacingTickPending());
  emulationThreadActive.store(true);
  timer.Tick();
  EXPECT_FALSE(PacingTickPending());
}

std::atomic<int> standardTicks{0};
void CountTick() {
  ++standardTicks;
}

// Only what a loaded machine still guarantees: ticks keep coming, none comes before its
// deadline (so never more than the elapsed periods), and none after the stop.
TEST(ThreadTimer, TicksPeriodicallyUntilStopped) {
  platform::ThreadTimerService timer;
  EXPECT_EQ(timer.MinimumPeriodMs(), 1u);
  EXPECT_EQ(timer.StartPeriodic(0, CountTick), 0u);
  EXPECT_EQ(timer.StartPeriodic(10, nullptr), 0u);
  standardTicks = 0;
  const auto started = std::chrono::steady_clock::now();
  const uint32_t id = timer.StartPeriodic(10, CountTick);
  ASSERT_NE(id, 0u);
  WaitUntil([] { return standardTicks.load() >= 5; });
  timer.StopPeriodic(id);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const int ticks = standardTicks.load();
  EXPECT_LE(ticks, elapsed / std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(standardTicks.load(), ticks);
  timer.StopPeriodic(id);  // a stopped id is gone
}

}  // namespace
