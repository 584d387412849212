// SPDX-License-Identifier: MIT

package vorelin

import (
	"errors"
	"fmt"
)

var (
	// ErrFailed matches every failure of the library: a wrong password or a
	// damaged ciphertext, a record that does not open, memory run out. The
	// errors returned say which ("vorelin: decryption failed: ...").
	ErrFailed = errors.New("vorelin: failed")
	// ErrInvalidArgument matches an argument refused before the library is
	// called: a text holding a zero byte, a length beyond a function's limit.
	ErrInvalidArgument = errors.New("vorelin: invalid argument")
	// ErrLoad matches a library the package will not use: one whose
	// deployment fingerprint is not the one expected (ExpectedFingerprint).
	// Every operation returns it, before any argument is looked at; it
	// matches neither ErrFailed nor ErrInvalidArgument. A library the loader
	// cannot load at all stops the program before main instead.
	ErrLoad = errors.New("vorelin: cannot use the library")
)

// failure is a failure of the library, worded for what failed; it matches
// ErrFailed.
type failure struct{ text string }

func (e *failure) Error() string        { return "vorelin: " + e.text }
func (e *failure) Is(target error) bool { return target == ErrFailed }

func failed(format string, args ...any) error { return &failure{fmt.Sprintf(format, args...)} }

// HexError is a hex text that Decrypt refuses: Char at byte Offset is
// neither a hex digit nor white space (Offset is -1 for a text with no
// digits, an odd number of them or partial blocks). It matches ErrFailed.
type HexError struct {
	Offset int
	Char   byte
	reason string
}

func (e *HexError) Error() string {
	if e.Offset < 0 {
		return "vorelin: hexText: " + e.reason
	}
	return fmt.Sprintf("vorelin: hexText: %s at byte offset %d is not a hex digit", shownByte(e.Char), e.Offset)
}

// Is makes a HexError match ErrFailed.
func (e *HexError) Is(target error) bool { return target == ErrFailed }

func shownByte(b byte) string {
	if b >= 0x20 && b < 0x7f {
		return fmt.Sprintf("'%c'", b)
	}
	return fmt.Sprintf("byte 0x%02x", b)
}
