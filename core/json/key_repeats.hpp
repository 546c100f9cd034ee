// Noticing a key given twice in one object: the reading rules refuse repeated keys.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace corvdesk::json {

// Notices a key given twice among many; cheap for the few keys of a record, hashed beyond that.
class KeyRepeats {
  public:
    KeyRepeats();
    ~KeyRepeats();
    KeyRepeats(const KeyRepeats&) = delete;
    KeyRepeats& operator=(const KeyRepeats&) = delete;
    // True when `key` was seen before.
    bool seen_before(std::string_view key);

  private:
    static constexpr std::size_t kInline = 16;
    // Left uninitialised (one per object read, most see no unknown key): only the first
    // `count_` are ever looked at.
    union Slot {
        Slot() {}
        std::string_view key;
    };
    std::array<Slot, kInline> inline_;
    std::size_t count_ = 0;
    struct Hashed;
    Hashed* hashed_ = nullptr;
};

}  // namespace corvdesk::json
