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

// Gives the system back the whole pages inside the heap's free blocks,
// which `keep_freed_blocks_for_reuse` otherwise keeps mapped: a block taken
// there later is faulted in again only as far as it is written. Where the
// platform's allocator has no such call, nothing changes.
void return_free_pages() noexcept;

// Grows the calling thread's own heap at once by `size` bytes, left free for
// its next allocations, and asks that the whole huge pages inside be backed
// by huge pages when first touched. Without it a worker's heap grows a page
// or two at a time as it first fills, each step a call that locks the
// process's address map against every other thread's page faults, and each
// page is faulted in on its own. Nothing is written into the room: it costs
// address space, not memory, until used (then in huge pages where the
// system grants them, so a thread's memory grows in steps of up to 2 MiB
// rather than 4 KiB). Takes effect only after
// `keep_freed_blocks_for_reuse` (else the block is mapped on its own and
// given back); call it first thing on a thread that will allocate much, not
// on the main thread, whose heap is the process's own. Where the platform's
// allocator has no per-thread heaps or the room cannot be had, nothing
// changes but speed.
void prepare_thread_heap(std::size_t size) noexcept;

// The room a worker thread asks for: a quarter of the largest heap the
// allocator gives a thread. A worker that needs more grows past it as it
// would have without.
inline constexpr std::size_t worker_heap_room = std::size_t{16} << 20;

}  // namespace kelvarine
