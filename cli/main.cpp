#include <iostream>

#include "cli/app.hpp"
#include "cli/process_end.hpp"

int main(int argc, char** argv) {
    const int status = corvdesk::cli::run_app(argc, argv, std::cout, std::cerr);
    // A detached stream thread may still be decoding a late frame. Returning would run the
    // destructors of static objects (the JSON parser's own included) under it.
    corvdesk::cli::end_process(status);
}
