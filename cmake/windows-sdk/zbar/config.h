/* zbar's configuration for the Windows SDK: the QR code symbology only, nothing else. */
#define ZBAR_VERSION_MAJOR 0
#define ZBAR_VERSION_MINOR 23
#define ZBAR_VERSION_PATCH 92
#define LIB_VERSION_MAJOR 0
#define LIB_VERSION_MINOR 3
#define LIB_VERSION_REVISION 0

/* A symbology at 0 is left out of the decoder, so a picture holding only such a code yields
   nothing. */
#define ENABLE_QRCODE 1
#define ENABLE_EAN 0
#define ENABLE_DATABAR 0
#define ENABLE_CODE128 0
#define ENABLE_CODE93 0
#define ENABLE_CODE39 0
#define ENABLE_CODABAR 0
#define ENABLE_I25 0
#define ENABLE_PDF417 0
#define ENABLE_SQCODE 0

/* These take the place of configure's header probes: each 1 promises that the toolchain has that
   header. */
#define HAVE_ERRNO_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_UNISTD_H 1
#define HAVE_MEMORY_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_SYS_STAT_H 1
#define STDC_HEADERS 1
/* Compiles the image scanner's statistics counters out. */
#define NO_STATS 1
