/*
 * Runs the simulator process for a transport test and turns its recorded lines into lists of one
 * kind. Waiting polls the same filter, reading the record afresh each time.
 */
#include "stream_sim.hpp"

#include <gtest/gtest.h>

#include "support/eventually.hpp"

namespace corvdesk::test {

StreamSim::StreamSim(const nlohmann::json& scenario) : process_(scenario) {
    EXPECT_TRUE(process_.ok()) << process_.error();
}

std::vector<nlohmann::json> StreamSim::records(std::string_view kind) const {
    std::vector<nlohmann::json> found;
    for (nlohmann::json& entry : process_.record_lines()) {
        // Upgrade requests carry no "kind" field, so that absence plus the connector path
        // identifies them.
        const bool matches = kind == "ws-upgrade" ? (!entry.contains("kind") &&
                                                     entry.value("path", "") == "/client/connector")
                                                  : entry.value("kind", "") == kind;
        if (matches) found.push_back(std::move(entry));
    }
    return found;
}

std::vector<nlohmann::json> StreamSim::wait_for_records(std::string_view kind, std::size_t count,
                                                        std::chrono::milliseconds timeout) const {
    std::vector<nlohmann::json> found;
    eventually(
        [&] {
            found = records(kind);
            return found.size() >= count;
        },
        timeout);
    // After a time-out this is the last poll's result and may hold fewer than `count` entries.
    return found;
}

std::string StreamSim::unused_base_url() {
    return "http://127.0.0.1:" + std::to_string(closed_port());
}

}  // namespace corvdesk::test
