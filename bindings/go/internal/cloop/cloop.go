// SPDX-License-Identifier: MIT

// Package cloop times the library from C: the same calls the module makes,
// in a loop that never leaves C, as the baseline of the module's benchmarks.
package cloop

/*
#cgo pkg-config: vorelin
#include <stdlib.h>
#include <string.h>
#include <vorelin.h>

static int64_t encryptLoop(const char *password, const void *plain, int32_t plainLen, int64_t count) {
	char out[VORELIN_AES_HEX_SIZE(64)];
	int64_t total = 0;
	for (int64_t i = 0; i < count; ++i) {
		total += Vorelin_AESEncrypt(password, plain, plainLen, out, (uint32_t)VORELIN_AES_HEX_LENGTH(64));
	}
	return total;
}

static int64_t recordLoop(const char *record, int64_t count) {
	size_t size = VORELIN_DEVICE_TEXT_SIZE(strlen(record));
	char *texts = malloc(4 * size);
	int64_t opened = 0;
	for (int64_t i = 0; texts != NULL && i < count; ++i) {
		int32_t ints[4];
		opened += Vorelin_DecryptDeviceInfo(record, texts, texts + size, texts + 2 * size, &ints[0], &ints[1],
		                                    &ints[2], &ints[3], texts + 3 * size);
	}
	free(texts);
	return opened;
}
static int32_t recordOnce(const char *record, char *texts, size_t size) {
	int32_t ints[4];
	return Vorelin_DecryptDeviceInfo(record, texts, texts + size, texts + 2 * size, &ints[0], &ints[1],
	                                 &ints[2], &ints[3], texts + 3 * size);
}
*/
import "C"

import "unsafe"

// Encrypt encrypts payload (at most 64 bytes) count times.
func Encrypt(password string, payload []byte, count int) int64 {
	pw := C.CString(password)
	defer C.free(unsafe.Pointer(pw))
	plain := C.CBytes(payload)
	defer C.free(plain)
	return int64(C.encryptLoop(pw, plain, C.int32_t(len(payload)), C.int64_t(count)))
}

// OpenRecord opens record count times and returns how many opened.
func OpenRecord(record string, count int) int64 {
	r := C.CString(record)
	defer C.free(unsafe.Pointer(r))
	return int64(C.recordLoop(r, C.int64_t(count)))
}

// OpenRecordFromGo opens record count times, one cgo call each.
func OpenRecordFromGo(record string, count int) int64 {
	r := C.CString(record)
	defer C.free(unsafe.Pointer(r))
	size := C.size_t(len(record) + 1)
	texts := (*C.char)(C.malloc(4 * size))
	defer C.free(unsafe.Pointer(texts))
	var opened int64
	for i := 0; i < count; i++ {
		opened += int64(C.recordOnce(r, texts, size))
	}
	return opened
}
