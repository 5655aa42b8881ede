/* The iconv interface for the Windows build of poppler-cpp, which converts
 * only between UTF-8 and UTF-16LE: mingw-w64 has no iconv, and these two are
 * all the conversions that library asks for. Any other pair fails to open
 * with EINVAL. */
#ifndef ZK_WINDOWS_ICONV_H_
#define ZK_WINDOWS_ICONV_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* iconv_t;

iconv_t iconv_open(const char* to_code, const char* from_code);
size_t iconv(iconv_t cd, char** in, size_t* in_left, char** out, size_t* out_left);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif /* ZK_WINDOWS_ICONV_H_ */
