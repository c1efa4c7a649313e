#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel {

// A catalog file is mapped into memory and read as memory: when a page of
// it cannot be read (the file was cut short or rewritten in place while in
// use, or the disk failed), the system answers the read with a bus error,
// and the process dies with no word of why. Installed, such a read of a
// watched mapping stops the process with a message naming the file (exit
// status 1, so that a supervisor starts it again, and the new process
// refuses the damaged catalog with "import it again"). A bus error
// anywhere else keeps its default: the core dump of a fault.
class MappedFileFaults {
public:
    // program: the message's first word. Once per process; later calls do nothing.
    static void install(const char* program);

    // The mapping [at, at + size) read from name (a catalog's generation
    // and file, as the message says it): the slot it is watched in, or -1
    // where every slot is taken (then unwatched: a bus error as before).
    static int watch(const void* at, std::size_t size, std::string_view name);
    // Before the mapping goes.
    static void unwatch(int slot);
};

}  // namespace quorvel
