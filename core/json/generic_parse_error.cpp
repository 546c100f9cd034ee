/*
 * Runs the text through nlohmann's SAX parser with a handler that ignores the values and records
 * the error message. No tree is built, so the cost is one pass over the text.
 */
#include "core/json/generic_parse_error.hpp"

#include <nlohmann/json.hpp>

namespace corvdesk::json {

namespace {

// Builds nothing: only the first error is kept.
struct ErrorOnly : nlohmann::json_sax<nlohmann::json> {
    std::string error;

    // Returning true tells the parser to carry on; the value callbacks all do so, leaving only a
    // syntax error to stop it.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error = ex.what();
        // Returning false ends the parse, so a later error cannot overwrite this one.
        return false;
    }
};

}  // namespace

std::string generic_parse_error(std::string_view text) {
    ErrorOnly handler;
    try {
        nlohmann::json::sax_parse(text.begin(), text.end(), &handler);
    } catch (const std::exception& e) {
        // An exception that escapes the parser also becomes a text instead of reaching the caller.
        return e.what();
    }
    return handler.error.empty() ? "invalid JSON" : handler.error;
}

}  // namespace corvdesk::json
