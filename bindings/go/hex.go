// SPDX-License-Identifier: MIT

package vorelin

import "fmt"

func isHexDigit(b byte) bool {
	return '0' <= b && b <= '9' || 'a' <= b && b <= 'f' || 'A' <= b && b <= 'F'
}

func isHexSpace(b byte) bool {
	return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\v' || b == '\f'
}

// strictHex returns the hex digits of text with a zero byte after them,
// white space left out, as the vorelin tool reads a ciphertext.
func strictHex(text []byte) ([]byte, error) {
	digits := make([]byte, 0, len(text)+1)
	for i, b := range text {
		switch {
		case isHexDigit(b):
			digits = append(digits, b)
		case !isHexSpace(b):
			return nil, &HexError{Offset: i, Char: b}
		}
	}
	switch n := len(digits); {
	case n == 0:
		return nil, &HexError{Offset: -1, reason: "no hex digits"}
	case n%2 != 0:
		return nil, &HexError{Offset: -1, reason: fmt.Sprintf("an odd number of hex digits (%d)", n)}
	case n%32 != 0:
		return nil, &HexError{Offset: -1, reason: fmt.Sprintf("%d bytes, not whole 16-byte blocks", n/2)}
	}
	return append(digits, 0), nil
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
