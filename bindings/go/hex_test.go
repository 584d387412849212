// SPDX-License-Identifier: MIT

package vorelin

import (
	"encoding/hex"
	"errors"
	"os"
	"strings"
	"testing"
)

// Strict decoding against encoding/hex: what it accepts is the text's
// digits, white space left out; what it refuses names the first character
// that is neither, or the count of digits.
func FuzzStrictHex(f *testing.F) {
	for _, seed := range []string{"", "00", strings.Repeat("ab", 16), strings.Repeat("AB", 16) + "\n",
		strings.Repeat("0", 31) + "x", " \t" + strings.Repeat("f", 64) + "\r\n"} {
		f.Add([]byte(seed))
	}
	if path := os.Getenv("VORELIN_VECTORS"); path != "" {
		if data, err := os.ReadFile(path); err == nil {
			for _, field := range strings.Split(string(data), `"ciphertext": "`)[1:] {
				f.Add([]byte(field[:strings.IndexByte(field, '"')]))
			}
		}
	}
	f.Fuzz(func(t *testing.T, text []byte) {
		digits, err := strictHex(text)
		var compact strings.Builder
		firstBad := -1
		for i, b := range text {
			if strings.IndexByte(" \t\n\r\v\f", b) >= 0 {
				continue
			}
			if _, e := hex.DecodeString(string([]byte{b, '0'})); e != nil && firstBad < 0 {
				firstBad = i
			}
			compact.WriteByte(b)
		}
		var hexError *HexError
		switch {
		case firstBad >= 0:
			if !errors.As(err, &hexError) || hexError.Offset != firstBad || hexError.Char != text[firstBad] {
				t.Fatalf("%q: %v; want the character at %d", text, err, firstBad)
			}
		case compact.Len() == 0 || compact.Len()%32 != 0:
			if !errors.As(err, &hexError) || hexError.Offset != -1 {
				t.Fatalf("%q: %v; want a refused length", text, err)
			}
		default:
			if err != nil || len(digits) != compact.Len()+1 || digits[len(digits)-1] != 0 {
				t.Fatalf("%q: %q, %v", text, digits, err)
			}
			want, _ := hex.DecodeString(compact.String())
			got, e := hex.DecodeString(string(digits[:len(digits)-1]))
			if e != nil || string(got) != string(want) {
				t.Fatalf("%q: digits %q decode to %x; want %x", text, digits, got, want)
			}
		}
	})
}

func TestTrimLineEnd(t *testing.T) {
	for in, want := range map[string]string{"": "", "a\n": "a", "a\r\n": "a", "a\n\n": "a\n", "a\r": "a\r", "\n": ""} {
		if got := string(trimLineEnd([]byte(in))); got != want {
			t.Errorf("trimLineEnd(%q) = %q; want %q", in, got, want)
		}
	}
}

// Every byte value in every lane of an eight-byte word among digits, as the
// word-at-a-time path reads it: refused at its offset unless it is a digit
// or white space, which is left out.
func TestStrictHexEveryByteInAWord(t *testing.T) {
	for b := 0; b < 256; b++ {
		for lane := 0; lane < 8; lane++ {
			text := []byte(strings.Repeat("0123456789abcdefABCDEF0123456789", 2))
			text[8+lane] = byte(b)
			digits, err := strictHex(text)
			var hexError *HexError
			switch {
			case strings.IndexByte("0123456789abcdefABCDEF", byte(b)) >= 0:
				if err != nil || string(digits) != string(text)+"\x00" {
					t.Fatalf("byte %#x in lane %d: %q, %v", b, lane, digits, err)
				}
			case strings.IndexByte(" \t\n\r\v\f", byte(b)) >= 0:
				if !errors.As(err, &hexError) || hexError.Offset != -1 { // 63 digits
					t.Fatalf("byte %#x in lane %d: %q, %v; want an odd count", b, lane, digits, err)
				}
			default:
				if !errors.As(err, &hexError) || hexError.Offset != 8+lane || hexError.Char != byte(b) {
					t.Fatalf("byte %#x in lane %d: %v; want it refused at %d", b, lane, err, 8+lane)
				}
			}
		}
	}
}
