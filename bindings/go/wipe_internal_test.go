// SPDX-License-Identifier: MIT

package vorelin

import (
	"bytes"
	"strings"
	"testing"
)

// The working memory of OpenDeviceInfo and OpenDeviceInfoInto, given in
// place of the C stack and read after each call: it held the record, the
// payload, the MAC, the nonce and the IP, and is zeroed, whether the record
// opened or not. A record too large for the C stack works in memory of its
// own, wiped the same way.
func TestOpenDeviceInfoLeavesItsScratchZeroed(t *testing.T) {
	hexText, err := Encrypt("nonce-7", "MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1,brd=2,tsw=3,ccp=4")
	if err != nil {
		t.Fatal(err)
	}
	const guard = 0xa5
	scratch := make([]byte, 4096)
	recordScratch = scratch
	defer func() { recordScratch = nil }()
	var into DeviceInfo
	for _, record := range []string{
		"data=" + hexText + ",nonce=nonce-7",
		"data=" + hexText + ",nonce=wrong",                       // does not open
		"ssh=" + hexText + ",data=" + hexText + ",nonce=nonce-7", // integers whose name is in the payload
	} {
		for _, open := range []func() error{
			func() error { _, err := OpenDeviceInfo(record); return err },
			func() error { return OpenDeviceInfoInto(record, &into) },
		} {
			for i := range scratch {
				scratch[i] = guard
			}
			_ = open()
			used := len(record) + 1 + 4*(len(record)+1)
			for i, b := range scratch[:used] {
				if b != 0 {
					t.Fatalf("after %.40q: byte %d of the scratch is %#x", record, i, b)
				}
			}
			if scratch[used] != guard {
				t.Fatalf("after %.40q: the byte past the scratch used is %#x", record, scratch[used])
			}
		}
	}
	// Too large for the scratch given: memory of its own, zeroed too.
	var made []byte
	newScratch = func(size int) []byte { made = make([]byte, size); return made }
	defer func() { newScratch = func(size int) []byte { return make([]byte, size) } }()
	large := "data=" + hexText + ",nonce=nonce-7,pad=" + strings.Repeat("p", 4096)
	if info, err := OpenDeviceInfo(large); err != nil || info.Nonce != "nonce-7" || len(made) < len(large) {
		t.Fatalf("a large record: %v, %d bytes of scratch", err, len(made))
	}
	if i := bytes.IndexFunc(made, func(r rune) bool { return r != 0 }); i >= 0 {
		t.Fatalf("a large record: byte %d of its scratch is %#x", i, made[i])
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

// OpenDeviceInfoInto writes the texts one after another at the start of
// the value's memory and not a byte past them.
func TestOpenDeviceInfoIntoWritesOnlyItsTexts(t *testing.T) {
	const guard = 0xa5
	var info DeviceInfo
	for _, inner := range []string{"MAC=00:11,IP=10.0.0.7,ssh=1", "ssh=1", "MAC=" + strings.Repeat("m", 200)} {
		hexText, _ := Encrypt("n1", inner)
		record := "data=" + hexText + ",nonce=n1"
		if err := OpenDeviceInfoInto(record, &info); err != nil { // sizes the value's memory
			t.Fatal(err)
		}
		texts := info.values.texts
		for i := range texts {
			texts[i] = guard
		}
		if err := OpenDeviceInfoInto(record, &info); err != nil {
			t.Fatal(err)
		}
		want := string(info.Payload) + info.Nonce
		if info.MAC != nil {
			want += *info.MAC
		}
		if info.IP != nil {
			want += *info.IP
		}
		if string(texts[:len(want)]) != want || bytes.Count(texts[len(want):], []byte{guard}) != len(texts)-len(want) {
			t.Fatalf("%q: the value's memory is %q; want %q and guard bytes", inner, texts, want)
		}
	}
}
