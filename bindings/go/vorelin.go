// SPDX-License-Identifier: MIT

// Package vorelin calls the vorelin library: communication keys, request
// signatures, AES-256-CBC payload encryption to and from hex text, and the
// opening of device information records.
//
// The library is linked through pkg-config (`#cgo pkg-config: vorelin`) and
// found at run time by the dynamic loader: the system's libvorelin.so.1, or
// the one that LD_LIBRARY_PATH or the program's run path names. A library
// that cannot be loaded stops the program before main, with the loader's
// message and exit status 127: there is no error value for it, so none of
// this package's errors means a missing library. A library of another
// deployment than the one expected (ExpectedFingerprint) is refused: every
// operation returns an error matching ErrLoad.
//
// Texts are bytes: a string or a []byte, passed as it is, in no encoding but
// its own. The library reads texts up to a zero byte, so a text that holds
// one is refused with ErrInvalidArgument rather than cut short. Every
// function is safe for concurrent use.
//
// The rules every binding of the library follows, and their table of cases
// that this module's tests run, are in the library's docs/BINDINGS.md.
package vorelin

/*
#cgo pkg-config: vorelin
#cgo LDFLAGS: -ldl
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vorelin.h>

// The header's size rules, as functions: cgo reads no function-like macro.
static uint64_t vorelinHexLength(int64_t plainLen) { return VORELIN_AES_HEX_LENGTH(plainLen); }

// Encrypts into out, which holds capacity bytes; when the text and its zero
// byte would not fit, returns minus the size it needs and writes nothing.
static int64_t vorelinEncrypt(const char *password, const void *plain, int32_t plainLen, char *out,
                              uint64_t capacity) {
	uint64_t size = VORELIN_AES_HEX_SIZE(plainLen);
	if (size > capacity) return -(int64_t)size;
	return Vorelin_AESEncrypt(password, plain, plainLen, out, (uint32_t)(size - 1));
}

// What vorelinOpen gives Go, by value (a pointer cgo is given escapes to
// the heap): its result, each text's length, payload, nonce, MAC, IP, in
// that order in out (-1 for an absent MAC or IP), and the integers, with a
// bit of present for each one there. Texts larger than out are in spill
// instead, memory of their own that vorelinDropTexts wipes and frees.
typedef struct {
	char *spill;
	int64_t lengths[4];
	int32_t ints[4];
	int32_t present;
	int32_t result;
} vorelinOpened;

enum { vorelinStackScratch = 4096 };

static const char *const vorelinIntegerNames[4] = {"ssh", "brd", "tsw", "ccp"};

// Whether the zero-terminated text holds name (three characters): glibc's
// strstr costs more to set up than this search takes on a short payload.
static int vorelinMentions(const char *text, const char *name) {
	for (const char *at = strchr(text, name[0]); at != NULL; at = strchr(at + 1, name[0])) {
		if (at[1] == name[1] && at[2] == name[2]) return 1;  // at[1] is not the zero byte: at[2] is there
	}
	return 0;
}

// Opens the record of recordLen bytes (no zero byte in it) with the
// scratch given: a zero-terminated copy of the record and the four text
// outputs, wiped before it returns. On 1 the texts are packed into out,
// or into opened->spill when out is too small for them. Returns 1 opened, 0
// did not open; -1 when the scratch is too small, or out is and there is no
// memory for the spill, with the size needed in opened->lengths[0] or [1]
// (the other 0), nothing written. Inlined into vorelinOpen, whose result it
// fills.
static inline __attribute__((always_inline)) int32_t vorelinOpenWith(const char *record, uint64_t recordLen,
                                                                     char *scratch, uint64_t scratchSize, char *out,
                                                                     uint64_t outSize, vorelinOpened *opened) {
	const uint64_t size = VORELIN_DEVICE_TEXT_SIZE(recordLen);
	const uint64_t need = recordLen + 1 + 4 * size;
	if (need > scratchSize) {
		opened->lengths[0] = (int64_t)need;
		opened->lengths[1] = 0;
		return -1;
	}
	char *copy = scratch, *payload = scratch + recordLen + 1;
	char *mac = payload + size, *nonce = mac + size, *ip = nonce + size;
	if (recordLen > 0) memcpy(copy, record, recordLen);
	copy[recordLen] = 0;
	mac[0] = ip[0] = ',';  // no value starts with a comma: still there, not written
	// The library writes the integers here rather than into opened, which
	// is copied out in 16-byte words: loads that its 4-byte stores would
	// hold up.
	int32_t ints[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
	int32_t result = Vorelin_DecryptDeviceInfo(copy, payload, mac, nonce, &ints[0], &ints[1], &ints[2], &ints[3], ip);
	int64_t *lengths = opened->lengths;
	if (result == 1) {
		// An integer that reads back as its start value was absent or
		// written with it, which takes a '-' and its name in the payload;
		// when both are there, a second call from another start tells.
		lengths[0] = (int64_t)strnlen(payload, size);
		int present = 0, unsure = 0;
		for (int i = 0; i < 4; ++i) {
			if (ints[i] != INT32_MIN) present |= 1 << i;
			else unsure |= 1 << i;
		}
		if (unsure != 0 && memchr(payload, '-', (size_t)lengths[0]) != NULL) {
			int twice = 0;
			for (int i = 0; i < 4; ++i) {
				if (unsure >> i & 1) twice |= vorelinMentions(payload, vorelinIntegerNames[i]);
			}
			if (twice) {
				int32_t again[4] = {0, 0, 0, 0};
				result = Vorelin_DecryptDeviceInfo(copy, payload, mac, nonce, &again[0], &again[1], &again[2],
				                                   &again[3], ip);
				for (int i = 0; i < 4; ++i) {
					if ((unsure >> i & 1) && again[i] == INT32_MIN) present |= 1 << i;
				}
			}
		}
		opened->present = present;
		for (int i = 0; i < 4; ++i) opened->ints[i] = ints[i];
	}
	if (result == 1) {
		lengths[1] = (int64_t)strnlen(nonce, size);
		lengths[2] = mac[0] == ',' ? -1 : (int64_t)strnlen(mac, size);
		lengths[3] = ip[0] == ',' ? -1 : (int64_t)strnlen(ip, size);
		uint64_t total = 0;
		for (int i = 0; i < 4; ++i) total += lengths[i] > 0 ? (uint64_t)lengths[i] : 0;
		opened->spill = NULL;
		if (total > outSize && (out = opened->spill = malloc(total)) == NULL) {
			lengths[0] = 0;
			lengths[1] = (int64_t)total;
			result = -1;
		} else {
			const char *texts[4] = {payload, nonce, mac, ip};
			for (int i = 0; i < 4; ++i) {
				if (lengths[i] <= 0) continue;
				memcpy(out, texts[i], (size_t)lengths[i]);
				out += lengths[i];
			}
		}
	}
	explicit_bzero(scratch, need);
	return result;
}

// vorelinOpenWith with the scratch on the C stack when it fits there, else
// the one given; -2 for a record that holds a zero byte, its offset in
// lengths[0].
static vorelinOpened vorelinOpen(const char *record, uint64_t recordLen, char *scratch, uint64_t scratchSize,
                                 char *out, uint64_t outSize) {
	vorelinOpened opened;
	const char *zero = recordLen > 0 ? memchr(record, 0, recordLen) : NULL;
	if (zero != NULL) {
		opened.lengths[0] = zero - record;
		opened.result = -2;
	} else if (scratch == NULL && recordLen + 1 + 4 * VORELIN_DEVICE_TEXT_SIZE(recordLen) <= vorelinStackScratch) {
		char stack[vorelinStackScratch];
		opened.result = vorelinOpenWith(record, recordLen, stack, sizeof stack, out, outSize, &opened);
	} else {
		opened.result = vorelinOpenWith(record, recordLen, scratch, scratchSize, out, outSize, &opened);
	}
	return opened;
}

// Wipes and frees the texts of a record that did not fit the memory given.
static void vorelinDropTexts(char *spill, uint64_t size) {
	explicit_bzero(spill, size);
	free(spill);
}

// The file the library was loaded from, resolved; NULL when unknown. The
// caller frees it.
static char *vorelinLibraryFile(void) {
	Dl_info info;
	if (dladdr((void *)&Vorelin_MakeCommKey, &info) == 0 || info.dli_fname == NULL) return NULL;
	return realpath(info.dli_fname, NULL);
}
*/
import "C"

