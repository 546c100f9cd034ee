#include <iostream>

#include "cli/app.hpp"
#include "cli/process_end.hpp"
#include "core/util/heap_tuning.hpp"

int main(int argc, char** argv) {
    corvdesk::tune_heap_for_short_run();
    const int status = corvdesk::cli::run_app(argc, argv, std::cout, std::cerr);
    // A detached stream thread may still be decoding a late frame. Returning would run the
    // destructors of static objects (the JSON parser's own included) under it.
    corvdesk::cli::end_process(status);
}
