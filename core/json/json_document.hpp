// Reading JSON: one parse of the text into a read-only document, and cheap views into it.
// The parser behind it stays in json_document.cpp; records are read from views with the field
// tables of json_record.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvdesk {

// Deeper nesting than this is refused by the parser itself: building a generic tree from a value
// or printing it recurses once per level, and wire input must not be able to exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

namespace json {

enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

class Value;

struct Member;
template <class Item>
class Range;
// Iteration over an array's elements or an object's members, in text order.
using ArrayRange = Range<Value>;
using ObjectRange = Range<Member>;

struct Access;  // json_document.cpp's bridge to the parser's views

// A view of one value inside a Document; valid while the document lives.
class Value {
  public:
    Value();  // an invalid view; reads as null

    Kind kind() const { return kind_; }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Boolean; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }
    // Integers (signed or beyond the signed range) and floats.
    bool is_number() const;

    // Each reads the value of its own kind only; check the kind first.
    bool as_bool() const;
    std::string_view as_string() const;
    std::int64_t as_int64() const;    // Kind::Integer
    std::uint64_t as_uint64() const;  // Kind::Unsigned: above the signed range
    double as_double() const;         // any number

    ArrayRange elements() const;  // empty unless an array
    ObjectRange members() const;  // empty unless an object
    std::size_t size() const;     // elements or members; 0 otherwise

    // The value of the last member named `key` (the last one wins, as in the generic tree), or
    // nothing. Lenient lookups only: records are read through json_record.hpp, which refuses
    // repeated keys.
    std::optional<Value> find(std::string_view key) const;

    // Compact JSON text of this value (numbers in their shortest form).
    std::string compact_text() const;

    // What the value is, for error texts: "string \"abc\"", "floating point `1.5`", "map".
    std::string describe() const;

  private:
    friend struct Access;
    // The parser's element view, kept opaque so no parser header leaks out of this layer.
    alignas(void*) unsigned char bits_[16];
    Kind kind_ = Kind::Null;  // read once from the parser when the view is made
};

struct Member {
    std::string_view key;
    Value value;
};

template <class Item>
class Range {
  public:
    class iterator {
      public:
        Item operator*() const;
        iterator& operator++();
        bool operator==(const iterator& other) const;

      private:
        friend struct Access;
        alignas(void*) unsigned char bits_[16] = {};  // the parser's iterator, opaque
    };
    iterator begin() const { return begin_; }
    iterator end() const { return end_; }

  private:
    friend struct Access;
    iterator begin_;
    iterator end_;
};

// A view's storage left uninitialised, for tables of which only some slots are ever filled.
union ValueSlot {
    ValueSlot() {}
    Value value;
};

// Where an object's members lie, matched against a table of known keys.
struct MatchedMembers {
    ValueSlot* values = nullptr;    // values[i] holds the member named keys[i], when present
    std::uint8_t* order = nullptr;  // the indexes of the members present, in text order
    std::size_t given = 0;          // how many of `order` are filled
    std::uint32_t present = 0;      // bit i set when keys[i] was given
};

// Walks the members of `object` (an object) once, matching each against `keys` (at most 32)
// and noting where the known ones lie in `out`; other members are skipped. One call per
// object instead of one per member: this is the hot loop of every record read. A key given
// twice, known or not, stops the walk and is returned.
std::optional<std::string_view> match_members(Value object, std::span<const std::string_view> keys,
                                              MatchedMembers& out);

// Where one known member's value goes when a record is read in a single walk (read_fields).
class FieldSlot {
  public:
    enum class Kind : std::uint8_t {
        Text,     // a string
        Float,    // any number
        Integer,  // a number in the signed 64-bit range, written without fraction or exponent
        Int32,    // the same in the signed 32-bit range
        Boolean,  // true or false
        Any,      // any value, kept as a view
    };
    // The kind follows the field's type.
    static FieldSlot of(std::optional<std::string>& out) { return {Kind::Text, &out}; }
    static FieldSlot of(std::optional<double>& out) { return {Kind::Float, &out}; }
    static FieldSlot of(std::optional<std::int64_t>& out) { return {Kind::Integer, &out}; }
    static FieldSlot of(std::optional<std::int32_t>& out) { return {Kind::Int32, &out}; }
    static FieldSlot of(std::optional<bool>& out) { return {Kind::Boolean, &out}; }
    static FieldSlot any(Value& out) { return {Kind::Any, &out}; }

    Kind kind() const { return kind_; }
    void* out() const { return out_; }

  private:
    FieldSlot(Kind kind, void* out) : kind_(kind), out_(out) {}
    Kind kind_;
    void* out_;
};

struct TypedField {
    std::string_view key;
    FieldSlot slot;
};

// Reads the members of `object` named in `fields` (at most 32) straight into their slots, in
// one walk; other members are skipped, absent and null ones leave their slot as it was (an
// Any slot takes null as a view). For the common case of a small record read by value: false
// when the value is not an object, a key (known or not) is given twice or a member is not of
// its slot's kind; the slots are then partly written, and the caller reads the record the
// general way (json_record.hpp), which also words the error.
bool read_fields(Value object, std::span<const TypedField> fields);

enum class ParseFailure {
    TooDeep,  // nested deeper than kMaxJsonDepth
    Invalid,  // not JSON (invalid UTF-8 included)
};

struct ParseError {
    ParseFailure failure = ParseFailure::Invalid;
    // "JSON nested deeper than 512 levels", or the generic tree library's own description of
    // the fault (its texts reach users through some error lines, so they stay the same).
    std::string text;
};

// A parsed text. Move-only; the parser's buffers are reused by the next document of the same
// thread once this one is gone.
class Document {
  public:
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    Value root() const;

    struct State;  // the parser and its buffers (json_document.cpp)

  private:
    friend std::optional<Document> try_parse(std::string_view text, std::size_t readable_past_end);
    Document(std::unique_ptr<State> state, Value root);
    std::unique_ptr<State> state_;
    Value root_;
};

// The parser reads up to this many bytes past the end of its input. Text followed by at least
// this many readable bytes (a std::string whose capacity exceeds its size by this much, or a
// view inside a longer text) is parsed where it lies instead of being copied first.
inline constexpr std::size_t kParsePadding = 64;

// Parses `text` completely (trailing content is an error). Never throws.
std::expected<Document, ParseError> parse(std::string_view text);
// The same without describing a failure, for callers that only skip what does not parse.
std::optional<Document> try_parse(std::string_view text);

// The same, where the caller guarantees that `readable_past_end` bytes after `text.end()` may be
// read (their content does not matter and is not changed): with at least kParsePadding the text
// is parsed in place, without the padded copy a large text costs; with fewer it is copied.
std::expected<Document, ParseError> parse(std::string_view text, std::size_t readable_past_end);
std::optional<Document> try_parse(std::string_view text, std::size_t readable_past_end);

}  // namespace json
}  // namespace corvdesk