import (
	"bytes"
	"crypto/subtle"
	"fmt"
	"math"
	"strconv"
	"sync"
	"unsafe"
)

// Text is what every text parameter takes: a string or a byte slice.
type Text interface {
	~string | ~[]byte
}

// Sizes from vorelin.h.
const (
	// CommKeyLength is the length of a communication key: 24 Base64 characters.
	CommKeyLength = C.VORELIN_COMM_KEY_SIZE - 1
	// SignatureLength is the length of a signature: 64 lowercase hex digits.
	SignatureLength = C.VORELIN_SIGNATURE_SIZE - 1
)

// The largest inputs, in bytes; one more is refused with ErrInvalidArgument
// before the library is called. Passwords and the texts to sign or key have
// no limit of their own.
const (
	// MaxPayloadSize is the largest payload Encrypt takes: its hex
	// ciphertext, AESHexLength(MaxPayloadSize) = 2,147,483,616 digits, still
	// fits the library's int32_t result.
	MaxPayloadSize = C.VORELIN_AES_MAX_PLAIN_LENGTH
	// MaxTextSize is the longest hex text Decrypt and DecryptLenient take
	// and the longest record OpenDeviceInfo takes, a final line end
	// included: the hex ciphertext of the largest payload and 1 MiB more for
	// a record's other fields and for white space, as the vorelin tool takes
	// (2,148,532,192). Where int is 32 bits, math.MaxInt32: no slice or
	// string there is longer.
	MaxTextSize = libraryTextSize*(strconv.IntSize/64) + math.MaxInt32*(1-strconv.IntSize/64)

	libraryTextSize = 32*(MaxPayloadSize/16+1) + 1<<20
)

