// Gives memory the allocator holds freed back to the system. Work that
// builds and drops many small pieces (a long list turned into JSON) leaves
// them freed but resident in the heap it used; this returns such pages
// instead of keeping them with the process until it ends.
#ifndef BASE_MEMORY_RELEASE_H_
#define BASE_MEMORY_RELEASE_H_

namespace base {

// Where the allocator cannot be asked, does nothing.
void ReturnFreedMemory();

}  // namespace base

#endif  // BASE_MEMORY_RELEASE_H_
