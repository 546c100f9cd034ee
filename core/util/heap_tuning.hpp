// How the C library's allocator is tuned for one short run of the program.
#pragma once

namespace corvdesk {

// Called once at the start of main, before anything large is allocated. A snapshot frame of
// several megabytes is copied, parsed and turned into records within a second; by default glibc
// maps every block above its threshold afresh and unmaps it when freed, so each such block costs
// a page fault per 4 KiB every time. Keeping large blocks in the heap lets freed ones be reused.
void tune_heap_for_short_run();

}  // namespace corvdesk
