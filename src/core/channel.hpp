// A bounded multi-producer, single-consumer channel between runtime tasks and
// the UI thread: an awaitable waiting send, a dropping try_send, a
// non-blocking try_recv, and a wake-up callback run after every delivered send.
#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kelvoran {

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}

  // Resumes a parked sender on its own executor.
  struct Resume {
    virtual ~Resume() = default;
    virtual void operator()(bool ok) = 0;
  };
  template <class Handler>
  struct ResumeHandler final : Resume {
    explicit ResumeHandler(Handler&& h) : handler(std::move(h)) {}
    Handler handler;
    void operator()(bool ok) override {
      auto ex = asio::get_associated_executor(handler);
      asio::post(ex, [h = std::move(handler), ok]() mutable { std::move(h)(ok); });
    }
  };

  struct Waiter {
    T value;
    std::unique_ptr<Resume> complete;
  };

  std::mutex mutex;
  std::deque<T> queue;
  std::deque<Waiter> waiters;  // senders blocked on a full queue, oldest first
  std::size_t capacity;
  bool receiver_alive = true;
  std::shared_ptr<const std::function<void()>> wake;

  void notify() {
    std::shared_ptr<const std::function<void()>> w;
    {
      std::lock_guard lock(mutex);
      w = wake;
    }
    if (w && *w) (*w)();
  }
};

}  // namespace detail

template <class T>
class ChannelSender {
 public:
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

  // Waits while the channel is full. Resolves to false when the receiver is gone
  // (the message is then dropped).
  asio::awaitable<bool> send(T value) {
    auto s = state_;
    {
      std::unique_lock lock(s->mutex);
      if (!s->receiver_alive) co_return false;
      if (s->queue.size() < s->capacity && s->waiters.empty()) {
        s->queue.push_back(std::move(value));
        lock.unlock();
        s->notify();
        co_return true;
      }
    }
    // Named locals, not temporaries, inside the co_await: GCC 12 may destroy
    // temporaries of a co_await expression twice.
    auto park = [s, &value](auto handler) {
          using State = detail::ChannelState<T>;
          std::unique_ptr<typename State::Resume> resume =
              std::make_unique<typename State::template ResumeHandler<decltype(handler)>>(std::move(handler));
          std::unique_lock lock(s->mutex);
          if (!s->receiver_alive) {
            lock.unlock();
            (*resume)(false);
            return;
          }
          if (s->queue.size() < s->capacity && s->waiters.empty()) {
            s->queue.push_back(std::move(value));
            lock.unlock();
            s->notify();
            (*resume)(true);
            return;
          }
          s->waiters.push_back({std::move(value), std::move(resume)});
        };
    bool sent = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(park, asio::use_awaitable);
    co_return sent;
  }

  // Never waits: false when the channel is full or the receiver is gone (dropped).
  bool try_send(T value) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive || state_->queue.size() >= state_->capacity || !state_->waiters.empty())
        return false;
      state_->queue.push_back(std::move(value));
    }
    state_->notify();
    return true;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class ChannelReceiver {
 public:
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() { close(); }

  // Takes the oldest message, or nothing when none is queued. A sender waiting
  // for room moves its message into the freed slot.
  std::optional<T> try_recv() {
    if (!state_) return std::nullopt;
    std::unique_ptr<typename detail::ChannelState<T>::Resume> resume;
    std::optional<T> out;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->queue.empty()) return std::nullopt;
      out.emplace(std::move(state_->queue.front()));
      state_->queue.pop_front();
      if (!state_->waiters.empty()) {
        auto w = std::move(state_->waiters.front());
        state_->waiters.pop_front();
        state_->queue.push_back(std::move(w.value));
        resume = std::move(w.complete);
      }
    }
    if (resume) (*resume)(true);
    return out;
  }

  // Called after every delivered send, on the sending thread (the UI passes a
  // thread-safe "wake the event loop" function).
  void set_wakeup(std::function<void()> wake) {
    auto w = std::make_shared<const std::function<void()>>(std::move(wake));
    std::lock_guard lock(state_->mutex);
    state_->wake = std::move(w);
  }

  std::size_t queued() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

 private:
  void close() {
    if (!state_) return;
    std::deque<typename detail::ChannelState<T>::Waiter> waiters;
    std::deque<T> queue;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->wake.reset();
      waiters.swap(state_->waiters);
      queue.swap(state_->queue);
    }
    for (auto& w : waiters) (*w.complete)(false);
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> bounded_channel(std::size_t capacity) {
  auto s = std::make_shared<detail::ChannelState<T>>(capacity);
  return {ChannelSender<T>(s), ChannelReceiver<T>(s)};
}

}  // namespace kelvoran
