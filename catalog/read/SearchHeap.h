#pragma once

namespace quorvel {

// The heap's policy for a process that searches a catalog. A search builds
// and frees megabytes of bitmaps and lists (1.25 MB a bitmap at ten million
// items); by default the C library hands such memory back to the kernel
// once a search frees it, and the next search takes every page again as a
// fault: about 900 a broad search, a millisecond of its time. Kept, the
// freed memory is reused, up to what the largest search took on each
// thread.
class SearchHeap {
public:
    // Once a process; later calls do nothing.
    static void keepFreedMemory();
};

}  // namespace quorvel
