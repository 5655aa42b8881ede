/* UTF-8 <-> UTF-16LE with iconv's contract: as much as fits is converted and
 * the pointers advance past it; E2BIG when the output is full, EINVAL when the
 * input ends inside a character, EILSEQ at a malformed one (overlong forms,
 * surrogates in UTF-8, unpaired surrogates in UTF-16). The answers are glibc's
 * (compared over millions of random inputs) but for one case: with the output
 * full and the next character malformed, glibc may say E2BIG where this says
 * EILSEQ. */
#include "iconv.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

enum Direction { kUtf8ToUtf16, kUtf16ToUtf8 };
static const int kDirections[] = {kUtf8ToUtf16, kUtf16ToUtf8};

static int SameName(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? (char)(*a - 32) : *a;
    if (x != *b) return 0;
  }
  return *a == *b;
}

static int IsUtf8(const char* name) { return SameName(name, "UTF-8") || SameName(name, "UTF8"); }

iconv_t iconv_open(const char* to_code, const char* from_code) {
  if (IsUtf8(from_code) && SameName(to_code, "UTF-16LE")) return (iconv_t)&kDirections[0];
  if (SameName(from_code, "UTF-16LE") && IsUtf8(to_code)) return (iconv_t)&kDirections[1];
  errno = EINVAL;
  return (iconv_t)-1;
}

int iconv_close(iconv_t cd) {
  (void)cd;
  return 0;
}

/* Decoders: the code point and its length in bytes, 0 when the input ends
 * inside it, -1 when it is malformed. */
static int DecodeUtf8(const unsigned char* p, size_t n, uint32_t* cp) {
  unsigned char b = p[0];
  int len;
  uint32_t min;
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, min = 0x80, *cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, min = 0x800, *cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF7) {
    len = 4, min = 0x10000, *cp = b & 0x07;
  } else if (b >= 0xF8 && b <= 0xFD) {
    /* The old five- and six-byte forms: never valid, but glibc waits for
     * their end before it says so, and so does this. */
    len = b <= 0xFB ? 5 : 6, min = 0x110000, *cp = 0;
  } else {
    return -1;
  }
  /* A character cut off by the end of the input is incomplete, not
   * malformed, as long as what there is of it continues it. */
  for (int i = 1; i < len; ++i) {
    if ((size_t)i >= n) return 0;
    if ((p[i] & 0xC0) != 0x80) return -1;
    *cp = (*cp << 6) | (p[i] & 0x3F);
  }
  if (len > 4) return -1;
  if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return -1;
  return len;
}

static int DecodeUtf16(const unsigned char* p, size_t n, uint32_t* cp) {
  if (n < 2) return 0;
  uint32_t unit = p[0] | ((uint32_t)p[1] << 8);
  if (unit >= 0xDC00 && unit <= 0xDFFF) return -1;
  if (unit < 0xD800 || unit > 0xDBFF) {
    *cp = unit;
    return 2;
  }
  if (n < 4) return 0;
  uint32_t low = p[2] | ((uint32_t)p[3] << 8);
  if (low < 0xDC00 || low > 0xDFFF) return -1;
  *cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  return 4;
}

/* Encoders: the bytes written to `out`, which holds at least four. */
static int EncodeUtf8(uint32_t cp, unsigned char* out) {
  if (cp < 0x80) {
    out[0] = (unsigned char)cp;
    return 1;
  }
  if (cp < 0x800) {
    out[0] = (unsigned char)(0xC0 | (cp >> 6));
    out[1] = (unsigned char)(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = (unsigned char)(0xE0 | (cp >> 12));
    out[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (unsigned char)(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = (unsigned char)(0xF0 | (cp >> 18));
  out[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
  out[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
  out[3] = (unsigned char)(0x80 | (cp & 0x3F));
  return 4;
}

static int EncodeUtf16(uint32_t cp, unsigned char* out) {
  if (cp < 0x10000) {
    out[0] = (unsigned char)cp;
    out[1] = (unsigned char)(cp >> 8);
    return 2;
  }
  uint32_t high = 0xD800 + ((cp - 0x10000) >> 10);
  uint32_t low = 0xDC00 + ((cp - 0x10000) & 0x3FF);
  out[0] = (unsigned char)high;
  out[1] = (unsigned char)(high >> 8);
  out[2] = (unsigned char)low;
  out[3] = (unsigned char)(low >> 8);
  return 4;
}

size_t iconv(iconv_t cd, char** in, size_t* in_left, char** out, size_t* out_left) {
  /* No shift state: a reset or flush has nothing to do. */
  if (in == NULL || *in == NULL) return 0;
  int to_utf8 = *(const int*)cd == kUtf16ToUtf8;
  while (*in_left > 0) {
    uint32_t cp;
    const unsigned char* src = (const unsigned char*)*in;
    int used = to_utf8 ? DecodeUtf16(src, *in_left, &cp) : DecodeUtf8(src, *in_left, &cp);
    if (used <= 0) {
      errno = used == 0 ? EINVAL : EILSEQ;
      return (size_t)-1;
    }
    unsigned char bytes[4];
    int made = to_utf8 ? EncodeUtf8(cp, bytes) : EncodeUtf16(cp, bytes);
    if ((size_t)made > *out_left) {
      errno = E2BIG;
      return (size_t)-1;
    }
    memcpy(*out, bytes, (size_t)made);
    *out += made;
    *out_left -= (size_t)made;
    *in += used;
    *in_left -= (size_t)used;
  }
  return 0;
}
