/*
 * Turns a generic JSON tree into text, on one line or indented, leaving non-ASCII characters
 * unescaped. A standard exception while dumping yields a placeholder with its message, which is
 * not itself JSON.
 */
#include "core/json/json_write.hpp"

namespace corvdesk {

std::string dump_compact(const nlohmann::ordered_json& value) {
    try {
        return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const std::exception& error) {
        return std::string("<unprintable JSON: ") + error.what() + ">";
    }
}

std::string dump_indented(const nlohmann::ordered_json& value) {
    try {
        return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const std::exception& error) {
        return std::string("<unprintable JSON: ") + error.what() + ">";
    }
}

}  // namespace corvdesk
