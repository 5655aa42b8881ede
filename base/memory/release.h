// Gives memory the allocator holds freed back to the system. Work that
// builds and drops many small pieces (a long list turned into JSON) leaves
// them freed but resident in the heap it used; this returns such pages
// instead of keeping them with the process until it ends.
#ifndef BASE_MEMORY_RELEASE_H_
#define BASE_MEMORY_RELEASE_H_

namespace base {

// Where the allocator cannot be asked, does nothing.
void ReturnFreedMemory();

// Makes every thread allocate from one heap. glibc otherwise gives a thread
// that finds the heap busy a heap of its own (up to eight per core), and each
// heap keeps what was freed in it for its own next allocations: work spread
// over threads, such as a book read on one thread while its passages are
// embedded on eight others, then holds every thread's high-water mark at
// once, tens of megabytes above what is in use. Called by the program first
// thing, before it starts a thread. Elsewhere does nothing.
void UseOneHeap();

}  // namespace base

#endif  // BASE_MEMORY_RELEASE_H_
