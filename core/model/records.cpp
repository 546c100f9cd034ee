/*
 * Builds and searches the sorted field list that stands in for a map, and names the short locate
 * states. Lookup is a binary search, so each way of building a list must leave it sorted by name
 * without repeats: a map already is, the unsorted path sorts and drops repeats, and the sorted
 * path relies on its caller.
 */
#include "core/model/records.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/util/format.hpp"

namespace corvdesk {

TextFields::TextFields(const std::map<std::string, std::string>& fields)
    : fields_(fields.begin(), fields.end()) {}

TextFields::TextFields(std::initializer_list<value_type> fields)
    : TextFields(from_unsorted(std::vector<value_type>(fields))) {}

TextFields TextFields::from_unsorted(std::vector<value_type> fields) {
    // Readers hand them over sorted already; a general sort would still take a buffer.
    if (!std::ranges::is_sorted(fields, {}, &value_type::first)) {
        std::ranges::stable_sort(fields, {}, &value_type::first);
    }
    // Equal names are neighbours now and the stable sort kept their given order, so the first
    // given survives: {b:1, a:2, b:3} becomes {a:2, b:1}.
    const auto repeats = std::ranges::unique(fields, {}, &value_type::first);
    fields.erase(repeats.begin(), repeats.end());
    TextFields out;
    out.fields_ = std::move(fields);
    return out;
}

TextFields TextFields::from_sorted(std::vector<value_type> fields) {
    TextFields out;
    out.fields_ = std::move(fields);
    return out;
}

TextFields::const_iterator TextFields::find(std::string_view name) const {
    // lower_bound gives the first name not less than the one sought, perhaps a different one,
    // hence the equality test below.
    const auto found = std::ranges::lower_bound(
        fields_, name, {}, [](const value_type& field) { return std::string_view(field.first); });
    return found != fields_.end() && found->first == name ? found : fields_.end();
}

const std::string& TextFields::at(std::string_view name) const {
    const auto found = find(name);
    if (found == end()) throw std::out_of_range("TextFields::at");
    return found->second;
}

std::string debug_value(const TextFields& fields) {
    return debug_entries(fields);
}

const char* to_string(ShortLocateStatus status) {
    switch (status) {
        case ShortLocateStatus::Pending:
            return "Pending";
        case ShortLocateStatus::Quoted:
            return "Quoted";
        case ShortLocateStatus::Accepted:
            return "Accepted";
        case ShortLocateStatus::Declined:
            return "Declined";
        case ShortLocateStatus::Expired:
            return "Expired";
        case ShortLocateStatus::Failed:
            return "Failed";
    }
    return "Unknown";
}

}  // namespace corvdesk
