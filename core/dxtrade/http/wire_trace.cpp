/*
 * Writes one trace line for a request and one for its reply, masking secrets in both headers and
 * bodies. Reading a reply also converts the raw transfer result into the form callers use, so the
 * trace shows the same text they get.
 */
#include "core/dxtrade/http/wire_trace.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/diag/diag_log.hpp"
#include "core/diag/payload_preview.hpp"
#include "core/diag/redact.hpp"
#include "core/util/format.hpp"

namespace corvdesk::dxtrade {

std::string body_preview(std::optional<std::string_view> body, const Secrets& secrets) {
    if (!body) return "<no-body>";
    // Masking must come before the preview, since a secret that was cut short or shown as hex
    // would no longer match.
    return payload_preview(redact_secrets(*body, secrets));
}

std::string render_headers(const HeaderList& headers) {
    std::string out;
    for (const auto& header : headers) {
        if (!out.empty()) out += ", ";
        out += header.name;
        out += '=';
        // The header's name decides the masking, and the whole value is replaced.
        out += is_secret_header(header.name) ? std::string(kRedacted) : header.value;
    }
    return out;
}

void trace_request(std::string_view method, std::string_view url, const HeaderList& headers,
                   std::string_view body, const Secrets& secrets) {
    const auto traced_body = body.empty() ? std::nullopt : std::optional<std::string_view>(body);
    trace_unless_quiet(fmt::format("[wire/http-tx] method={} url={} headers=[{}] {}", method, url,
                                   render_headers(headers), body_preview(traced_body, secrets)));
}

HttpReply read_reply(RawReply raw, const Secrets& secrets) {
    HttpReply reply;
    reply.status = raw.status;
    reply.headers = std::move(raw.headers);
    reply.final_url = std::move(raw.final_url);
    // A body that fails this test stays empty, while status, headers and final URL are kept.
    if (raw.body_complete && is_valid_utf8(raw.body)) reply.body = std::move(raw.body);
    // The body is passed as present even when empty, so a reply is never traced as "<no-body>".
    trace_unless_quiet(fmt::format("[wire/http-rx] status={} headers=[{}] {}", reply.status,
                                   render_headers(reply.headers),
                                   body_preview(reply.body, secrets)));
    return reply;
}

}  // namespace corvdesk::dxtrade
