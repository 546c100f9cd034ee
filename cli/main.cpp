#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "cli/app.hpp"
#include "core/util/heap_tuning.hpp"

int main(int argc, char** argv) {
    corvdesk::tune_heap_for_short_run();
    const int status = corvdesk::cli::run_app(argc, argv, std::cout, std::cerr);
    // A detached stream thread may still be decoding a late frame. Returning would run the
    // destructors of static objects (the JSON parser's own included) under it, so the process
    // ends here, after everything it wrote has been flushed.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();  // _Exit skips the check the sanitizer would run at exit
#endif
    std::_Exit(status);
}
