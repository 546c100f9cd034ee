// How a process of ours ends once its work is done, while detached threads (the stream threads)
// may still be running.
#pragma once

namespace corvdesk::cli {

// Flushes standard output and error and ends the process with `status` without running the
// destructors of static objects or the exit handlers of libraries (OpenSSL's cleanup among
// them), which a detached thread still decoding a frame or closing its connection may be using.
// Sanitizer builds run the leak check first, which the skipped exit would have run.
[[noreturn]] void end_process(int status);

}  // namespace corvdesk::cli
