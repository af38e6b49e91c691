/*
 * Tests the bounded channel. bounded_channel returns a sender and receiver pair: try_send fails
 * when the channel is full, the awaitable send parks until a slot frees, and the receiver offers
 * try_recv, queued and a wake-up callback. Sends run on a local io_context driven by poll, which
 * runs only ready work and returns. That lets a test see a parked sender, receive, then restart
 * and poll again to let it finish. The tests cover FIFO order, a waiting sender keeping its slot
 * ahead of later try_send calls, sends failing after the receiver is dropped, per-producer order
 * under the threaded runtime, and the app event channel dropping progress when full.
 */
#include "core/channel.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace kelvoran;

namespace {

// The tests fill exactly this many messages to reach the full state.
constexpr std::size_t CAP = 64;

// try_recv returns an empty optional once the queue is empty, which ends the loop.
std::vector<int> drain(ChannelReceiver<int>& rx) {
  std::vector<int> out;
  while (auto v = rx.try_recv()) out.push_back(*v);
  return out;
}

// Spawns a waiting send on a test-owned io_context; `result` is set when it completes.
void spawn_send(asio::io_context& io, ChannelSender<int> tx, int value, std::optional<bool>& result) {
  // The detached coroutine reports only through `result`, so the referenced optional must outlive
  // every poll of `io`.
  asio::co_spawn(
      io,
      [tx, value, &result]() mutable -> asio::awaitable<void> { result = co_await tx.send(value); },
      asio::detached);
}

// Each value encodes its producer and index: with each = 500, producer 2's eighth value is 2 * 500
// + 7 = 1007; the consumer splits it back with / and %.
Task<void> produce(ChannelSender<int> tx, int p, int each) {
  for (int i = 0; i < each; ++i) co_await tx.send(p * each + i);
}

}  // namespace

TEST(Channel, KeepsOrderAndLosesNothingUpToCapacity) {
  auto [tx, rx] = bounded_channel<int>(CAP);
  asio::io_context io;
  // Sized before spawning so the references handed to spawn_send stay valid.
  std::vector<std::optional<bool>> results(CAP);
  for (std::size_t i = 0; i < CAP; ++i) spawn_send(io, tx, static_cast<int>(i), results[i]);
  // CAP sends into a channel of CAP slots never need to park, so one poll finishes them all.
  io.poll();
  for (auto& r : results) EXPECT_EQ(r, true);
  auto got = drain(rx);
  ASSERT_EQ(got.size(), CAP);
  for (std::size_t i = 0; i < CAP; ++i) EXPECT_EQ(got[i], static_cast<int>(i));
}

TEST(Channel, WaitingSendWaitsWhileFullAndResumesAfterOneIsTaken) {
  auto [tx, rx] = bounded_channel<int>(CAP);
  for (std::size_t i = 0; i < CAP; ++i) ASSERT_TRUE(tx.try_send(static_cast<int>(i)));

  asio::io_context io;
  std::optional<bool> sent;
  spawn_send(io, tx, 1000, sent);
  io.poll();  // returns once the send is parked
  EXPECT_FALSE(sent.has_value());
  EXPECT_EQ(rx.queued(), CAP);

  // Taking 0 frees one slot, which the parked send of 1000 fills on the next poll.
  EXPECT_EQ(rx.try_recv(), 0);
  // An io_context that ran out of work is stopped; restart is needed before poll runs anything
  // again.
  io.restart();
  io.poll();
  EXPECT_EQ(sent, true);
  auto rest = drain(rx);
  ASSERT_EQ(rest.size(), CAP);
  // 0 was taken, so 1 is first; the total is still CAP: 63 earlier values plus 1000.
  EXPECT_EQ(rest.front(), 1);
  EXPECT_EQ(rest.back(), 1000);  // the waiting message comes after those queued before it
}

TEST(Channel, TrySendDropsWhenFull) {
  auto [tx, rx] = bounded_channel<int>(CAP);
  for (std::size_t i = 0; i < CAP; ++i) EXPECT_TRUE(tx.try_send(static_cast<int>(i)));
  // A refused value is never queued later, as the final loop checks.
  EXPECT_FALSE(tx.try_send(999));
  EXPECT_EQ(rx.try_recv(), 0);
  EXPECT_TRUE(tx.try_send(64));
  auto rest = drain(rx);
  ASSERT_EQ(rest.size(), CAP);
  EXPECT_EQ(rest.back(), 64);
  for (int v : rest) EXPECT_NE(v, 999);
}

