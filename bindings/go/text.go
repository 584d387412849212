// SPDX-License-Identifier: MIT

package vorelin

// trimLineEnd drops one final "\n" or "\r\n": the rule every binding keeps
// for a hex text, a signature and a record, as the vorelin tool reads a file.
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
