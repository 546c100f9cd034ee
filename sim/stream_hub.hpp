// The hub's inside, shared by the stream sessions and the REST reactions.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim_context.hpp"

namespace sim {

// What the hub may do to an open session, from any thread.
class StreamSessionLink {
  public:
    virtual ~StreamSessionLink() = default;
    virtual void push_text(std::string frame, std::chrono::milliseconds delay) = 0;
    // A scenario frame item ({close | drop | ...}) instead of a text frame.
    virtual void push_item(nlohmann::json item, std::chrono::milliseconds delay) = 0;
};

struct StreamHub::Impl {
    explicit Impl(nlohmann::json scenario) : scenario(std::move(scenario)) {}

    // The stream section new sessions follow: the switched-to account's own section when the
    // scenario has one, else the default "stream" section (an empty object when absent). A
    // reference into the scenario, which nothing changes after loading: a section may hold
    // megabytes of frames, and it is asked for on every request.
    const nlohmann::json& current_section();
    void attach(std::shared_ptr<StreamSessionLink> session);
    void push(const std::string& frame, std::chrono::milliseconds delay);
    void push_item(const nlohmann::json& item, std::chrono::milliseconds delay);
    std::vector<std::shared_ptr<StreamSessionLink>> open_sessions();
    void on_rest_request(const AnsweredRequest& request);
    void on_locate_request(const nlohmann::json& section, const std::string& raw_query);

    nlohmann::json scenario;
    std::mutex mutex;
    std::optional<std::string> current_account;
    std::vector<std::weak_ptr<StreamSessionLink>> sessions;
    long locate_counter = 0;
};

}  // namespace sim
