// SPDX-License-Identifier: MIT

// Package cloop is the library's one C baseline, bench/c_loop.h, called
// from Go: the loops every binding's cost command is held against, on the
// linked library, with the typical record they all time.
package cloop

/*
#cgo pkg-config: vorelin
#cgo CFLAGS: -I${SRCDIR}/../../../../bench
#include <stdlib.h>
#include <vorelin.h>
#include "c_loop.h"

static int recordText(char *out) { return VorelinLoopRecordText(&Vorelin_AESEncrypt, out); }
static int64_t encrypt64(int64_t n) { return VorelinLoopEncrypt64(&Vorelin_AESEncrypt, n); }
static int64_t record(const char *text, int64_t n) { return VorelinLoopRecord(&Vorelin_DecryptDeviceInfo, text, n); }
static int decryptOnce(const char *hex, size_t length) {
	return VorelinLoopDecryptOnce(&Vorelin_AESDecrypt, hex, length);
}

// One library call, for the bare cgo call timed from Go.
static int32_t recordCall(const char *text, char *texts, size_t size) {
	int32_t ints[4];
	return Vorelin_DecryptDeviceInfo(text, texts, texts + size, texts + 2 * size, &ints[0], &ints[1], &ints[2],
	                                 &ints[3], texts + 3 * size);
}
*/
import "C"

import (
	"errors"
	"time"
	"unsafe"
)

// The inputs of the loops.
const (
	Password = C.VORELIN_LOOP_PASSWORD // Encrypt64's password; its payload is 64 zero bytes
	Nonce    = C.VORELIN_LOOP_NONCE    // the typical record's nonce
	Inner    = C.VORELIN_LOOP_INNER    // the typical record's inner record
)

// RecordText is the typical record, the one `c_loop LIB record-text` prints.
func RecordText() (string, error) {
	var out [256]C.char
	if C.recordText(&out[0]) == 0 {
		return "", errors.New("the library does not encrypt the typical record's inner record")
	}
	return C.GoString(&out[0]), nil
}

// Encrypt64 encrypts the 64-byte payload n times and returns how many
// calls succeeded.
func Encrypt64(n int) int { return int(C.encrypt64(C.int64_t(n))) }

// Record opens record n times and returns how many calls opened it.
func Record(record string, n int) int {
	text := C.CString(record)
	defer C.free(unsafe.Pointer(text))
	return int(C.record(text, C.int64_t(n)))
}

// DecryptTime decrypts hex under Password once, in a copy, as the loop's
// decrypt mode does, and returns the time it took; false when it did not
// decrypt.
func DecryptTime(hex string) (time.Duration, bool) {
	text := C.CString(hex)
	defer C.free(unsafe.Pointer(text))
	start := time.Now()
	ok := C.decryptOnce(text, C.size_t(len(hex))) == 1
	return time.Since(start), ok
}

// RecordCalls opens record n times, one cgo call each and no other work:
// the cgo call's own cost over the loop.
func RecordCalls(record string, n int) int {
	text := C.CString(record)
	defer C.free(unsafe.Pointer(text))
	size := C.size_t(len(record) + 1)
	texts := (*C.char)(C.malloc(4 * size))
	defer C.free(unsafe.Pointer(texts))
	opened := 0
	for i := 0; i < n; i++ {
		opened += int(C.recordCall(text, texts, size))
	}
	return opened
}
