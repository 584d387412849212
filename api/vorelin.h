/* SPDX-License-Identifier: MIT */
/*
 * vorelin: communication keys, request signatures and payload encryption for
 * hosts that talk to networked devices.
 *
 * Five plain C functions over caller-owned buffers. No call's result depends
 * on an earlier call; the library starts no threads, opens no files and logs
 * nothing; every function is re-entrant and may run on any number of threads
 * at once, but none is async-signal-safe (docs/ABI.md).
 * Texts are bytes up to their first zero byte; no encoding is assumed.
 *
 * AES comes from OpenSSL's libcrypto. On its first cipher use the library
 * tells OpenSSL to skip its configuration file; that has no effect when
 * OpenSSL is already initialised, so a host that wants openssl.cnf loaded
 * initialises OpenSSL before its first call into the library.
 *
 * What the module keeps between calls: the AES-256-CBC cipher it fetches from
 * OpenSSL once, and up to 64 cipher contexts (one per CPU slot, about 640
 * bytes each with OpenSSL 3.0), which save making one per call; a context is
 * keyed with zeros before it is kept, so no call's key outlives the call.
 * Both are released together, after every call under way has left: on Linux
 * by the module's exit handler, which runs at process exit just before
 * OpenSSL's clean-up and when the module is unloaded; on Windows when the DLL
 * is unloaded. A host must not unload the library while a call may be
 * running.
 *
 * During process exit (from exit handlers, or from threads still running
 * while exit runs): Vorelin_MakeCommKey and Vorelin_MakeSignature, which use
 * no OpenSSL, always give the right answer. OpenSSL registers its own exit
 * clean-up when it is first used, so that clean-up runs before any exit
 * handler registered earlier. Once exit has reached that clean-up, or the library's own handler
 * that runs just before it, a cipher export (Vorelin_AESEncrypt,
 * Vorelin_AESDecrypt, Vorelin_DecryptDeviceInfo) may fail, returning -1 (0
 * for Vorelin_DecryptDeviceInfo) with nothing written; cipher calls already
 * under way on other threads finish before the clean-up runs, however long
 * they take (docs/ABI.md says what that means for a stopped thread). No
 * export ever crashes, reads freed memory or writes a wrong result.
 */
#ifndef VORELIN_H
#define VORELIN_H

#include <stddef.h>
#include <stdint.h>

/* The library's version. The same major version keeps the five functions,
 * their parameters and their results; CI checks that these equal the
 * version the build declares. */
#define VORELIN_VERSION_MAJOR 1
#define VORELIN_VERSION_MINOR 0
#define VORELIN_VERSION_PATCH 0
#define VORELIN_VERSION_STRING "1.0.0"

/* VORELIN_API: symbol visibility. On Windows the module-definition file
 * exports the functions by plain name and ordinal, so building the DLL adds
 * nothing and users import. Elsewhere the five functions are the only symbols
 * the shared object makes visible. */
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

/* VORELIN_CALL: standard-call on 32-bit Windows (the callee removes its
 * arguments), the platform's C convention everywhere else. */
#if defined(_WIN32) && !defined(_WIN64)
#define VORELIN_CALL __stdcall
#else
#define VORELIN_CALL
#endif

/* Output sizes, zero byte included. */
#define VORELIN_COMM_KEY_SIZE 25  /* 24 Base64 characters */
#define VORELIN_SIGNATURE_SIZE 65 /* 64 lowercase hex characters */

/* Sizes that depend on the input. VORELIN_AES_HEX_LENGTH: the hex length
 * Vorelin_AESEncrypt gives for plainLen >= 0 bytes, as a uint64_t, which
 * holds it for every int32_t length. It is the hexOutSize to pass, not the
 * buffer's size: VORELIN_AES_HEX_SIZE is the size to allocate, one byte more
 * for the zero byte (a buffer of only VORELIN_AES_HEX_LENGTH bytes is
 * overrun by one). Both are uint64_t: check against UINT32_MAX and cast
 * before passing one as hexOutSize, or -Wconversion warns.
 * VORELIN_AES_MAX_PLAIN_LENGTH: the largest plainLen that encrypts, the last
 * whose hex length (2,147,483,616) fits the int32_t result; one byte more
 * returns -1.
 * VORELIN_DEVICE_TEXT_SIZE: the size of each text output of
 * Vorelin_DecryptDeviceInfo for a record of recordLen = strlen(record)
 * characters. All are constant expressions for constant arguments. */
