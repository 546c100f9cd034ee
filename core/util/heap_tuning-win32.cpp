#include "core/util/heap_tuning.hpp"

namespace corvdesk {

// The Windows heap keeps freed blocks for reuse on its own.
void tune_heap_for_short_run() {}

}  // namespace corvdesk
