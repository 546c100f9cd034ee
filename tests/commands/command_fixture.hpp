// Runs a command in-process against a FakeBroker and keeps what it wrote.
#pragma once

#include <memory>
#include <sstream>

#include "cli/commands/command_io.hpp"
#include "commands/fake_broker.hpp"

namespace corvdesk::testing {

struct CommandRun {
    std::shared_ptr<FakeBroker> broker = std::make_shared<FakeBroker>();
    std::ostringstream out;
    std::ostringstream err;
    cli::CommandIo io{out, err};
};

}  // namespace corvdesk::testing
