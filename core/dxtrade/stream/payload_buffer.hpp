// The buffer a WebSocket message is read into (Beast's DynamicBuffer concept), kept apart from the
// connection so that the connection file holds the connection alone. Included only by
// stream_connection.cpp, the one home of Beast.
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include <boost/asio/buffer.hpp>

#include "core/dxtrade/stream/stream_connection.hpp"

namespace corvdesk::dxtrade {

// The buffer a message is read into: the message's own string, so the payload is handed on
// without a copy. Beast learns each frame's length from its header and asks for that much room
// at once; the room asked for always has kPayloadSlackBytes more allocated behind it, so a
// snapshot frame of megabytes is allocated once, without a copy to grow it and without a zero
// fill of what the socket overwrites anyway.
class PayloadBuffer {
  public:
    using const_buffers_type = boost::asio::const_buffer;
    using mutable_buffers_type = boost::asio::mutable_buffer;

    PayloadBuffer(std::string& text, std::size_t max_size) : text_(text), max_size_(max_size) {
        text_.clear();
    }

    std::size_t size() const { return size_; }
    std::size_t max_size() const { return max_size_; }
    std::size_t capacity() const { return text_.capacity(); }
    const_buffers_type data() const { return {text_.data(), size_}; }

    mutable_buffers_type prepare(std::size_t n) {
        if (n > max_size_ - size_) throw std::length_error("message exceeds the read limit");
        const std::size_t wanted = size_ + n + kPayloadSlackBytes;
        if (text_.capacity() < wanted) text_.reserve(std::max(wanted, 2 * text_.capacity()));
        text_.resize_and_overwrite(size_ + n, [](char*, std::size_t length) { return length; });
        return {text_.data() + size_, n};
    }

    void commit(std::size_t n) {
        size_ += std::min(n, text_.size() - size_);
        text_.resize(size_);
    }

    void consume(std::size_t n) {
        const std::size_t taken = std::min(n, size_);
        text_.erase(0, taken);
        size_ -= taken;
    }

    // The received bytes, with the slack behind them zeroed (within the capacity reserved).
    std::string take() {
        text_.resize(size_ + kPayloadSlackBytes);
        text_.resize(size_);
        size_ = 0;
        return std::move(text_);
    }

  private:
    std::string& text_;
    std::size_t size_ = 0;
    std::size_t max_size_;
};

}  // namespace corvdesk::dxtrade