// limits are MaxPayloadSize and MaxTextSize as the functions apply them;
// the package's tests lower them to call each function at its limit.
var limits = struct{ payload, text int }{MaxPayloadSize, MaxTextSize}

// tooLong refuses a size past limit, the value of the constant named.
func tooLong(what string, size, limit int, constant string) error {
	if size <= limit {
		return nil
	}
	return fmt.Errorf("%w: %s is %d bytes, more than %s (%d)", ErrInvalidArgument, what, size, constant, limit)
}

// cText is text with a zero byte after it, in Go memory, for a call that
// reads up to the zero byte. It refuses a text that holds one.
func cText[T Text](text T, what string) ([]byte, error) {
	buffer := make([]byte, len(text)+1)
	if err := copyText(buffer, text, what); err != nil {
		return nil, err
	}
	return buffer, nil
}

// copyText copies text and a zero byte to the start of buffer, refusing a
// text that holds a zero byte of its own.
func copyText[T Text](buffer []byte, text T, what string) error {
	n := copy(buffer, text)
	if i := bytes.IndexByte(buffer[:n], 0); i >= 0 {
		return fmt.Errorf("%w: %s holds a zero byte at offset %d", ErrInvalidArgument, what, i)
	}
	buffer[n] = 0
	return nil
}

// wipe clears a copy of a secret once the library is done with it.
func wipe(b []byte) {
	for i := range b {
		b[i] = 0
	}
}

