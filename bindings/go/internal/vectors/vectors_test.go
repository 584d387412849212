// SPDX-License-Identifier: MIT

package vectors

import (
	"os"
	"strings"
	"testing"
)

// One changed answer of each kind makes the check fail on that entry alone.
func TestOneChangedAnswerPerKindFails(t *testing.T) {
	path := os.Getenv("VORELIN_VECTORS")
	if path == "" {
		t.Skip("VORELIN_VECTORS is not set: give it a file that `vorelin vectors` wrote")
	}
	read := func() *File {
		in, err := os.Open(path)
		if err != nil {
			t.Fatal(err)
		}
		defer in.Close()
		f, err := Read(in)
		if err != nil {
			t.Fatal(err)
		}
		return f
	}
	if mismatches, _ := Check(read()); len(mismatches) != 0 {
		t.Fatalf("the build's own file fails: %v", mismatches)
	}
	flip := func(s string) string {
		if s[0] == 'a' {
			return "b" + s[1:]
		}
		return "a" + s[1:]
	}
	changes := map[string]func(f *File){
		"commkey":   func(f *File) { f.CommKey[1].Key = flip(f.CommKey[1].Key) },
		"signature": func(f *File) { f.Signature[1].Signature = flip(f.Signature[1].Signature) },
		"encrypt":   func(f *File) { f.Encrypt[1].Ciphertext = flip(f.Encrypt[1].Ciphertext) },
		"decrypt":   func(f *File) { f.Decrypt[0].Plaintext[0] ^= 1 },
		"device_info": func(f *File) {
			for i := range f.DeviceInfo {
				if f.DeviceInfo[i].SSH != nil {
					*f.DeviceInfo[i].SSH++
					return
				}
			}
			t.Fatal("no device_info entry with ssh")
		},
	}
	for kind, change := range changes {
		f := read()
		change(f)
		mismatches, _ := Check(f)
		if len(mismatches) != 1 || !strings.HasPrefix(mismatches[0], kind+"[") {
			t.Errorf("%s changed: mismatches %q; want one %s line", kind, mismatches, kind)
		}
	}
}
