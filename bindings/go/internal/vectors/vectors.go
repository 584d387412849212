// SPDX-License-Identifier: MIT

// Package vectors checks a vorelin-vectors/1 file, the known answers that
// `vorelin vectors` writes, against the library this module links, as the
// tool's `vorelin vectors --check` does: the same entries run, the same
// lines for those that differ.
package vectors

import (
	"encoding/hex"
	"encoding/json"
	"errors"
	"fmt"
	"io"
	"strings"

	"example.org/vorelin"
)

// File is a vorelin-vectors/1 file: each list's entries as JSON gives
// them, so that an entry of the wrong shape fails on its own rather than
// stopping the file. Fields this checker does not use are left out.
type File struct {
	Schema     string `json:"schema"`
	CommKey    []any  `json:"commkey"`
	Signature  []any  `json:"signature"`
	Encrypt    []any  `json:"encrypt"`
	Decrypt    []any  `json:"decrypt"`
	DeviceInfo []any  `json:"device_info"`
	// Cases is the table of cases (cases.go).
	Cases []any `json:"cases"`
}

// Read parses a vorelin-vectors/1 file.
func Read(r io.Reader) (*File, error) {
	var f File
	if err := json.NewDecoder(r).Decode(&f); err != nil {
		return nil, err
	}
	if f.Schema != "vorelin-vectors/1" {
		return nil, fmt.Errorf("schema %q, not vorelin-vectors/1", f.Schema)
	}
	return &f, nil
}

// kind is one list of entries: how the module answers an entry, and the
// keys that hold the answer (a key absent from the answer must be absent
// from the entry).
type kind struct {
	name    string
	entries []any
	answer  func(entry map[string]any) (map[string]any, error)
	keys    []string
}

// Check runs every entry of f and returns one line per mismatch and the
// number of entries that passed.
func Check(f *File) (mismatches []string, passed int) {
	check := func(list string, i int, name, differences string) {
		where := fmt.Sprintf("%s[%d]", list, i)
		if name != "" {
			where += " " + shown(name, true)
		}
		if differences == "" {
			passed++
		} else {
			mismatches = append(mismatches, where+": "+differences)
		}
	}
	for _, k := range []kind{
		{"commkey", f.CommKey, commKeyAnswer, []string{"key"}},
		{"signature", f.Signature, signatureAnswer, []string{"signature"}},
		{"encrypt", f.Encrypt, encryptAnswer, []string{"ciphertext"}},
		{"decrypt", f.Decrypt, decryptAnswer, []string{"result", "plaintext_hex"}},
		{"device_info", f.DeviceInfo, recordEntryAnswer, append([]string{"result"}, recordFields...)},
	} {
		for i, entry := range k.entries {
			object, ok := entry.(map[string]any)
			if !ok {
				check(k.name, i, "", badRow("not an object").Error())
				continue
			}
			name, _ := object["name"].(string)
			check(k.name, i, name, entryDiffers(object, k))
		}
	}
	for i, row := range f.Cases {
		name, runs := rowName(row)
		if runs {
			check("cases", i, name, caseDiffers(row))
		}
	}
	return mismatches, passed
}

// entryDiffers is an entry's differences from the module's answer, "KEY:
// expected E, got G" joined by "; ", or "" when there are none.
func entryDiffers(entry map[string]any, k kind) string {
	answer, err := k.answer(entry)
	var bad badRow
	switch {
	case errors.As(err, &bad):
		return bad.Error()
	case err != nil:
		return "error: " + err.Error()
	}
	var found []string
	for _, key := range k.keys {
		want, wantOK := entry[key]
		got, gotOK := answer[key]
		if wantOK != gotOK || wantOK && shown(want, true) != shown(got, true) {
			found = append(found, fmt.Sprintf("%s: expected %s, got %s", key, shown(want, wantOK), shown(got, gotOK)))
		}
	}
	return strings.Join(found, "; ")
}

// hexArg is the bytes an entry's KEY holds as hex.
func hexArg(entry map[string]any, key string) ([]byte, error) {
	text, ok := entry[key].(string)
	if !ok {
		return nil, badRow(key + " is not a text")
	}
	data, err := hex.DecodeString(text)
	if err != nil {
		return nil, badRow(key + " is not hex")
	}
	return data, nil
}

// hexArgs are the bytes of several keys, in order.
func hexArgs(entry map[string]any, keys ...string) ([][]byte, error) {
	values := make([][]byte, len(keys))
	for i, key := range keys {
		var err error
		if values[i], err = hexArg(entry, key); err != nil {
			return nil, err
		}
	}
	return values, nil
}

func commKeyAnswer(entry map[string]any) (map[string]any, error) {
	in, err := hexArgs(entry, "text_hex")
	if err != nil {
		return nil, err
	}
	key, err := vorelin.CommKey(in[0])
	return map[string]any{"key": key}, err
}

func signatureAnswer(entry map[string]any) (map[string]any, error) {
	in, err := hexArgs(entry, "part1_hex", "part2_hex", "part3_hex")
	if err != nil {
		return nil, err
	}
	sig, err := vorelin.Signature(in[0], in[1], in[2])
	return map[string]any{"signature": sig}, err
}

func encryptAnswer(entry map[string]any) (map[string]any, error) {
	in, err := hexArgs(entry, "password_hex", "plaintext_hex")
	if err != nil {
		return nil, err
	}
	cipher, err := vorelin.Encrypt(in[0], in[1])
	return map[string]any{"ciphertext": cipher}, err
}

// exactly is text with "\r\n" after it, the one final line end that
// DecryptLenient and OpenDeviceInfo leave out: the library gets the text
// as the entry records it, a line end of its own included.
func exactly(text []byte) []byte { return append(text[:len(text):len(text)], '\r', '\n') }

// decryptAnswer is what the library makes of the text through its lenient
// decoding: the result -1 when it refuses.
func decryptAnswer(entry map[string]any) (map[string]any, error) {
	in, err := hexArgs(entry, "password_hex", "input_hex")
	if err != nil {
		return nil, err
	}
	plain, err := vorelin.DecryptLenient(in[0], exactly(in[1]))
	switch {
	case errors.Is(err, vorelin.ErrInvalidArgument):
		return nil, err
	case err != nil:
		return map[string]any{"result": -1}, nil
	}
	return map[string]any{"result": len(plain), "plaintext_hex": hex.EncodeToString(plain)}, nil
}

// recordEntryAnswer is the record opened, result 1 and its fields, or the
// result 0 when it does not open.
func recordEntryAnswer(entry map[string]any) (map[string]any, error) {
	in, err := hexArgs(entry, "record_hex")
	if err != nil {
		return nil, err
	}
	info, err := vorelin.OpenDeviceInfo(exactly(in[0]))
	switch {
	case errors.Is(err, vorelin.ErrInvalidArgument):
		return nil, err
	case err != nil:
		return map[string]any{"result": 0}, nil
	}
	answer := recordAnswer(info)
	answer["result"] = 1
	return answer, nil
}
