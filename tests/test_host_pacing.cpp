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
  EXPECT_EQ(timer.waits.load(), 0);
}

TEST_F(HostPacing, EarlyMeetingsWaitAndLowerTheSkipOnlyAboveTwo) {
  PacingStart();
  timer.tickOnWait = true;
  FrameSkipAmount.store(5);
  for (uint16_t expected : {4, 3, 2, 2, 2}) {
    const int waitsBefore = timer.waits.load();
    Meet(false);
    EXPECT_EQ(FrameSkipAmount.load(), expected);
    EXPECT_EQ(timer.waits.load(), waitsBefore + 1);  // waited until the tick came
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
  EXPECT_EQ(timer.waits.load(), 0);
}

TEST_F(HostPacing, TicksDoNothingWhileIdleAndWakeTheWaiterWhileRunning) {
  PacingStart();
  emulationThreadActive.store(false);
  timer.Tick();
  EXPECT_TRUE(PacingTickPending());
  EXPECT_EQ(timer.wakes.load(), 0);
  emulationThreadActive.store(true);
  timer.Tick();
  EXPECT_FALSE(PacingTickPending());
  EXPECT_EQ(timer.wakes.load(), 1);
}

// A timer whose ticks the test makes, with the real blocking wait.
class DrivenTimer : public platform::TimerService {
 public:
  uint32_t MinimumPeriodMs() override { return 1; }
  void BeginPeriod(uint32_t) override {}
  void EndPeriod(uint32_t) override {}
  uint32_t StartPeriodic(uint32_t, void (*t)()) override {
    tick.store(t);
    return 1;
  }
  void StopPeriodic(uint32_t) override { tick.store(nullptr); }
  bool WaitForWake(uint32_t timeoutMs) override {
    ++waits;
    return wake.Wait(timeoutMs);
  }
  void Wake() override { wake.Wake(); }

  std::atomic<void (*)()> tick{nullptr};
  std::atomic<int> waits{0};
  platform::WakeSignal wake;
};

// The early emulation thread sleeps through its wait's time-outs and goes on only at the tick.
TEST_F(HostPacing, EarlyMeetingBlocksUntilTheTick) {
  DrivenTimer driven;
  platform::SetCurrentTimer(&driven);
  PacingStart();
  std::atomic<bool> met{false};
  std::thread emulation([&] {
    for (uint32_t i = 0; i < PacingLineThreshold(); ++i) PacingStep();
    met.store(true);
  });
  WaitUntil([&] { return driven.waits.load() >= 2; });  // one time-out has passed
  EXPECT_FALSE(met.load());
  driven.tick.load()();
  emulation.join();
  EXPECT_TRUE(met.load());
  EXPECT_TRUE(PacingTickPending());  // the next period starts
  EXPECT_EQ(FrameSkipAmount.load(), 0);
  PacingStop();
  platform::SetCurrentTimer(&timer);
}

TEST(WakeSignal, AWakeEndsOneWaitWhetherItCameBeforeOrDuring) {
  platform::WakeSignal signal;
  EXPECT_FALSE(signal.Wait(1));  // nothing to wake it: times out
  signal.Wake();
  signal.Wake();                     // wakes do not add up
  EXPECT_TRUE(signal.Wait(600000));  // kept from before the wait
  EXPECT_FALSE(signal.Wait(1));
  std::thread waker([&] { signal.Wake(); });
  EXPECT_TRUE(signal.Wait(600000));
  waker.join();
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
