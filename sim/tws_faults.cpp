#include "tws_faults.hpp"

#include <algorithm>
#include <string_view>

#include "tws_messages.hpp"
#include "tws_wire.hpp"

namespace sim::tws {

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using Messages = std::vector<std::vector<std::string>>;

// The id a request's errors name: its request id or order id, else -1.
long long request_error_id(const DecodedRequest& request) {
    long long id = -1;
    if (parse_int(request.text("req_id"), id)) return id;
    if (parse_int(request.text("order_id"), id)) return id;
    return -1;
}

// One matching request under its rule: the answer it would have had and what the faults
// build from it.
struct Fault {
    const json& rule;
    const DecodedRequest& request;
    Answer normal;
    int version;
    milliseconds delay;

    std::vector<std::string> error(long long id, int code, const std::string& text) const {
        return error_fields(id, code, text, version);
    }

    // The first message of the normal answer, for the faults that spoil one (a notice when the
    // answer has none).
    std::vector<std::string> first() const {
        return normal.now.empty() ? error(-1, 2104, "Market data farm connection is OK:usfarm")
                                  : normal.now.front();
    }

    // `before`, then the normal answer, all delayed by the rule's delay.
    std::vector<Outgoing> answer_after(Messages before) {
        std::vector<Outgoing> out;
        for (auto& fields : normal.now) before.push_back(std::move(fields));
        out.push_back(outgoing(delay, messages(before), normal.after));
        for (auto& later : normal.later) {
            later.delay += delay;
            out.push_back(std::move(later));
        }
        return out;
    }
};

std::vector<Outgoing> answer_as_usual(Fault& fault) {
    return fault.answer_after({});
}

std::vector<Outgoing> ignore(Fault&) {
    return {};
}

std::vector<Outgoing> close(Fault& fault) {
    return {outgoing(fault.delay, {}, Outgoing::After::Close)};
}

std::vector<Outgoing> reset(Fault& fault) {
    return {outgoing(fault.delay, {}, Outgoing::After::Reset)};
}

// Everything but the last message (the end marker of a list): the request stalls half-way,
// after some of its answer has arrived.
std::vector<Outgoing> omit_end(Fault& fault) {
    if (!fault.normal.now.empty()) fault.normal.now.pop_back();
    if (fault.normal.now.empty()) return {};
    return fault.answer_after({});
}

// The length prefix and part of the payload, never all of it; then the connection closes.
std::vector<Outgoing> drop_mid_message(Fault& fault) {
    const std::string whole = message(fault.first());
    const std::size_t cut = std::min(whole.size() - 1, std::max<std::size_t>(5, whole.size() / 2));
    return {outgoing(fault.delay, whole.substr(0, cut), Outgoing::After::Close)};
}

// A well-framed message holding only the first half of its fields; the rest of the answer
// follows, so a client that skips the bad message would still finish.
std::vector<Outgoing> truncated(Fault& fault) {
    std::vector<std::string> cut = fault.first();
    cut.resize(std::max<std::size_t>(2, cut.size() / 2));
    if (!fault.normal.now.empty()) fault.normal.now.erase(fault.normal.now.begin());
    return fault.answer_after({cut});
}

// A length prefix far beyond any real message before a few bytes; the connection stays open.
std::vector<Outgoing> absurd_length(Fault& fault) {
    const auto length = fault.rule.value("length", kDefaultAbsurdLength);
    const std::string payload = message(fault.first()).substr(4);
    return {outgoing(fault.delay, length_prefix(length) + payload, Outgoing::After::Nothing)};
}

struct Action {
    std::string_view name;
    std::vector<Outgoing> (*apply)(Fault&);
};

constexpr Action kActions[] = {
    {"answer", answer_as_usual},
    {"ignore", ignore},
    {"close", close},
    {"reset", reset},
    {"omit_end", omit_end},
    {"drop_mid_message", drop_mid_message},
    {"truncated", truncated},
    {"absurd_length", absurd_length},
};

// "error": {"id", "code", "text"} sends that error instead of the answer, or before it with
// "answer": true.
std::vector<Outgoing> send_error(Fault& fault, const json& spec) {
    const long long id = spec.value("id", request_error_id(fault.request));
    Messages sent = {fault.error(id, spec.value("code", 321), spec.value("text", std::string()))};
    if (fault.rule.value("answer", false)) return fault.answer_after(std::move(sent));
    return {outgoing(fault.delay, messages(sent), Outgoing::After::Nothing)};
}

milliseconds delay_of(const json& rule) {
    const auto found = rule.find("delay_ms");
    if (found == rule.end() || !found->is_number()) return milliseconds(0);
    return milliseconds(found->get<long long>());
}

}  // namespace

std::vector<Outgoing> apply_fault(const json& rule, const DecodedRequest& request, Answer normal,
                                  int version) {
    Fault fault{rule, request, std::move(normal), version, delay_of(rule)};
    if (const auto spec = rule.find("error"); spec != rule.end() && spec->is_object()) {
        return send_error(fault, *spec);
    }
    const std::string name = rule.value("action", std::string("answer"));
    const auto action = std::ranges::find(kActions, name, &Action::name);
    return action == std::end(kActions) ? answer_as_usual(fault) : action->apply(fault);
}

}  // namespace sim::tws