TEST(Channel, TrySendDoesNotOvertakeAWaitingSender) {
  auto [tx, rx] = bounded_channel<int>(2);
  ASSERT_TRUE(tx.try_send(1));
  ASSERT_TRUE(tx.try_send(2));
  asio::io_context io;
  std::optional<bool> sent;
  spawn_send(io, tx, 3, sent);
  io.poll();
  EXPECT_EQ(rx.try_recv(), 1);  // slot goes to the waiting sender
  // The queue holds only one value, yet try_send fails because the freed slot is reserved for the
  // parked send of 3.
  EXPECT_FALSE(tx.try_send(4));
  io.restart();
  io.poll();
  EXPECT_EQ(drain(rx), (std::vector<int>{2, 3}));
}

TEST(Channel, SendsAfterTheReceiverIsGoneFailQuietly) {
  auto [tx, rx] = bounded_channel<int>(1);
  ASSERT_TRUE(tx.try_send(1));
  asio::io_context io;
  std::optional<bool> parked, late;
  spawn_send(io, tx, 2, parked);
  io.poll();
  ASSERT_FALSE(parked.has_value());

  { auto gone = std::move(rx); }  // the receiving end is dropped
  io.restart();
  io.poll();
  // Dropping the receiver resumes the parked send with false instead of leaving it waiting.
  EXPECT_EQ(parked, false);

  // Once the receiver is gone, both try_send and a new awaited send return false without parking.
  EXPECT_FALSE(tx.try_send(3));
  spawn_send(io, tx, 4, late);
  io.restart();
  io.poll();
  EXPECT_EQ(late, false);
}

TEST(Channel, WakeupRunsOnEveryDeliveredSend) {
  auto [tx, rx] = bounded_channel<int>(2);
  std::atomic<int> wakes = 0;
  rx.set_wakeup([&] { ++wakes; });
  asio::io_context io;
  std::optional<bool> sent;
  spawn_send(io, tx, 1, sent);
  io.poll();
  EXPECT_TRUE(tx.try_send(2));
  EXPECT_FALSE(tx.try_send(3));  // dropped: no wake-up
  // The awaited send and the accepted try_send give two wake-ups; the refused third gives none.
  EXPECT_EQ(wakes, 2);
}

TEST(Channel, ConcurrentProducersKeepTheirOwnOrder) {
  // Four worker threads let the six producers' sends interleave.
  start_runtime(4);
  constexpr int PRODUCERS = 6, EACH = 500;
  auto [tx, rx] = bounded_channel<int>(CAP);
  for (int p = 0; p < PRODUCERS; ++p) {
    spawn(produce(tx, p, EACH));
  }
  std::vector<int> last(PRODUCERS, -1);
  int received = 0;
  // The deadline bounds the loop at 60 seconds if producers stall.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (received < PRODUCERS * EACH && std::chrono::steady_clock::now() < deadline) {
    while (auto v = rx.try_recv()) {
      int p = *v / EACH, i = *v % EACH;
      ASSERT_TRUE(p >= 0 && p < PRODUCERS) << *v;
      // Producers interleave, but each producer's values must arrive in order with none skipped.
      EXPECT_EQ(i, last[p] + 1);
      last[p] = i;
      ++received;
    }
    std::this_thread::yield();
  }
  EXPECT_EQ(received, PRODUCERS * EACH);
}

TEST(AppEventChannel, HoldsSixtyFourAndDropsProgressBeyond) {
  auto [tx, rx] = app_event_channel();
  // Fills the channel to APP_EVENT_CAPACITY with pings numbered from 0.
  for (std::size_t i = 0; i < APP_EVENT_CAPACITY; ++i) ASSERT_TRUE(tx.try_send(AppEvent{event::ServerPing{i}}));
  SyncProgress p;
  p.status = "lost";
  send_progress(tx, p);  // full: dropped without waiting
  std::size_t n = 0;
  while (auto e = rx.try_recv()) {
    ASSERT_TRUE(std::holds_alternative<event::ServerPing>(*e));
    // Pings come back in order and the progress event never appears, so it was dropped rather than
    // queued.
    EXPECT_EQ(std::get<event::ServerPing>(*e).millis, n++);
  }
  EXPECT_EQ(n, APP_EVENT_CAPACITY);
}
