// SPDX-License-Identifier: MIT

package vorelin

import (
	"bytes"
	"testing"
)

// The pooled working memory of OpenDeviceInfo, read after each call: it held
// the record, the payload, the MAC, the nonce and the IP, and goes back to
// the pool zeroed, whether the record opened or not.
func TestOpenDeviceInfoReturnsItsBufferZeroed(t *testing.T) {
	hexText, err := Encrypt("nonce-7", "MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1,brd=2,tsw=3,ccp=4")
	if err != nil {
		t.Fatal(err)
	}
	records := []string{
		"data=" + hexText + ",nonce=nonce-7",
		"data=" + hexText + ",nonce=wrong", // does not open
		"data=" + hexText + ",nonce=nonce-7" + ",pad=" + string(bytes.Repeat([]byte("p"), smallRecord)), // not pooled
	}
	// sync.Pool may drop a buffer (under -race it drops one Put in four at
	// random), so a mark in the last byte, which no record here reaches,
	// tells a reused buffer from a new one.
	const mark = 5*(smallRecord+1) - 1
	reused := 0
	for round := 0; round < 50; round++ {
		for _, record := range records {
			_, _ = OpenDeviceInfo(record)
			buffer := recordBuffers.Get().(*[5 * (smallRecord + 1)]byte)
			if buffer[mark] == 1 {
				reused++
			}
			for i, b := range buffer[:mark] {
				if b != 0 {
					t.Fatalf("after %.40q: byte %d of the pooled buffer is %q", record, i, b)
				}
			}
			buffer[mark] = 1
			recordBuffers.Put(buffer)
		}
	}
	if reused == 0 {
		t.Fatal("no call reused a pooled buffer: the test saw none of them")
	}
}

// AppendEncrypt's pooled buffer goes back with the password's copy zeroed;
// the hex after it is not secret.
func TestAppendEncryptReturnsNoPassword(t *testing.T) {
	const password = "secret password"
	seen := 0
	for round := 0; round < 20; round++ {
		if _, err := AppendEncrypt(nil, password, "payload"); err != nil {
			t.Fatal(err)
		}
		pooled := scratchBuffers.Get().(*[]byte)
		if len(*pooled) > len(password) {
			seen++
			if copied := (*pooled)[:len(password)+1]; !bytes.Equal(copied, make([]byte, len(password)+1)) {
				t.Fatalf("the pooled buffer holds %q", copied)
			}
		}
		scratchBuffers.Put(pooled)
	}
	if seen == 0 {
		t.Fatal("no call left its buffer in the pool: the test saw none of them")
	}
}
