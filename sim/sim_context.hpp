// What every part of the simulator shares: the scenario, the request recorder, the hub that
// lets REST handlers push messages to the open stream sessions, and the activity the idle
// watchdog reads.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity.hpp"
#include "order_reactions.hpp"

namespace sim {

// Appends one JSON object per line to the record file (or drops it when none is set).
class Recorder {
  public:
    explicit Recorder(std::string path);
    void record(const nlohmann::json& entry);

  private:
    std::mutex mutex_;
    std::string path_;
};

// Stream sessions register here; REST handlers tell it what happened so it can react
// (for example push a SHORT_LOCATE_* message after a locate request). Implemented with the
// stream side of the simulator.
class StreamHub {
  public:
    explicit StreamHub(const nlohmann::json& scenario);
    ~StreamHub();
    StreamHub(const StreamHub&) = delete;
    StreamHub& operator=(const StreamHub&) = delete;
    // Called by the HTTP side after it answered a REST request.
    void on_rest_request(const AnsweredRequest& request);

    struct Impl;
    // For the stream sessions, which register here and read their scenario section.
    Impl& impl() { return *impl_; }

  private:
    Impl* impl_;
};

struct SimContext {
    nlohmann::json scenario;
    Recorder& recorder;
    StreamHub& hub;
    Activity& activity;
};

}  // namespace sim