func charPtr(buffer []byte) *C.char { return (*C.char)(unsafe.Pointer(&buffer[0])) }

// CommKey returns the communication key of text: the Base64 form of its MD5
// digest, 24 characters ending in "==".
func CommKey[T Text](text T) (string, error) {
	if err := usable(); err != nil {
		return "", err
	}
	in, err := cText(text, "text")
	if err != nil {
		return "", err
	}
	var key [C.VORELIN_COMM_KEY_SIZE]byte
	n := C.Vorelin_MakeCommKey(charPtr(in), (*C.char)(unsafe.Pointer(&key[0])))
	wipe(in)
	result := string(key[:n])
	wipe(key[:])
	return result, nil
}

// Signature returns the request signature of the three parts: the
// HMAC-SHA256, under the library's signing key, of part1, part3 and part2
// joined in that order, as 64 lowercase hex digits. Each part may be a
// string or a []byte of its own.
func Signature[P1, P2, P3 Text](part1 P1, part2 P2, part3 P3) (string, error) {
	if err := usable(); err != nil {
		return "", err
	}
	return signature(part1, part2, part3)
}

// signature is Signature without the check of the library.
func signature[P1, P2, P3 Text](part1 P1, part2 P2, part3 P3) (string, error) {
	var parts [3][]byte
	defer func() {
		for _, part := range parts {
			wipe(part)
		}
	}()
	var err error
	if parts[0], err = cText(part1, "part1"); err != nil {
		return "", err
	}
	if parts[1], err = cText(part2, "part2"); err != nil {
		return "", err
	}
	if parts[2], err = cText(part3, "part3"); err != nil {
		return "", err
	}
	var sig [C.VORELIN_SIGNATURE_SIZE]byte
	n := C.Vorelin_MakeSignature(charPtr(parts[0]), charPtr(parts[1]), charPtr(parts[2]),
		(*C.char)(unsafe.Pointer(&sig[0])))
	return string(sig[:n]), nil
}

// VerifySignature reports whether signature is the signature of the three
// parts: its 64 hex digits in either case, one final line end ("\n" or
// "\r\n") left out. Anything else, white space or a zero byte included, is
// false, never an error; the error is that of Signature for the parts. The
// digits are compared in constant time.
func VerifySignature[P1, P2, P3, S Text](part1 P1, part2 P2, part3 P3, signature S) (bool, error) {
	expected, err := Signature(part1, part2, part3)
	if err != nil {
		return false, err
	}
	given := trimLineEnd(signature)
	if len(given) != SignatureLength {
		return false, nil
	}
	// 'A' to 'F' become 'a' to 'f' and every other byte stays, without a
	// branch on the byte: only an uppercase digit can match a lowercase one.
	var folded [SignatureLength]byte
	for i := range folded {
		b := int(given[i])
		upper := subtle.ConstantTimeLessOrEq('A', b) & subtle.ConstantTimeLessOrEq(b, 'F')
		folded[i] = byte(b | upper<<5)
	}
	return subtle.ConstantTimeCompare([]byte(expected), folded[:]) == 1, nil
}

// AESHexLength returns the length of the hex text that Encrypt gives for a
// payload of plainLength bytes: 32 × (plainLength / 16 + 1).
func AESHexLength(plainLength int) (int, error) {
	if plainLength < 0 || plainLength > MaxPayloadSize {
		return 0, fmt.Errorf("%w: plainLength %d is outside 0..MaxPayloadSize (%d)", ErrInvalidArgument,
			plainLength, MaxPayloadSize)
	}
	return int(C.vorelinHexLength(C.int64_t(plainLength))), nil
}

// Encrypt returns payload encrypted under password (AES-256-CBC with PKCS#7
// padding, key and IV derived from the password) as lowercase hex. The
// payload may hold any bytes, zero bytes included, up to MaxPayloadSize.
// Equal password and payload always give equal text.
func Encrypt[P Text, D Text](password P, payload D) (string, error) {
	if err := usable(); err != nil {
		return "", err
	}
	return encrypt(password, payload)
}

