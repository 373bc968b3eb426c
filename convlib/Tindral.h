#ifndef TINDRAL_H
#define TINDRAL_H
/* Tindral: a float and its four-byte memory image, both ways.
   Callers bind the functions at run time by their export names. */

/* The platform's standard calling convention for library functions. */
#if defined(_WIN32) && !defined(_WIN64)
#define TINDRAL_CALL __stdcall
#else
#define TINDRAL_CALL
#endif

/* On Windows the .def file exports the names undecorated, with fixed
   ordinals; on ELF everything else is hidden and the export map lists them. */
#if defined(_WIN32)
#define TINDRAL_API
#else
#define TINDRAL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The float whose memory image the four bytes at `bytes` are (bits 0-7 at the
   lowest address). The pattern is not examined; no alignment needed. */
TINDRAL_API float TINDRAL_CALL InttoFloat(const unsigned char* bytes);

/* Writes exactly four bytes: the memory image of `value`. */
TINDRAL_API void TINDRAL_CALL FloattoInt(float value, unsigned char* bytes);

/* Pointer types for callers that look the functions up by name. */
typedef float (TINDRAL_CALL* Tindral_InttoFloat)(const unsigned char* bytes);
typedef void (TINDRAL_CALL* Tindral_FloattoInt)(float value, unsigned char* bytes);

#ifdef __cplusplus
}
#endif

#endif
