// SPDX-License-Identifier: MIT

package vectors

import (
	"encoding/hex"
	"os"
	"strings"
	"testing"

	"example.org/vorelin"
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
	flip := func(entry any, key string) {
		object := entry.(map[string]any)
		s := object[key].(string)
		if s[0] == 'a' {
			object[key] = "b" + s[1:]
		} else {
			object[key] = "a" + s[1:]
		}
	}
	changes := map[string]func(f *File){
		"commkey":   func(f *File) { flip(f.CommKey[1], "key") },
		"signature": func(f *File) { flip(f.Signature[1], "signature") },
		"encrypt":   func(f *File) { flip(f.Encrypt[1], "ciphertext") },
		"decrypt":   func(f *File) { flip(f.Decrypt[0], "plaintext_hex") },
		"device_info": func(f *File) {
			for _, entry := range f.DeviceInfo {
				if ssh, ok := entry.(map[string]any)["ssh"].(float64); ok {
					entry.(map[string]any)["ssh"] = ssh + 1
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
		if len(mismatches) != 1 || !strings.HasPrefix(mismatches[0], kind+"[") ||
			!strings.Contains(mismatches[0], ": expected ") {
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
	names, err := vorelin.DevelopmentConstants()
	if err != nil {
		t.Fatal(err)
	}
	constants := `[]` // the library's answer, a list even when empty
	if len(names) > 0 {
		constants = `["` + strings.Join(names, `","`) + `"]`
	}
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
		{"a sealed record's argument", `{"name": "n", "operation": "seal_record", "args": {"nonce_hex": "612c62", "payload_hex": "61"}, "expect": {"error": "argument", "parameter": "nonce"}}`, "", true},
		{"a sealed record's other argument", `{"name": "n", "operation": "seal_record", "args": {"nonce_hex": "6e", "payload_hex": "6100"}, "expect": {"error": "argument", "parameter": "nonce"}}`,
			`cases[0] "n": parameter: expected "nonce", got "payload"`, true},
		{"a sealed record without payload", `{"name": "n", "operation": "seal_record", "args": {"nonce_hex": "6e"}, "expect": {"result": "x"}}`,
			`cases[0] "n": ` + bad + "args has no payload", true},
		{"development constants as a list", `{"name": "n", "operation": "development_constants", "args": {}, "expect": {"result": "x"}}`,
			`cases[0] "n": result: expected "x", got ` + constants, true},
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

// Decrypt and device_info entries reach the library exactly as recorded: a
// final line end is the text's own, which the library refuses, where the
// module's functions would leave it out. The other kinds' lines read as the
// tool's.
func TestEntriesAsRecorded(t *testing.T) {
	cipher, err := vorelin.Encrypt("pw", "x")
	if err != nil {
		t.Fatal(err)
	}
	hexOf := func(s string) string { return hex.EncodeToString([]byte(s)) }
	cases := []struct {
		name, list, entry string
		line              string // "" when the entry passes
	}{
		{"a text with its line end", "decrypt", `{"name": "n", "password_hex": "7077", "input_hex": "` + hexOf(cipher+"\n") + `", "result": -1}`, ""},
		{"a text", "decrypt", `{"name": "n", "password_hex": "7077", "input_hex": "` + hexOf(cipher) + `", "result": -1}`,
			`decrypt[0] "n": result: expected -1, got 1; plaintext_hex: expected absent, got "78"`},
		{"a record with its line end", "device_info", `{"name": "n", "record_hex": "` + hexOf("data="+cipher+",nonce=pw\n") + `", "result": 0}`, ""},
		{"a record", "device_info", `{"name": "n", "record_hex": "` + hexOf("data="+cipher+",nonce=pw") + `", "result": 1, "payload_hex": "78", "nonce_hex": "7077", "ssh": 1}`,
			`device_info[0] "n": ssh: expected 1, got absent`},
		{"a missing key", "commkey", `{"key": "x"}`, "commkey[0]: not an entry of vorelin-vectors/1: text_hex is not a text"},
		{"a zero byte", "signature", `{"part1_hex": "00", "part2_hex": "", "part3_hex": "", "signature": "x"}`,
			"signature[0]: error: vorelin: invalid argument: part1 holds a zero byte at offset 0"},
	}
	for _, c := range cases {
		f, err := Read(strings.NewReader(`{"schema": "vorelin-vectors/1", "` + c.list + `": [` + c.entry + `]}`))
		if err != nil {
			t.Fatalf("%s: %v", c.name, err)
		}
		mismatches, passed := Check(f)
		if c.line == "" && (len(mismatches) != 0 || passed != 1) || c.line != "" && strings.Join(mismatches, "\n") != c.line {
			t.Errorf("%s: %q, %d passed; want %q", c.name, mismatches, passed, c.line)
		}
	}
}
