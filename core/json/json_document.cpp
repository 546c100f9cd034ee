#include "core/json/json_document.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <simdjson.h>

#include "core/json/generic_parse_error.hpp"
#include "core/json/json_text_scan.hpp"
#include "core/json/key_repeats.hpp"
#include "core/util/format.hpp"

namespace corvdesk::json {

namespace dom = simdjson::dom;

static_assert(sizeof(dom::element) == 16 && std::is_trivially_copyable_v<dom::element>);
static_assert(sizeof(dom::array::iterator) == 16 &&
              std::is_trivially_copyable_v<dom::array::iterator>);
static_assert(sizeof(dom::object::iterator) == 16 &&
              std::is_trivially_copyable_v<dom::object::iterator>);

struct Access {
    template <class T, class Holder>
    static T get(const Holder& holder) {
        T out;
        std::memcpy(static_cast<void*>(&out), holder.bits_, sizeof(T));
        return out;
    }
    template <class T, class Holder>
    static void set(Holder& holder, const T& in) {
        std::memcpy(holder.bits_, static_cast<const void*>(&in), sizeof(T));
    }
    static dom::element element(const Value& value) { return get<dom::element>(value); }
    static Value value(const dom::element& element) {
        Value out;
        set(out, element);
        out.kind_ = kind_of(element);
        return out;
    }
    static Kind kind_of(const dom::element& element) {
        switch (element.type()) {
            case dom::element_type::ARRAY:
                return Kind::Array;
            case dom::element_type::OBJECT:
                return Kind::Object;
            case dom::element_type::INT64:
                return Kind::Integer;
            case dom::element_type::UINT64:
                return Kind::Unsigned;
            case dom::element_type::DOUBLE:
                return Kind::Float;
            case dom::element_type::STRING:
                return Kind::String;
            case dom::element_type::BOOL:
                return Kind::Boolean;
            case dom::element_type::NULL_VALUE:
                break;
        }
        return Kind::Null;
    }
    static bool valid(const Value& value) {
        const void* document = nullptr;
        std::memcpy(&document, value.bits_, sizeof document);
        return document != nullptr;
    }
    static ArrayRange elements(const dom::array& array) {
        ArrayRange range;
        set(range.begin_, array.begin());
        set(range.end_, array.end());
        return range;
    }
    static ObjectRange members(const dom::object& object) {
        ObjectRange range;
        set(range.begin_, object.begin());
        set(range.end_, object.end());
        return range;
    }
};

// --- values ---------------------------------------------------------------------------------

namespace {

// The element as a `T`; a default `T` when it is not one (callers check the kind first).
template <class T>
T element_as(const dom::element& element) {
    T out{};
    if (element.get(out) != simdjson::SUCCESS) return T{};
    return out;
}

}  // namespace

Value::Value() : bits_{} {}

bool Value::is_number() const {
    const Kind k = kind();
    return k == Kind::Integer || k == Kind::Unsigned || k == Kind::Float;
}

bool Value::as_bool() const {
    return element_as<bool>(Access::element(*this));
}

std::string_view Value::as_string() const {
    return element_as<std::string_view>(Access::element(*this));
}

std::int64_t Value::as_int64() const {
    return element_as<std::int64_t>(Access::element(*this));
}

std::uint64_t Value::as_uint64() const {
    return element_as<std::uint64_t>(Access::element(*this));
}

double Value::as_double() const {
    switch (kind()) {
        case Kind::Integer:
            return static_cast<double>(as_int64());
        case Kind::Unsigned:
            return static_cast<double>(as_uint64());
        case Kind::Float:
            return element_as<double>(Access::element(*this));
        default:
            return 0.0;
    }
}

ArrayRange Value::elements() const {
    if (!is_array()) return {};
    return Access::elements(element_as<dom::array>(Access::element(*this)));
}

ObjectRange Value::members() const {
    if (!is_object()) return {};
    return Access::members(element_as<dom::object>(Access::element(*this)));
}

std::size_t Value::size() const {
    const auto element = Access::element(*this);
    if (is_array()) return element_as<dom::array>(element).size();
    if (is_object()) return element_as<dom::object>(element).size();
    return 0;
}

std::optional<Value> Value::find(std::string_view key) const {
    std::optional<Value> found;
    for (const auto& member : members()) {
        if (member.key == key) found = member.value;
    }
    return found;
}

std::string Value::compact_text() const {
    if (!Access::valid(*this)) return "null";
    return simdjson::minify(Access::element(*this));
}

std::string Value::describe() const {
    switch (kind()) {
        case Kind::Null:
            return "null";
        case Kind::Boolean:
            return fmt::format("boolean `{}`", as_bool());
        case Kind::Integer:
            return fmt::format("integer `{}`", as_int64());
        case Kind::Unsigned:
            return fmt::format("integer `{}`", as_uint64());
        case Kind::Float:
            return fmt::format("floating point `{}`", plain_float(as_double()));
        case Kind::String:
            return "string " + debug_text(first_chars(as_string(), 64));
        case Kind::Array:
            return "array";
        case Kind::Object:
            return "map";
    }
    return "a JSON value";
}

namespace {

constexpr std::size_t kMaxMatchedKeys = 32;  // one bit each in a 32-bit mask

template <class Word>
Word word_at(const char* data) {
    Word word;
    std::memcpy(&word, data, sizeof word);
    return word;
}

// Keys are a few bytes long: compared a word at a time here (the last word overlapping the one
// before) rather than through a call to memcmp or byte by byte.
bool same_key(std::string_view known, std::string_view key) {
    const std::size_t size = key.size();
    if (known.size() != size) return false;
    const char* a = known.data();
    const char* b = key.data();
    if (size >= 8) {
        for (std::size_t i = 0; i + 8 < size; i += 8) {
            if (word_at<std::uint64_t>(a + i) != word_at<std::uint64_t>(b + i)) return false;
        }
        return word_at<std::uint64_t>(a + size - 8) == word_at<std::uint64_t>(b + size - 8);
    }
    if (size >= 4) {
        return word_at<std::uint32_t>(a) == word_at<std::uint32_t>(b) &&
               word_at<std::uint32_t>(a + size - 4) == word_at<std::uint32_t>(b + size - 4);
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Walks the members of `object` once, handing each of the `count` known keys (`key_at(i)`) to
// `take(index, value)`; `present` gets one bit per known key taken. Returns the key it stopped
// at: one given twice (known or not), or one `take` refused; nothing when every member was seen.
template <class KeyAt, class Take>
std::optional<std::string_view> walk_members(const dom::object& object, std::size_t count,
                                             KeyAt key_at, std::uint32_t& present, Take take) {
    KeyRepeats unknown;
    std::size_t hint = 0;  // members usually come in table order: look there first
    for (auto it = object.begin(), end = object.end(); it != end; ++it) {
        const std::string_view key = it.key();
        std::size_t index = count;
        for (std::size_t step = 0; step < count; ++step) {
            const std::size_t candidate = hint + step < count ? hint + step : hint + step - count;
            if (same_key(key_at(candidate), key)) {
                index = candidate;
                break;
            }
        }
        if (index == count) {
            if (unknown.seen_before(key)) return key;
            continue;
        }
        const std::uint32_t bit = std::uint32_t{1} << index;
        if ((present & bit) != 0 || !take(index, it.value())) return key;
        present |= bit;
        hint = index + 1 < count ? index + 1 : 0;
    }
    return std::nullopt;
}

// Writes `element` into `slot`; false when it is not of the slot's kind. Null leaves a typed
// slot empty.
bool fill_slot(const FieldSlot& slot, const dom::element& element) {
    const auto type = element.type();
    if (slot.kind() == FieldSlot::Kind::Any) {
        *static_cast<Value*>(slot.out()) = Access::value(element);
        return true;
    }
    if (type == dom::element_type::NULL_VALUE) return true;
    switch (slot.kind()) {
        case FieldSlot::Kind::Text:
            if (type != dom::element_type::STRING) return false;
            static_cast<std::optional<std::string>*>(slot.out())
                ->emplace(element.get_string().value_unsafe());
            return true;
        case FieldSlot::Kind::Float: {
            auto& out = *static_cast<std::optional<double>*>(slot.out());
            switch (type) {
                case dom::element_type::INT64:
                    out = static_cast<double>(element.get_int64().value_unsafe());
                    return true;
                case dom::element_type::UINT64:
                    out = static_cast<double>(element.get_uint64().value_unsafe());
                    return true;
                case dom::element_type::DOUBLE:
                    out = element.get_double().value_unsafe();
                    return true;
                default:
                    return false;
            }
        }
        case FieldSlot::Kind::Integer:
            if (type != dom::element_type::INT64) return false;
            *static_cast<std::optional<std::int64_t>*>(slot.out()) =
                element.get_int64().value_unsafe();
            return true;
        case FieldSlot::Kind::Int32: {
            if (type != dom::element_type::INT64) return false;
            const std::int64_t number = element.get_int64().value_unsafe();
            if (number < std::numeric_limits<std::int32_t>::min() ||
                number > std::numeric_limits<std::int32_t>::max()) {
                return false;
            }
            *static_cast<std::optional<std::int32_t>*>(slot.out()) =
                static_cast<std::int32_t>(number);
            return true;
        }
        case FieldSlot::Kind::Boolean:
            if (type != dom::element_type::BOOL) return false;
            *static_cast<std::optional<bool>*>(slot.out()) = element.get_bool().value_unsafe();
            return true;
        case FieldSlot::Kind::Any:
            break;
    }
    return false;
}

}  // namespace

std::optional<std::string_view> match_members(Value object, std::span<const std::string_view> keys,
                                              MatchedMembers& out) {
    if (!object.is_object()) return std::nullopt;
    return walk_members(
        element_as<dom::object>(Access::element(object)), std::min(keys.size(), kMaxMatchedKeys),
        [&](std::size_t i) { return keys[i]; }, out.present,
        [&](std::size_t index, const dom::element& value) {
            out.values[index].value = Access::value(value);
            out.order[out.given++] = static_cast<std::uint8_t>(index);
            return true;
        });
}

bool read_fields(Value object, std::span<const TypedField> fields) {
    if (!object.is_object() || fields.size() > kMaxMatchedKeys) return false;
    std::uint32_t present = 0;
    return !walk_members(
        element_as<dom::object>(Access::element(object)), fields.size(),
        [&](std::size_t i) { return fields[i].key; }, present,
        [&](std::size_t index, const dom::element& value) {
            return fill_slot(fields[index].slot, value);
        });
}

namespace {

// The parser's iterator behind each kind of range, and what it yields.
template <class Item>
struct ParserIterator;

template <>
struct ParserIterator<Value> {
    using type = dom::array::iterator;
    static Value item(const type& it) { return Access::value(*it); }
};

template <>
struct ParserIterator<Member> {
    using type = dom::object::iterator;
    static Member item(const type& it) { return Member{it.key(), Access::value(it.value())}; }
};

}  // namespace

template <class Item>
Item Range<Item>::iterator::operator*() const {
    using Parser = ParserIterator<Item>;
    return Parser::item(Access::get<typename Parser::type>(*this));
}

template <class Item>
typename Range<Item>::iterator& Range<Item>::iterator::operator++() {
    auto it = Access::get<typename ParserIterator<Item>::type>(*this);
    ++it;
    Access::set(*this, it);
    return *this;
}

template <class Item>
bool Range<Item>::iterator::operator==(const iterator& other) const {
    using Type = typename ParserIterator<Item>::type;
    return Access::get<Type>(*this) == Access::get<Type>(other);
}

template class Range<Value>;
template class Range<Member>;

// --- documents ------------------------------------------------------------------------------

// A parser with its own padded copy of the input. Parsers are reused per thread: their buffers
// grow to the largest text seen, so the next frame of that size allocates nothing. A large text's
// document is kept in `own_document` instead, and that state is not reused (see try_parse).
struct Document::State {
    dom::parser parser;
    std::vector<char> padded;
    dom::document own_document;
    bool reusable = true;
};

namespace {

using PooledParser = Document::State;

constexpr std::size_t kInitialCapacity = 64 * 1024;
constexpr std::size_t kPooledParsersPerThread = 4;
// From this size on a text is parsed by a parser of its own (see try_parse).
constexpr std::size_t kLargeTextBytes = 1024 * 1024;

// Set once this thread's pool is destroyed: a document that outlives it (a static one, say)
// then frees its parser instead of returning it. Trivial, so it outlives the pool.
thread_local bool pool_gone = false;

struct ParserPool {
    std::vector<std::unique_ptr<PooledParser>> parsers;
    ~ParserPool() { pool_gone = true; }
};

thread_local ParserPool parser_pool;

// The depth bound is the parser's own (kept when it grows): deeper input is refused while it is
// read.
std::unique_ptr<PooledParser> new_parser(std::size_t capacity, bool reusable) {
    auto parser = std::make_unique<PooledParser>();
    parser->reusable = reusable;
    if (parser->parser.allocate(capacity, kMaxJsonDepth) != simdjson::SUCCESS) return nullptr;
    return parser;
}

std::unique_ptr<PooledParser> take_parser() {
    if (!pool_gone && !parser_pool.parsers.empty()) {
        auto parser = std::move(parser_pool.parsers.back());
        parser_pool.parsers.pop_back();
        return parser;
    }
    return new_parser(kInitialCapacity, true);
}

void return_parser(std::unique_ptr<PooledParser> parser) {
    if (parser && parser->reusable && !pool_gone &&
        parser_pool.parsers.size() < kPooledParsersPerThread) {
        parser_pool.parsers.push_back(std::move(parser));
    }
}

static_assert(kParsePadding == simdjson::SIMDJSON_PADDING);

simdjson::error_code parse_into(PooledParser& state, std::string_view text,
                                std::size_t readable_past_end, dom::element& root) {
    const char* data = text.data();
    if (readable_past_end < kParsePadding) {
        state.padded.resize(text.size() + simdjson::SIMDJSON_PADDING);
        std::memcpy(state.padded.data(), text.data(), text.size());
        data = state.padded.data();
    }
    if (state.reusable) return state.parser.parse(data, text.size(), false).get(root);
    return state.parser
        .parse_into_document(state.own_document, reinterpret_cast<const std::uint8_t*>(data),
                             text.size(), false)
        .get(root);
}

ParseError describe_failure(std::string_view text) {
    if (!nesting_within(text, kMaxJsonDepth)) {
        return {ParseFailure::TooDeep,
                fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth)};
    }
    return {ParseFailure::Invalid, generic_parse_error(text)};
}

}  // namespace

Document::Document(std::unique_ptr<State> state, Value root)
    : state_(std::move(state)), root_(root) {}
Document::Document(Document&& other) noexcept
    : state_(std::move(other.state_)), root_(other.root_) {}
Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        return_parser(std::move(state_));
        state_ = std::move(other.state_);
        root_ = other.root_;
    }
    return *this;
}
Document::~Document() {
    return_parser(std::move(state_));
}

