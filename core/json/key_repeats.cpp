/*
 * Compares each key with up to 16 stored inline, then moves to a hash set at the 17th distinct
 * key. Keys are kept as views, so their text must outlive the tracker.
 */
#include "core/json/key_repeats.hpp"

#include <unordered_set>

namespace corvdesk::json {

struct KeyRepeats::Hashed {
    std::unordered_set<std::string_view> keys;
};

KeyRepeats::KeyRepeats() = default;
KeyRepeats::~KeyRepeats() {
    delete hashed_;
}

bool KeyRepeats::seen_before(std::string_view key) {
    if (hashed_ != nullptr) return !hashed_->keys.insert(key).second;
    for (std::size_t i = 0; i < count_; ++i) {
        if (inline_[i].key == key) return true;
    }
    if (count_ < kInline) {
        inline_[count_++].key = key;
        return false;
    }
    hashed_ = new Hashed;
    hashed_->keys.reserve(2 * kInline);
    // All 16 slots are filled by now, so no uninitialised one is read.
    for (const Slot& slot : inline_) hashed_->keys.insert(slot.key);
    hashed_->keys.insert(key);
    return false;
}

}  // namespace corvdesk::json
