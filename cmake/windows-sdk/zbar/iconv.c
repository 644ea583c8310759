/* A small iconv for zbar's QR decoder: into UTF-8 from UTF-8 (which checks the bytes are well-formed
   UTF-8) and from ISO-8859-1, the two character sets a QR code's text is given in by default or by its
   own marker. Any other pair is refused as the standard iconv refuses one it lacks (EINVAL), and the decoder
   then tries the next character set it knows of.

   Conversion is character by character and stops before a character that is ill-formed (EILSEQ), cut off
   at the end of the input (EINVAL) or too long for what is left of the output (E2BIG), with the pointers
   and counts after the last whole character, as the standard asks. */
#include "iconv.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

enum { FROM_UTF8 = 1, FROM_LATIN1 = 2 };

/* The converters are stateless, so a handle is just which one: the address of one of these. */
static const int utf8_converter = FROM_UTF8;
static const int latin1_converter = FROM_LATIN1;

static int names(const char* name, const char* const* known) {
  for (; *known; ++known) {
    const char* a = name;
    const char* b = *known;
    while (*a && *b) {
      char c = *a;
      if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
      if (c != *b) break;
      ++a;
      ++b;
    }
    if (!*a && !*b) return 1;
  }
  return 0;
}

static const char* const utf8_names[] = {"UTF-8", "UTF8", 0};
static const char* const latin1_names[] = {"ISO8859-1", "ISO-8859-1", "ISO_8859-1", "LATIN1", "L1", 0};

iconv_t iconv_open(const char* tocode, const char* fromcode) {
  if (tocode && fromcode && names(tocode, utf8_names)) {
    if (names(fromcode, utf8_names)) return (iconv_t)&utf8_converter;
    if (names(fromcode, latin1_names)) return (iconv_t)&latin1_converter;
  }
  errno = EINVAL;
  return (iconv_t)-1;
}

int iconv_close(iconv_t cd) {
  if (cd != (iconv_t)&utf8_converter && cd != (iconv_t)&latin1_converter) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

/* The length of the well-formed UTF-8 character at the start of `in` (of `left` bytes), 0 when it is
   ill-formed, -1 when it is cut off by the end of the input. Overlong forms, surrogates and code points
   beyond U+10FFFF are ill-formed. */
static int utf8_length(const unsigned char* in, size_t left) {
  const unsigned char c = in[0];
  int length;
  unsigned char low = 0x80, high = 0xBF; /* the range of the second byte */
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) length = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else
    return 0;
  for (int i = 1; i < length; ++i) {
    if ((size_t)i >= left) return -1;
    if (in[i] < (i == 1 ? low : 0x80) || in[i] > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft) {
  if (cd != (iconv_t)&utf8_converter && cd != (iconv_t)&latin1_converter) {
    errno = EBADF;
    return (size_t)-1;
  }
  /* No input: back to the initial state, which a stateless converter is always in. */
  if (!inbuf || !*inbuf) return 0;
  const int from = *(const int*)cd;
  while (*inbytesleft > 0) {
    const unsigned char* in = (const unsigned char*)*inbuf;
    unsigned char character[2];
    const unsigned char* write = in;
    size_t taken, written;
    if (from == FROM_UTF8) {
      const int length = utf8_length(in, *inbytesleft);
      if (length == 0) {
        errno = EILSEQ;
        return (size_t)-1;
      }
      if (length < 0) {
        errno = EINVAL;
        return (size_t)-1;
      }
      taken = written = (size_t)length;
    } else {
      taken = 1;
      if (in[0] < 0x80) {
        written = 1;
      } else {
        character[0] = (unsigned char)(0xC0 | (in[0] >> 6));
        character[1] = (unsigned char)(0x80 | (in[0] & 0x3F));
        write = character;
        written = 2;
      }
    }
    if (written > *outbytesleft) {
      errno = E2BIG;
      return (size_t)-1;
    }
    memcpy(*outbuf, write, written);
    *outbuf += written;
    *outbytesleft -= written;
    *inbuf += taken;
    *inbytesleft -= taken;
  }
  return 0;
}
