// How the C library's allocator is tuned for one short run of the program.
#pragma once

namespace corvdesk {

// Called once at the start of main, before anything large is allocated. A snapshot frame of
// several megabytes is read, parsed and turned into records within a second, and on the virtual
// machines we measure on every first touch of a 4 KiB page is a costly fault: that, not the
// parsing, is most of a large snapshot's time. So large blocks stay in the heap for reuse (glibc
// would map each afresh and unmap it when freed), and the heap's first 16 MiB may be backed by
// 2 MiB pages. The price is resident memory rounded up to 2 MiB steps there.
void tune_heap_for_short_run();

}  // namespace corvdesk
