/* SPDX-License-Identifier: MIT */
/*
 * vorelin: communication keys, request signatures and payload encryption for
 * hosts that talk to networked devices. Five plain C functions over
 * caller-owned buffers; no call's result depends on an earlier call. The
 * library starts no threads, opens no files and logs nothing; every function
 * is re-entrant and thread-safe, none is async-signal-safe. Texts are bytes up
 * to their first zero byte; no encoding is assumed.
 *
 * AES comes from OpenSSL's libcrypto. The library tells OpenSSL to skip its
 * configuration file, which has no effect once OpenSSL is initialised: a host
 * that wants openssl.cnf initialises OpenSSL before its first call.
 *
 * At process exit Vorelin_MakeCommKey and Vorelin_MakeSignature still answer;
 * the cipher exports may fail (-1, or 0 for Vorelin_DecryptDeviceInfo) with
 * nothing written, and never crash or give a wrong result. Cipher calls
 * already under way on other threads finish before OpenSSL's clean-up runs,
 * however long they take. A host must not unload the library while a call may be running.
 * docs/ABI.md says what the module keeps and what exit means for a stopped
 * thread, or one that left a call by siglongjmp.
 */
#ifndef VORELIN_H
#define VORELIN_H

#include <stddef.h>
#include <stdint.h>

/* A major version keeps the five functions, their parameters and results. */
#define VORELIN_VERSION_MAJOR 1
#define VORELIN_VERSION_MINOR 0
#define VORELIN_VERSION_PATCH 0
#define VORELIN_VERSION_STRING "1.0.0"

/* Symbol visibility: the five functions are the module's only exports. */
#if defined(_WIN32)
#if defined(VORELIN_BUILDING_LIBRARY) || defined(VORELIN_STATIC)
#define VORELIN_API
#else
#define VORELIN_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define VORELIN_API __attribute__((visibility("default")))
#else
#define VORELIN_API
#endif

/* Standard-call on 32-bit Windows, the platform's C convention elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define VORELIN_CALL __stdcall
#else
#define VORELIN_CALL
#endif

/* The three functions whose result is their only report of failure: GCC and
 * Clang warn a caller that drops it (a cast to void does not silence GCC). */
#if defined(__GNUC__)
#define VORELIN_WARN_UNUSED_RESULT __attribute__((warn_unused_result))
#else
#define VORELIN_WARN_UNUSED_RESULT
#endif

/* Output sizes, zero byte included: 24 Base64 or 64 hex characters. */
#define VORELIN_COMM_KEY_SIZE 25
#define VORELIN_SIGNATURE_SIZE 65

/* For plainLen >= 0, as uint64_t (check against UINT32_MAX and cast before
 * passing): the hex length Vorelin_AESEncrypt gives, the hexOutSize to pass;
 * the buffer size to allocate, one byte more for the zero byte; and the
 * largest plainLen that encrypts (hex length 2,147,483,616). */
#define VORELIN_AES_HEX_LENGTH(plainLen) ((uint64_t)32 * ((uint64_t)(plainLen) / 16 + 1))
#define VORELIN_AES_HEX_SIZE(plainLen) (VORELIN_AES_HEX_LENGTH(plainLen) + 1)
#define VORELIN_AES_MAX_PLAIN_LENGTH 1073741807
/* Each text output's size in Vorelin_DecryptDeviceInfo; recordLen = strlen(record). */
#define VORELIN_DEVICE_TEXT_SIZE(recordLen) ((size_t)(recordLen) + 1)

