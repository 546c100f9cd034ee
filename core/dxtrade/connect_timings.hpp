// The fixed waits of the DXtrade connect sequence, as one value so that tests can shorten them.
// connect(config) always uses these defaults.
#pragma once

#include <chrono>

#include "core/broker/broker.hpp"
#include "core/config/config.hpp"
#include "core/dxtrade/stream/stream_connection.hpp"

namespace corvdesk::dxtrade {

// The back end needs a moment after an account switch before it pushes the new account's data.
inline constexpr std::chrono::milliseconds kSwitchSettle{2'000};
// How long the stream is read after the switch, and the read time-out while doing so.
inline constexpr std::chrono::milliseconds kSwitchDrainWindow{2'000};
inline constexpr std::chrono::milliseconds kSwitchDrainReadTimeout{500};
// The read time-out the connection keeps after the drain.
inline constexpr std::chrono::milliseconds kAfterDrainReadTimeout{15'000};
// Lets the back end store the default route before anything else is sent.
inline constexpr std::chrono::milliseconds kRouteSaveSettle{500};

struct ConnectTimings {
    OpenTimings open{};
    std::chrono::milliseconds switch_settle = kSwitchSettle;
    std::chrono::milliseconds drain_window = kSwitchDrainWindow;
    std::chrono::milliseconds drain_read_timeout = kSwitchDrainReadTimeout;
    std::chrono::milliseconds after_drain_read_timeout = kAfterDrainReadTimeout;
    std::chrono::milliseconds route_save_settle = kRouteSaveSettle;
};

// The connect sequence with the given waits.
BrokerResult<ConnectOutcome> connect_with_timings(const Config& config,
                                                  const ConnectTimings& timings);

}  // namespace corvdesk::dxtrade
