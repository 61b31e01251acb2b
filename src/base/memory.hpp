// Advice to the operating system about the few large buffers of a run (a
// text read whole, the output built for it). Relies only on the platform's
// memory calls. Promises: advice alone; where the platform has no such call,
// or refuses it, nothing changes but speed.
#pragma once

#include <cstddef>

namespace kelvarine {

// Asks that the whole huge pages inside [data, data + size) be backed by huge
// pages when first touched, so that a text of many megabytes is faulted in a
// few hundred times rather than tens of thousands. Call it before the bytes
// are written; a range too small to hold two huge pages is left alone.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace kelvarine
