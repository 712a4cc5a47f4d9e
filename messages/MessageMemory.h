#pragma once
// Memory for messages and their bytes, kept for reuse instead of going back to the heap.
//
// A received message is made by the thread that reads the rings and freed by the thread that
// delivers it. The heap serves that by locking the arena of the thread that made it on almost
// every free, and both threads then queue on that lock many times a message. Here a freed block
// goes into a small cache of the freeing thread, and once that is full onto a shared stack of
// its size, from which a thread whose own cache ran dry takes all at once: no lock, no wait.
// What is kept is bounded (a few hundred KiB per size); the rest goes back to the heap.
#include <cstddef>

namespace zorv::messageMemory {

// Blocks up to this size are kept; larger ones come from the heap and go back to it.
constexpr std::size_t kLargestKept = 2048;

// At least `size` bytes, aligned like operator new; throws std::bad_alloc.
void* take(std::size_t size);
// A block from take() with the same size; null is ignored.
void give(void* block, std::size_t size) noexcept;

// Blocks held on the shared stack of the size class that `size` falls in (0 for larger sizes).
std::size_t sharedCount(std::size_t size);
// The most a shared stack holds for that size class.
std::size_t sharedLimit(std::size_t size);
// Blocks in the calling thread's cache for that size class.
std::size_t ownCount(std::size_t size);
// The most a thread's cache holds per size class.
constexpr std::size_t kOwnLimit = 32;

}  // namespace zorv::messageMemory
