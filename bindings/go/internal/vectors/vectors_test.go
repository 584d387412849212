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

// Rows of the table of cases written here, with answers that hold under any
// deployment's constants (a communication key is MD5, the errors are the
// module's own), and the lines the runner gives for them.
func TestCaseRows(t *testing.T) {
	const abcKey = `"kAFQmDzST7DWlj99KOF/cg=="` // Base64 of MD5("abc"), RFC 1321
	bad := "not an entry of vorelin-vectors/1: "
	cases := []struct {
		name, row string
		line      string // "" when the row passes
		counted   bool
	}{
		{"a result", `{"name": "n", "operation": "comm_key", "args": {"text_hex": "616263"}, "expect": {"result": ` + abcKey + `}}`, "", true},
		{"a changed result", `{"name": "n", "operation": "comm_key", "args": {"text_hex": "616263"}, "expect": {"result": "x"}}`,
			`cases[0] "n": result: expected "x", got ` + abcKey, true},
		{"not run here", `{"name": "n", "operation": "comm_key", "args": {"text_hex": "616263"}, "expect": {"result": "x"}, "not_on": {"go": "why"}}`, "", false},
		{"not run elsewhere", `{"name": "n", "operation": "comm_key", "args": {"text_hex": "616263"}, "expect": {"result": ` + abcKey + `}, "not_on": {"node": "why"}}`, "", true},
		{"a surrogate pair", `{"name": "n", "operation": "comm_key", "args": {"text_utf16": [55357, 56832]}, "expect": {"result": "KgLqw51xanDs83V5GFkntg=="}}`, "", true},
		{"a lone surrogate", `{"name": "n", "operation": "comm_key", "args": {"text_utf16": [112, 55296]}, "expect": {"error": "argument", "parameter": "text"}}`,
			`cases[0] "n": ` + bad + "args.text_utf16 holds a lone surrogate, which a Go string cannot (the row needs not_on.go)", true},
		{"an unknown operation", `{"name": "n", "operation": "sign", "args": {"text_hex": "61"}, "expect": {"result": "x"}}`,
			`cases[0] "n": ` + bad + `operation "sign" is not one of the table's`, true},
		{"an unknown argument", `{"name": "n", "operation": "comm_key", "args": {"texts_hex": "61"}, "expect": {"result": "x"}}`,
			`cases[0] "n": ` + bad + "args.texts_hex is not an argument of the table", true},
		{"a missing argument", `{"name": "n", "operation": "signature", "args": {"part1_hex": "61", "part2_hex": "62"}, "expect": {"result": "x"}}`,
			`cases[0] "n": ` + bad + "args has no part3", true},
		{"hex that is not hex", `{"name": "n", "operation": "comm_key", "args": {"text_hex": "6"}, "expect": {"result": "x"}}`,
			`cases[0] "n": ` + bad + "args.text_hex is not hex", true},
		{"no expect", `{"name": "n", "operation": "comm_key", "args": {"text_hex": "61"}}`, `cases[0] "n": ` + bad + "expect is not an object", true},
		{"not an object", `7`, `cases[0]: ` + bad + "not an object", true},
		{"an argument error", `{"name": "n", "operation": "signature", "args": {"part1_hex": "61", "part2_hex": "00", "part3_hex": "63"}, "expect": {"error": "argument", "parameter": "part2"}}`, "", true},
		{"another parameter", `{"name": "n", "operation": "comm_key", "args": {"text_hex": "610062"}, "expect": {"error": "argument", "parameter": "password"}}`,
			`cases[0] "n": parameter: expected "password", got "text"`, true},
		{"a message's end", `{"name": "n", "operation": "decrypt", "args": {"password_hex": "70", "hex_text_hex": "0a"}, "expect": {"error": "hex", "message": "no hex digits"}}`, "", true},
		{"another message", `{"name": "n", "operation": "decrypt", "args": {"password_hex": "70", "hex_text_hex": "0a"}, "expect": {"error": "hex", "message": "no digits"}}`,
			`cases[0] "n": message: expected "no digits", got "vorelin: hexText: no hex digits"`, true},
		{"an error for a result", `{"name": "n", "operation": "comm_key", "args": {"text_hex": "616263"}, "expect": {"error": "argument", "parameter": "text"}}`,
			`cases[0] "n": result: expected absent, got ` + abcKey + `; error: expected "argument", got absent; parameter: expected "text", got absent`, true},
		{"strict not a bool", `{"name": "n", "operation": "decrypt", "args": {"password_hex": "70", "hex_text_hex": "0a", "strict": "no"}, "expect": {"result_hex": ""}}`,
			`cases[0] "n": ` + bad + "args.strict is not true or false", true},
	}
	for _, c := range cases {
		f, err := Read(strings.NewReader(`{"schema": "vorelin-vectors/1", "cases": [` + c.row + `]}`))
		if err != nil {
			t.Fatalf("%s: %v", c.name, err)
		}
		mismatches, passed := Check(f)
		wantPassed := 0
		if c.counted && c.line == "" {
			wantPassed = 1
		}
		var want []string
		if c.line != "" {
			want = []string{c.line}
		}
		if strings.Join(mismatches, "\n") != strings.Join(want, "\n") || passed != wantPassed {
			t.Errorf("%s: %q, %d passed; want %q, %d passed", c.name, mismatches, passed, want, wantPassed)
		}
	}
}