// encrypt is Encrypt without the check of the library.
func encrypt[P Text, D Text](password P, payload D) (string, error) {
	if err := tooLong("payload", len(payload), limits.payload, "MaxPayloadSize"); err != nil {
		return "", err
	}
	// One block for the password's copy with its zero byte and the text:
	// 2 × len + 33 bytes hold any payload's hex and zero byte, and the
	// library's own rule decides in C.
	pwSize := len(password) + 1
	buffer := make([]byte, pwSize+2*len(payload)+33)
	n, err := encryptInto(buffer, password, payload)
	if err != nil {
		return "", err
	}
	return view(buffer[pwSize : pwSize+n : pwSize+n]), nil
}

// AppendEncrypt appends to dst the hex text that Encrypt returns for
// password and payload, and returns the extended slice; on an error it
// returns dst as it was. It writes nothing of dst but the bytes it appends.
// When dst has room for the text (AESHexLength of the payload's length) and
// the password's copy and the text fit scratchSize (1 MiB) with two bytes
// more, it allocates nothing: the library writes the text, and a zero byte
// after it, into a buffer kept between calls, and the text is copied from
// there.
func AppendEncrypt[P Text, D Text](dst []byte, password P, payload D) ([]byte, error) {
	if err := usable(); err != nil {
		return dst, err
	}
	return appendEncrypt(dst, password, payload)
}

// appendEncrypt is AppendEncrypt without the check of the library.
func appendEncrypt[P Text, D Text](dst []byte, password P, payload D) ([]byte, error) {
	if err := tooLong("payload", len(payload), limits.payload, "MaxPayloadSize"); err != nil {
		return dst, err
	}
	hexLength := int(C.vorelinHexLength(C.int64_t(len(payload))))
	need := len(password) + 1 + hexLength + 1
	var buffer []byte
	if need <= scratchSize {
		pooled := scratchBuffers.Get().(*[]byte)
		defer scratchBuffers.Put(pooled)
		if cap(*pooled) < need {
			*pooled = make([]byte, need)
		}
		buffer = (*pooled)[:need]
	} else {
		buffer = make([]byte, need)
	}
	n, err := encryptInto(buffer, password, payload)
	if err != nil {
		return dst, err
	}
	start := len(password) + 1
	return append(dst, buffer[start:start+n]...), nil
}

// scratchSize is the largest buffer AppendEncrypt keeps between calls.
const scratchSize = 1 << 20

var scratchBuffers = sync.Pool{New: func() any { return new([]byte) }}

// encryptInto encrypts payload under password into buffer: the password's
// copy with its zero byte first, wiped once the library is done, then the
// hex text and its zero byte; it returns the text's length.
func encryptInto[P Text, D Text](buffer []byte, password P, payload D) (int, error) {
	pwSize := len(password) + 1
	if err := copyText(buffer, password, "password"); err != nil {
		return 0, err
	}
	out := buffer[pwSize:]
	n := C.vorelinEncrypt(charPtr(buffer), dataOf(payload), C.int32_t(len(payload)), charPtr(out),
		C.uint64_t(len(out)))
	wipe(buffer[:pwSize])
	if n < 0 {
		return 0, failed("encryption failed: out of memory")
	}
	return int(n), nil
}

// dataOf is where text's bytes start, nil for an empty text: a string's
// header and a slice's both start with that pointer, so a string is
// passed without a copy.
func dataOf[T Text](text T) unsafe.Pointer {
	if len(text) == 0 {
		return nil
	}
	return *(*unsafe.Pointer)(unsafe.Pointer(&text))
}

// bytesOf is text's bytes without a copy, for reading only.
func bytesOf[T Text](text T) []byte { return unsafe.Slice((*byte)(dataOf(text)), len(text)) }

