// Large buffers that are filled once, front to back.
#pragma once

#include <cstddef>

namespace json {

// Asks for huge pages under a large buffer about to be filled: one fault per
// 2 MiB instead of one per 4 KiB. Only whole huge pages inside it are
// advised, so nothing outside the buffer is touched.
void adviseHugePages(const void* data, size_t bytes);

}  // namespace json
