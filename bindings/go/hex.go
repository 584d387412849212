// SPDX-License-Identifier: MIT

package vorelin

import (
	"encoding/binary"
	"fmt"
)

func isHexDigit(b byte) bool {
	return '0' <= b && b <= '9' || 'a' <= b && b <= 'f' || 'A' <= b && b <= 'F'
}

func isHexSpace(b byte) bool {
	return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\v' || b == '\f'
}

// strictHex returns the hex digits of text with a zero byte after them,
// white space left out, as the vorelin tool reads a ciphertext. It reads
// text only.
func strictHex(text []byte) ([]byte, error) {
	digits := make([]byte, len(text)+1)
	n := 0
	// Eight bytes at a time while they are all digits, as a ciphertext
	// without line breaks is: the word is copied as it is.
	for i := 0; i < len(text); {
		if i+8 <= len(text) {
			if word := binary.LittleEndian.Uint64(text[i:]); allHexDigits(word) {
				binary.LittleEndian.PutUint64(digits[n:], word)
				i, n = i+8, n+8
				continue
			}
		}
		// One byte, and the rest of its word, one at a time.
		for end := min(i+8, len(text)); i < end; i++ {
			switch b := text[i]; {
			case isHexDigit(b):
				digits[n] = b
				n++
			case !isHexSpace(b):
				return nil, &HexError{Offset: i, Char: b}
			}
		}
	}
	switch {
	case n == 0:
		return nil, &HexError{Offset: -1, reason: "no hex digits"}
	case n%2 != 0:
		return nil, &HexError{Offset: -1, reason: fmt.Sprintf("an odd number of hex digits (%d)", n)}
	case n%32 != 0:
		return nil, &HexError{Offset: -1, reason: fmt.Sprintf("%d bytes, not whole 16-byte blocks", n/2)}
	}
	digits[n] = 0
	return digits[: n+1 : n+1], nil
}

func min(a, b int) int {
	if a < b {
		return a
	}
	return b
}

const (
	ones = 0x0101010101010101
	high = 0x8080808080808080
)

// allHexDigits reports whether each of word's eight bytes is a hex digit.
// With every byte below 0x80, adding 0x80 - lo to a byte sets its high bit
// when the byte is lo or more and adding 0x7f - hi when it is more than hi,
// neither carrying into the next byte.
func allHexDigits(word uint64) bool {
	if word&high != 0 {
		return false
	}
	inRange := func(w uint64, lo, hi uint64) uint64 {
		return (w + (0x80-lo)*ones) &^ (w + (0x7f-hi)*ones) & high
	}
	// Setting bit 5 turns 'A'..'F' into 'a'..'f' and moves no other byte
	// into that range; digits are checked as they are.
	return inRange(word, '0', '9')|inRange(word|0x20*ones, 'a', 'f') == high
}

// trimLineEnd drops one final "\n" or "\r\n", as the vorelin tool does.
func trimLineEnd[T Text](text T) T {
	n := len(text)
	if n > 0 && text[n-1] == '\n' {
		n--
		if n > 0 && text[n-1] == '\r' {
			n--
		}
	}
	return text[:n]
}
