// libgsf 1.14.50 leaks a directory entry when it rejects some damaged
// compound files (inside gsf_infile_msole_new). The leak is the library's and
// bounded per file; the fuzz targets that open compound files report leaks of
// their own code only.
#ifndef ENGINE_DOCPARSE_FUZZ_LSAN_SUPPRESSIONS_H_
#define ENGINE_DOCPARSE_FUZZ_LSAN_SUPPRESSIONS_H_

extern "C" const char* __lsan_default_suppressions() { return "leak:gsf_infile_msole_new\n"; }

#endif  // ENGINE_DOCPARSE_FUZZ_LSAN_SUPPRESSIONS_H_
