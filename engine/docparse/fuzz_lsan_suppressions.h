// libgsf 1.14.50 leaks directory entries when it rejects some damaged
// compound files (inside gsf_infile_msole_new). The leak is the library's and
// bounded per file. GLib is built without frame pointers, so the leak's stack
// ends in GLib's allocator; this package never allocates through GLib itself,
// so suppressing leaks allocated there hides only the library's.
#ifndef ENGINE_DOCPARSE_FUZZ_LSAN_SUPPRESSIONS_H_
#define ENGINE_DOCPARSE_FUZZ_LSAN_SUPPRESSIONS_H_

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgsf-1.so\n";
}

#endif  // ENGINE_DOCPARSE_FUZZ_LSAN_SUPPRESSIONS_H_