#ifdef __cplusplus
extern "C" {
#endif

/* Decrypts the hex text hexInOut (as Vorelin_AESEncrypt makes it, upper- or
 * lowercase) under password, in place; other characters decode leniently and
 * normally fail the padding, and a text ending in a line break fails. Returns
 * the plaintext length n, the plaintext in hexInOut[0, n) with no zero byte
 * added; or -1, hexInOut as it was, when the text is empty, not whole 16-byte
 * blocks, badly padded, a pointer is null, or memory runs out. The reserved
 * arguments are ignored. */
VORELIN_API VORELIN_WARN_UNUSED_RESULT int32_t VORELIN_CALL Vorelin_AESDecrypt(
    const char *password, int32_t reserved1, int32_t reserved2, char *hexInOut, int32_t reserved3);

/* Encrypts plainLen bytes of plain under password (AES-256-CBC, PKCS#7) to
 * lowercase hex and a zero byte in hexOut, which holds hexOutSize + 1 bytes
 * (VORELIN_AES_HEX_SIZE(plainLen) for the exact text).
 * Returns the hex length, VORELIN_AES_HEX_LENGTH(plainLen), or -1, hexOut
 * untouched, when that exceeds hexOutSize, plainLen is negative or above
 * VORELIN_AES_MAX_PLAIN_LENGTH, a pointer is null (plain may be when plainLen
 * is 0), or memory runs out. Equal inputs give equal text. */
VORELIN_API VORELIN_WARN_UNUSED_RESULT int32_t VORELIN_CALL Vorelin_AESEncrypt(const char *password,
                                                                               const void *plain,
                                                                               int32_t plainLen, char *hexOut,
                                                                               uint32_t hexOutSize);

/* Opens a device record: comma-separated name=value fields, the first 20
 * read; "data" is the hex ciphertext of an inner record, "nonce" its
 * password. The inner record's first 20 fields give "MAC" -> macOut, "IP" ->
 * ipOut, "ssh", "brd", "tsw", "ccp" -> the integers (decimal, saturating to
 * 32 bits); a repeated name's later field wins. Returns 1 with plainOut the
 * inner record, nonceOut the nonce and each other output written only when
 * its field is present; 0, nothing written, when there is no non-empty
 * nonce, the data does not decrypt, record is null, or memory runs out. Each
 * text output holds VORELIN_DEVICE_TEXT_SIZE(strlen(record)) bytes; a null
 * output is not written. To see whether an optional output was written, fill
 * macOut or ipOut first with a text starting with ',' (no value holds one),
 * and call twice with an integer output filled with two different values. */
VORELIN_API VORELIN_WARN_UNUSED_RESULT int32_t VORELIN_CALL
Vorelin_DecryptDeviceInfo(const char *record, char *plainOut, char *macOut, char *nonceOut, int32_t *sshOut,
                          int32_t *brdOut, int32_t *tswOut, int32_t *ccpOut, char *ipOut);

/* Writes the Base64 MD5 digest of text (24 characters ending in "==") and a
 * zero byte to keyOut (VORELIN_COMM_KEY_SIZE bytes); a null text is empty.
 * Returns 24, or 0, nothing written, when keyOut is null. */
VORELIN_API int32_t VORELIN_CALL Vorelin_MakeCommKey(const char *text, char *keyOut);

/* Writes the HMAC-SHA256, under the library's signing key, of part1 + part3 +
 * part2 (in that order) as 64 lowercase hex characters and a zero byte to
 * sigOut (VORELIN_SIGNATURE_SIZE bytes); a null part is empty. Returns 64, or
 * 0, nothing written, when sigOut is null. */
VORELIN_API int32_t VORELIN_CALL Vorelin_MakeSignature(const char *part1, const char *part2,
                                                       const char *part3, char *sigOut);

/* The five functions as pointers, for a host that loads the module itself. */
typedef int32_t(VORELIN_CALL *Vorelin_AESDecryptFn)(const char *, int32_t, int32_t, char *, int32_t);
typedef int32_t(VORELIN_CALL *Vorelin_AESEncryptFn)(const char *, const void *, int32_t, char *, uint32_t);
typedef int32_t(VORELIN_CALL *Vorelin_DecryptDeviceInfoFn)(const char *, char *, char *, char *, int32_t *,
                                                           int32_t *, int32_t *, int32_t *, char *);
typedef int32_t(VORELIN_CALL *Vorelin_MakeCommKeyFn)(const char *, char *);
typedef int32_t(VORELIN_CALL *Vorelin_MakeSignatureFn)(const char *, const char *, const char *, char *);

#ifdef __cplusplus
}
#endif

#endif /* VORELIN_H */