#define VORELIN_AES_HEX_LENGTH(plainLen) ((uint64_t)32 * ((uint64_t)(plainLen) / 16 + 1))
#define VORELIN_AES_HEX_SIZE(plainLen) (VORELIN_AES_HEX_LENGTH(plainLen) + 1)
#define VORELIN_AES_MAX_PLAIN_LENGTH 1073741807
#define VORELIN_DEVICE_TEXT_SIZE(recordLen) ((size_t)(recordLen) + 1)

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Decrypts the hex ciphertext in hexInOut (as made by Vorelin_AESEncrypt)
 * under password, in place. hexInOut is a zero-terminated text. Upper- and
 * lowercase hex are accepted; other characters decode leniently and then
 * normally fail the padding check. The text must hold nothing but the hex:
 * one that ends in a line break, as a hex file read whole does, returns -1.
 *
 * Returns the plaintext length n >= 0: the plaintext is in hexInOut[0, n), and
 * no zero byte is added after it. Returns -1, with hexInOut left exactly as it
 * was, when the text is empty, does not decode to whole 16-byte blocks, fails
 * the padding check, a pointer is null, or memory runs out.
 * The reserved arguments are ignored; they keep their places for callers that
 * pass them.
 */
VORELIN_API int32_t VORELIN_CALL Vorelin_AESDecrypt(const char *password, int32_t reserved1,
                                                    int32_t reserved2, char *hexInOut, int32_t reserved3);

/*
 * Encrypts plainLen bytes of plain under password (AES-256-CBC, PKCS#7) and
 * writes the ciphertext as lowercase hex text with its zero byte to hexOut.
 * The hex length is VORELIN_AES_HEX_LENGTH(plainLen); hexOut must hold
 * hexOutSize + 1 bytes (VORELIN_AES_HEX_SIZE(plainLen) for the exact text),
 * and a text of exactly hexOutSize characters is accepted.
 *
 * Returns the number of hex characters written, or -1 with hexOut untouched
 * when the text would exceed hexOutSize, plainLen is negative or above
 * VORELIN_AES_MAX_PLAIN_LENGTH, a pointer is
 * null (plain may be null when plainLen is 0), or memory runs out.
 * Equal password and payload always give equal text.
 */
VORELIN_API int32_t VORELIN_CALL Vorelin_AESEncrypt(const char *password, const void *plain, int32_t plainLen,
                                                    char *hexOut, uint32_t hexOutSize);

/*
 * Opens a device information record: comma-separated name=value fields, of
 * which the first 20 are read. "data" holds the hex ciphertext of an inner
 * record and "nonce" the password it was encrypted under. The inner record's
 * first 20 fields fill the outputs: "MAC" -> macOut, "IP" -> ipOut,
 * "ssh", "brd", "tsw", "ccp" -> the four integers (decimal, saturating to
 * 32 bits). For a repeated name the later field wins.
 *
 * Returns 1 when the record was opened: plainOut gets the decrypted inner
 * record, nonceOut the nonce, and each other output only when its field is
 * present. Returns 0 and writes nothing when the record has no non-empty
 * nonce, its data does not decrypt, record is null, or memory runs out.
 * Each text output must hold VORELIN_DEVICE_TEXT_SIZE(strlen(record)) bytes.
 * Any output may be null, and is then not written. To tell a written optional
 * output from an untouched one, a host fills it first with what no field
 * gives: macOut and ipOut with a text starting with ',' (no value holds a
 * comma), and an integer output, which can receive any 32-bit value, with
 * two different values in two calls (a record always gives the same outputs).
 */
VORELIN_API int32_t VORELIN_CALL Vorelin_DecryptDeviceInfo(const char *record, char *plainOut, char *macOut,
                                                           char *nonceOut, int32_t *sshOut, int32_t *brdOut,
                                                           int32_t *tswOut, int32_t *ccpOut, char *ipOut);

/*
 * Writes the communication key of text, the Base64 form of its MD5 digest
 * (24 characters ending in "==") and a zero byte, to keyOut, which must hold
 * VORELIN_COMM_KEY_SIZE bytes. A null text counts as the empty text.
 * Returns 24, or 0 with nothing written when keyOut is null.
 */
VORELIN_API int32_t VORELIN_CALL Vorelin_MakeCommKey(const char *text, char *keyOut);

/*
 * Writes the HMAC-SHA256, under the library's signing key, of the message
 * part1 + part3 + part2 (joined in that order, nothing between them) as 64
 * lowercase hex characters and a zero byte to sigOut, which must hold
 * VORELIN_SIGNATURE_SIZE bytes. A null part counts as the empty text.
 * Returns 64, or 0 with nothing written when sigOut is null.
 */
VORELIN_API int32_t VORELIN_CALL Vorelin_MakeSignature(const char *part1, const char *part2,
                                                       const char *part3, char *sigOut);

#ifdef __cplusplus
}
#endif

#endif /* VORELIN_H */
