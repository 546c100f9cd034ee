// A multi-producer, single-consumer channel. A send fails once the receiver is gone; the
// receiver sees "disconnected" once every sender is gone and the queue is empty. Unbounded unless
// made with a capacity: a bounded channel that is full drops its oldest value for the new one and
// counts what it dropped, so a producer never waits and a reader that falls behind sees the
// latest values.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

namespace corvdesk {

enum class RecvError {
    Empty,         // try_receive: nothing waiting right now
    TimedOut,      // receive_until: the deadline passed with nothing received
    Disconnected,  // every sender is gone and everything sent has been taken
};

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
    std::size_t capacity = std::numeric_limits<std::size_t>::max();
    std::size_t dropped = 0;  // since the receiver last asked
};
}  // namespace detail

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    Sender(const Sender& other) : Sender(other.state_) {}
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_->ready.notify_all();
    }

    // False once the receiver has been dropped: lets a producer with nothing to send stop too.
    bool receiver_alive() const {
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

    // False when the receiver has been dropped; the value is then discarded.
    bool send(T value) {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            if (state_->queue.size() >= state_->capacity) {
                state_->queue.pop_front();
                ++state_->dropped;
            }
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        return true;
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        state_ = std::move(other.state_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    std::expected<T, RecvError> try_receive() {
        std::lock_guard lock(state_->mutex);
        return take_locked(RecvError::Empty);
    }

    // How many values a full bounded channel dropped since the last call.
    std::size_t take_dropped() {
        std::lock_guard lock(state_->mutex);
        return std::exchange(state_->dropped, 0);
    }

    // True once every sender is gone and everything sent has been taken.
    bool disconnected() const {
        std::lock_guard lock(state_->mutex);
        return state_->queue.empty() && state_->senders == 0;
    }

    std::expected<T, RecvError> receive_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_until(lock, deadline,
                                 [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take_locked(RecvError::TimedOut);
    }

private:
    std::expected<T, RecvError> take_locked(RecvError when_nothing) {
        if (!state_->queue.empty()) {
            T value = std::move(state_->queue.front());
            state_->queue.pop_front();
            return value;
        }
        if (state_->senders == 0) return std::unexpected(RecvError::Disconnected);
        return std::unexpected(when_nothing);
    }

    void close() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

// Holds at most `capacity` (at least 1) values; see the top of this file.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->capacity = capacity > 0 ? capacity : 1;
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace corvdesk
