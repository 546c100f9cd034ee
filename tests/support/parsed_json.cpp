/*
 * Parses JSON for tests and keeps each parsed document in a static store, which a mutex guards for
 * tests that parse on several threads.
 */
#include "support/parsed_json.hpp"

#include <deque>
#include <mutex>

#include <gtest/gtest.h>

namespace corvdesk::test {

json::Value parsed_json(std::string_view text) {
    static std::mutex mutex;
    static std::deque<json::Document> documents;
    auto document = json::parse(text);
    if (!document) {
        ADD_FAILURE() << "does not parse: " << text << ": " << document.error().text;
        return {};
    }
    const json::Value root = document->root();
    const std::lock_guard lock(mutex);
    // Growing a deque at its end leaves the documents already stored where they are.
    documents.push_back(std::move(*document));
    return root;
}

}  // namespace corvdesk::test
