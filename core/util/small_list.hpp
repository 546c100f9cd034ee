// A list that holds its first `N` elements inside itself and only allocates beyond them. For the
// results of hot calls that nearly always hold one element (the messages of a stream frame, the
// events of one message): a std::vector would allocate for every one of them. Contiguous, so it
// reads like a vector: index, iterate, size, front.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace corvdesk {

template <class T, std::size_t N>
class SmallList {
    static_assert(N > 0);

  public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    SmallList() noexcept {}
    SmallList(std::initializer_list<T> items) {
        reserve(items.size());
        for (const T& item : items) emplace_back(item);
    }
    SmallList(const SmallList& other) {
        reserve(other.size_);
        for (const T& item : other) emplace_back(item);
    }
    SmallList(SmallList&& other) noexcept { take(std::move(other)); }
    SmallList& operator=(const SmallList& other) {
        if (this != &other) {
            SmallList copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    SmallList& operator=(SmallList&& other) noexcept {
        if (this != &other) {
            destroy_all();
            take(std::move(other));
        }
        return *this;
    }
    ~SmallList() { destroy_all(); }

    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return capacity_; }

    T& operator[](std::size_t index) { return data_[index]; }
    const T& operator[](std::size_t index) const { return data_[index]; }
    T& front() { return data_[0]; }
    const T& front() const { return data_[0]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    void reserve(std::size_t wanted) {
        if (wanted > capacity_) grow(wanted);
    }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == capacity_) {
            // Built first: an argument may refer to an element that growing moves.
            T item(std::forward<Args>(args)...);
            grow(capacity_ * 2);
            return *std::construct_at(data_ + size_++, std::move(item));
        }
        return *std::construct_at(data_ + size_++, std::forward<Args>(args)...);
    }
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }

    void clear() noexcept {
        std::destroy(begin(), end());
        size_ = 0;
    }

    // For callers that keep the elements in a vector of their own.
    operator std::vector<T>() const& { return std::vector<T>(begin(), end()); }
    operator std::vector<T>() && {
        std::vector<T> out;
        out.reserve(size_);
        for (T& item : *this) out.push_back(std::move(item));
        clear();
        return out;
    }

    friend bool operator==(const SmallList& a, const SmallList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    T* inline_data() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
    bool on_heap() const noexcept {
        return static_cast<const void*>(data_) != static_cast<const void*>(inline_);
    }

    void grow(std::size_t wanted) {
        std::allocator<T> allocator;
        T* grown = allocator.allocate(wanted);
        std::uninitialized_move(begin(), end(), grown);
        std::destroy(begin(), end());
        if (on_heap()) allocator.deallocate(data_, capacity_);
        data_ = grown;
        capacity_ = wanted;
    }

    void destroy_all() noexcept {
        clear();
        if (on_heap()) std::allocator<T>().deallocate(data_, capacity_);
        data_ = inline_data();
        capacity_ = N;
    }

    // Leaves `other` empty with its inline storage.
    void take(SmallList&& other) noexcept {
        if (other.on_heap()) {
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
        } else {
            data_ = inline_data();
            capacity_ = N;
            std::uninitialized_move(other.begin(), other.end(), data_);
            std::destroy(other.begin(), other.end());
            size_ = other.size_;
        }
        other.data_ = other.inline_data();
        other.size_ = 0;
        other.capacity_ = N;
    }

    alignas(T) unsigned char inline_[N * sizeof(T)];
    T* data_ = inline_data();
    std::size_t size_ = 0;
    std::size_t capacity_ = N;
};

}  // namespace corvdesk
