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
	// A ciphertext without line breaks is all digits: found 32 bytes at a
	// time and copied as a block.
	n := hexDigitsPrefix(text)
	copy(digits, text[:n])
	for i := n; i < len(text); {
		if i+8 <= len(text) {
			if word := binary.LittleEndian.Uint64(text[i:]); hexMask(word) == high {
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

// hexDigitsPrefix is the length of text's start that is all hex digits,
// in whole words of eight bytes.
func hexDigitsPrefix(text []byte) int {
	i := 0
	for ; i+32 <= len(text); i += 32 {
		block := text[i : i+32 : i+32]
		if hexMask(binary.LittleEndian.Uint64(block))&hexMask(binary.LittleEndian.Uint64(block[8:]))&
			hexMask(binary.LittleEndian.Uint64(block[16:]))&hexMask(binary.LittleEndian.Uint64(block[24:])) != high {
			break
		}
	}
	for ; i+8 <= len(text) && hexMask(binary.LittleEndian.Uint64(text[i:])) == high; i += 8 {
	}
	return i
}

// hexMask has the high bit of each of word's eight bytes set when that byte
// is a hex digit. For a byte below 0x80, adding 0x80 - lo sets its high bit
// when the byte is lo or more, adding 0x7f - hi when it is more than hi,
// neither carrying into the next byte; a byte of 0x80 or more has its bit
// cleared whatever its carry does to the byte above, so a word holding one
// is never all set. Setting bit 5 turns 'A'..'F' into 'a'..'f' and moves no
// other byte into that range; digits are checked as they are.
func hexMask(word uint64) uint64 {
	folded := word | 0x20*ones
	digit := (word + (0x80-'0')*ones) &^ (word + (0x7f-'9')*ones)
	letter := (folded + (0x80-'a')*ones) &^ (folded + (0x7f-'f')*ones)
	return (digit | letter) &^ word & high
}