Value Document::root() const {
    return root_;
}

std::optional<Document> try_parse(std::string_view text) {
    return try_parse(text, 0);
}

std::optional<Document> try_parse(std::string_view text, std::size_t readable_past_end) {
    // A snapshot of megabytes gets a parser of its own: a pooled one would keep its working
    // buffers (four bytes per input byte for the structure found in the first pass), and the
    // document, at that size until the thread ends. Its document is parsed into the state's own
    // and the parser's buffers are freed before the records are read, so the records built next
    // take the room they left; the whole state goes with the document.
    auto state = text.size() >= kLargeTextBytes ? new_parser(text.size(), false) : take_parser();
    if (!state) return std::nullopt;
    dom::element root;
    auto error = parse_into(*state, text, readable_past_end, root);
    if (error == simdjson::NUMBER_ERROR) {
        // Integers beyond 64 bits read as floats, as they always have; the parser refuses them.
        if (auto widened = with_big_integers_as_floats(text)) {
            error = parse_into(*state, *widened, 0, root);
        }
    }
    if (!state->reusable) {
        // The document holds everything read from here on.
        state->parser = dom::parser();
        std::vector<char>().swap(state->padded);
    }
    if (error != simdjson::SUCCESS) {
        return_parser(std::move(state));
        return std::nullopt;
    }
    return Document(std::move(state), Access::value(root));
}

std::expected<Document, ParseError> parse(std::string_view text) {
    return parse(text, 0);
}

std::expected<Document, ParseError> parse(std::string_view text, std::size_t readable_past_end) {
    auto document = try_parse(text, readable_past_end);
    if (!document) return std::unexpected(describe_failure(text));
    return std::move(*document);
}

}  // namespace corvdesk::json