// Decrypt returns the payload of hexText (as Encrypt or `vorelin encrypt`
// writes it) under password. hexText is read as the vorelin tool reads a
// ciphertext: hex digits in either case, white space and line breaks
// ignored; any other character is a *HexError naming it and its offset, as
// are no digits, an odd number of them and partial blocks. A wrong password
// or a damaged text gives an error that matches ErrFailed; about 1 wrong
// password in 128 passes the padding check and gives meaningless bytes.
func Decrypt[P Text, H Text](password P, hexText H) ([]byte, error) {
	if err := usable(); err != nil {
		return nil, err
	}
	return decryptHex(password, hexText)
}

// decryptHex is Decrypt without the check of the library.
func decryptHex[P Text, H Text](password P, hexText H) ([]byte, error) {
	if err := tooLong("hexText", len(hexText), limits.text, "MaxTextSize"); err != nil {
		return nil, err
	}
	digits, err := strictHex(bytesOf(hexText))
	if err != nil {
		return nil, err
	}
	return decrypt(password, digits)
}

// DecryptLenient gives hexText to the library as it is, less one final line
// end ("\n" or "\r\n"), for its own lenient decoding: the text is read in
// pieces of two characters, each converted as strtol would.
func DecryptLenient[P Text, H Text](password P, hexText H) ([]byte, error) {
	if err := usable(); err != nil {
		return nil, err
	}
	if err := tooLong("hexText", len(hexText), limits.text, "MaxTextSize"); err != nil {
		return nil, err
	}
	in, err := cText(trimLineEnd(hexText), "hexText")
	if err != nil {
		return nil, err
	}
	return decrypt(password, in)
}

// decrypt decrypts the zero-terminated text in place.
func decrypt[P Text](password P, text []byte) ([]byte, error) {
	pw, err := cText(password, "password")
	if err != nil {
		return nil, err
	}
	n := C.Vorelin_AESDecrypt(charPtr(pw), 0, 0, charPtr(text), 0)
	wipe(pw)
	if n < 0 {
		return nil, failed("decryption failed: wrong password or damaged ciphertext")
	}
	return text[:n:n], nil
}

// DeviceInfo is an opened device information record. Payload and Nonce are
// always there; each other field is nil when the inner record lacks it.
type DeviceInfo struct {
	Payload            []byte
	Nonce              string
	MAC, IP            *string
	SSH, BRD, TSW, CCP *int32

	// values is the memory the fields point into, which
	// OpenDeviceInfoInto writes again.
	values *deviceValues
}

// deviceValues is what a DeviceInfo's fields point to, in one allocation
// when the texts fit inline. Its pointers come first: the collector's
// bitmap for it ends at the last one.
type deviceValues struct {
	mac, ip string
	texts   []byte // the texts, payload, nonce, MAC, IP: inline or a larger buffer
	ints    [4]int32
	inline  [inlineTexts]byte
}

// inlineTexts makes a deviceValues 224 bytes on 64-bit machines, a size
// class of Go's allocator; the typical record's texts take 96.
const inlineTexts = 152

func newDeviceValues() *deviceValues {
	values := new(deviceValues)
	values.texts = values.inline[:]
	return values
}

// recordScratch, when set, is the working memory of every record in place
// of the C stack, and newScratch makes that of a record too large for it;
// the package's tests set them to read that memory after a call.
var (
	recordScratch []byte
	newScratch    = func(size int) []byte { return make([]byte, size) }
)

// OpenDeviceInfo opens a device information record (comma-separated
// name=value fields holding "data", the hex ciphertext of an inner record,
// and "nonce", its password), less one final line end. A record that does
// not open gives an error that matches ErrFailed.
func OpenDeviceInfo[T Text](record T) (info DeviceInfo, err error) {
	// The record's bytes as dataOf takes them, written out: a generic
	// helper is a call of its own on the way to every record.
	data := *(*unsafe.Pointer)(unsafe.Pointer(&record))
	// The values are made first, so that the stores to their fresh memory
	// are done by the time the cgo call waits for every store to finish.
	err = openDeviceInfo(unsafe.Slice((*byte)(data), len(record)), &info, newDeviceValues())
	return info, err
}

