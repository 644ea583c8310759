/* The part of iconv that zbar's QR decoder uses, for a platform without one (see iconv.c). */
#ifndef ZENDARI_ZBAR_ICONV_H
#define ZENDARI_ZBAR_ICONV_H

#include <stddef.h>

typedef void* iconv_t;

iconv_t iconv_open(const char* tocode, const char* fromcode);
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);
int iconv_close(iconv_t cd);

#endif
