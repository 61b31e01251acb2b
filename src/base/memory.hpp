// Advice to the operating system about the buffers a run fills whole (a
// text read into place, the output built for a large text). Relies only on the platform's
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

// Asks that the whole pages inside [data, data + size) be mapped now, in one
// call, rather than faulted in one at a time as the bytes are first written:
// for a buffer about to be filled whole, such as a file read into place.
void populate_pages(void* data, std::size_t size);

// Asks the allocator to serve even the largest blocks from its own heap and
// to keep what is freed there, rather than map each large block afresh and
// give it back when freed: a large text is materialised whole many times
// over, and each fresh mapping is faulted in page by page again. Call it
// once, at the start of the process, before any large block is taken.
void keep_freed_blocks_for_reuse();

}  // namespace kelvarine