// OpenDeviceInfoInto opens record as OpenDeviceInfo does into *info, using
// again the memory of the value *info held, from OpenDeviceInfo or an
// earlier OpenDeviceInfoInto: once that memory holds a record's texts, a
// record whose texts fit in it allocates nothing, which a host opening
// records at a high rate wants. On an error *info is left as it was.
//
// The texts (Payload, Nonce, *MAC, *IP) and integers of the value *info
// held are overwritten in place, in every copy of the value, strings
// included: whatever must outlive the next call with info is copied first
// (strings.Clone, append([]byte(nil), info.Payload...)), and copies of one
// value are not filled from two goroutines at once.
func OpenDeviceInfoInto[T Text](record T, info *DeviceInfo) error {
	data := *(*unsafe.Pointer)(unsafe.Pointer(&record))
	return openDeviceInfo(unsafe.Slice((*byte)(data), len(record)), info, info.values)
}

// openDeviceInfo opens record into info, its texts and integers written
// into values (new ones when nil).
func openDeviceInfo(record []byte, info *DeviceInfo, values *deviceValues) error {
	if err := usable(); err != nil {
		return err
	}
	if len(record) > limits.text {
		return tooLong("record", len(record), limits.text, "MaxTextSize")
	}
	if n := len(record); n > 0 && record[n-1] == '\n' { // trimLineEnd, written out
		record = record[:n-1]
		if n > 1 && record[n-2] == '\r' {
			record = record[:n-2]
		}
	}
	if values == nil {
		values = newDeviceValues()
	}
	opened := openRecord(record, values.texts)
	if opened.result == 1 && opened.spill != nil {
		// Texts larger than the value's memory: a buffer of their size,
		// kept for the next record of OpenDeviceInfoInto.
		total := int(opened.lengths[0] + opened.lengths[1] + textLength(opened.lengths[2]) + textLength(opened.lengths[3]))
		values.texts = make([]byte, total)
		copy(values.texts, unsafe.Slice((*byte)(unsafe.Pointer(opened.spill)), total))
		C.vorelinDropTexts(opened.spill, C.uint64_t(total))
	}
	if opened.result == -1 {
		// No memory for the spill: a buffer of the texts' size, and the
		// record opened again into it.
		values.texts = make([]byte, int(opened.lengths[1]))
		opened = openRecord(record, values.texts)
	}
	if opened.result != 1 {
		if opened.result == -2 {
			return fmt.Errorf("%w: record holds a zero byte at offset %d", ErrInvalidArgument, opened.lengths[0])
		}
		return failed("the record did not open: it has no non-empty nonce or its data " +
			"does not decrypt under it")
	}
	// The texts lie one after another in the values' memory: payload,
	// nonce, MAC and IP, the last two with length -1 when absent.
	texts := values.texts
	n0, n1, n2, n3 := int(opened.lengths[0]), int(opened.lengths[1]), int(opened.lengths[2]), int(opened.lengths[3])
	at := n0 + n1
	info.Payload = texts[:n0:n0]
	info.Nonce = view(texts[n0:at])
	info.MAC, info.IP = nil, nil
	if n2 >= 0 {
		values.mac, info.MAC = view(texts[at:at+n2]), &values.mac
		at += n2
	}
	if n3 >= 0 {
		values.ip, info.IP = view(texts[at:at+n3]), &values.ip
	}
	present := int(opened.present)
	info.SSH = intField(values, 0, opened.ints[0], present)
	info.BRD = intField(values, 1, opened.ints[1], present)
	info.TSW = intField(values, 2, opened.ints[2], present)
	info.CCP = intField(values, 3, opened.ints[3], present)
	info.values = values
	return nil
}

