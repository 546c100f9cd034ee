// The full Unicode upper-case mapping as compact tables (generated, see
// make_unicode_upper_table.py), so the result does not depend on the C library's locales.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvdesk::unicode_upper {

// Code points first, first+stride, ... last map to themselves plus `delta`.
struct UpperRun {
    std::uint32_t first;
    std::uint32_t last;
    std::int32_t delta;
    std::uint32_t stride;
};

// Code points whose upper case is several code points ("ß" -> "SS"), UTF-8 encoded.
struct UpperSpecial {
    std::uint32_t code_point;
    const char* upper;
};

// Both sorted by code point.
extern const UpperRun kRuns[];
extern const std::size_t kRunCount;
extern const UpperSpecial kSpecials[];
extern const std::size_t kSpecialCount;

}  // namespace corvdesk::unicode_upper
