#pragma once

// A set of item indices in the Roaring library's portable form, as the
// catalog's term sets file holds it: the tests' own sets to read in place.
#include <roaring/roaring.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::testing {

inline std::string portableForm(const std::vector<std::uint32_t>& values, bool runs) {
    roaring_bitmap_t* r = roaring_bitmap_of_ptr(values.size(), values.data());
    if (runs) roaring_bitmap_run_optimize(r);
    std::string bytes(roaring_bitmap_portable_size_in_bytes(r), '\0');
    roaring_bitmap_portable_serialize(r, bytes.data());
    roaring_bitmap_free(r);
    return bytes;
}

}  // namespace quorvel::testing