// textLength is the length vorelinOpen gives for a text, 0 for an absent one.
func textLength(length C.int64_t) C.int64_t {
	if length < 0 {
		return 0
	}
	return length
}

// intField is integer i of a record, kept in values; nil when the bit of
// present for it is clear.
func intField(values *deviceValues, i int, value C.int32_t, present int) *int32 {
	if present&(1<<i) == 0 {
		return nil
	}
	values.ints[i] = int32(value)
	return &values.ints[i]
}

// openRecord opens record through vorelinOpen, its texts packed into out.
// A record too large for the C stack works in Go memory, which the C side
// wipes as it does its own.
func openRecord(record []byte, out []byte) C.vorelinOpened {
	var recordPtr, scratchPtr *C.char
	if len(record) > 0 {
		recordPtr = charPtr(record)
	}
	scratch := recordScratch
	for {
		if len(scratch) > 0 {
			scratchPtr = charPtr(scratch)
		}
		opened := C.vorelinOpen(recordPtr, C.uint64_t(len(record)), scratchPtr, C.uint64_t(len(scratch)),
			charPtr(out), C.uint64_t(len(out)))
		if opened.result != -1 || opened.lengths[0] == 0 {
			return opened
		}
		scratch = newScratch(int(opened.lengths[0]))
	}
}

// SealRecord returns the device information record that OpenDeviceInfo
// opens to payload and nonce: "data=<hex>,nonce=<nonce>", its data payload
// (an inner record such as "MAC=00:11:22:33:44:55,ssh=1") encrypted under
// nonce, the bytes `vorelin seal-record` writes for them less its final
// line end. A nonce that is empty or holds ',' or '=' could not be read
// back from the record, and the library reads neither text past a zero
// byte: each is refused with ErrInvalidArgument naming the parameter, as is
// a payload past MaxPayloadSize.
func SealRecord[N Text, P Text](nonce N, payload P) (string, error) {
	if err := usable(); err != nil {
		return "", err
	}
	key := bytesOf(nonce)
	if len(key) == 0 {
		return "", fmt.Errorf("%w: nonce is empty: a record opens only with a nonce", ErrInvalidArgument)
	}
	if i := bytes.IndexAny(key, ",="); i >= 0 {
		return "", fmt.Errorf("%w: nonce holds '%c' at offset %d: a record's fields are split at ',' and '='",
			ErrInvalidArgument, key[i], i)
	}
	if i := bytes.IndexByte(key, 0); i >= 0 {
		return "", fmt.Errorf("%w: nonce holds a zero byte at offset %d", ErrInvalidArgument, i)
	}
	if i := bytes.IndexByte(bytesOf(payload), 0); i >= 0 {
		return "", fmt.Errorf("%w: payload holds a zero byte at offset %d", ErrInvalidArgument, i)
	}
	if err := tooLong("payload", len(payload), limits.payload, "MaxPayloadSize"); err != nil {
		return "", err
	}
	const data, nonceField = "data=", ",nonce="
	hexLength := int(C.vorelinHexLength(C.int64_t(len(payload))))
	record := make([]byte, 0, len(data)+hexLength+len(nonceField)+len(key))
	record = append(record, data...)
	record, err := appendEncrypt(record, key, payload)
	if err != nil {
		return "", err
	}
	record = append(append(record, nonceField...), key...)
	return view(record), nil
}

// view is b as a string without a copy; b is never written again.
func view(b []byte) string { return *(*string)(unsafe.Pointer(&b)) }

// LibraryPath returns the file the library was loaded from.
func LibraryPath() (string, error) {
	file := C.vorelinLibraryFile()
	if file == nil {
		return "", failed("the library's file is unknown")
	}
	defer C.free(unsafe.Pointer(file))
	return C.GoString(file), nil
}
