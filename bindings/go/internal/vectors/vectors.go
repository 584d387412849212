// SPDX-License-Identifier: MIT

// Package vectors checks a vorelin-vectors/1 file, the known answers that
// `vorelin vectors` writes, against the library this module links.
package vectors

import (
	"bytes"
	"encoding/hex"
	"encoding/json"
	"errors"
	"fmt"
	"io"

	"example.org/vorelin"
)

// File is a vorelin-vectors/1 file; fields this checker does not use are
// left out.
type File struct {
	Schema     string           `json:"schema"`
	CommKey    []CommKeyCase    `json:"commkey"`
	Signature  []SignatureCase  `json:"signature"`
	Encrypt    []EncryptCase    `json:"encrypt"`
	Decrypt    []DecryptCase    `json:"decrypt"`
	DeviceInfo []DeviceInfoCase `json:"device_info"`
	// Cases is the table of cases, each row as JSON gives it: a row of the
	// wrong shape fails on its own rather than stopping the file.
	Cases []any `json:"cases"`
}

type CommKeyCase struct {
	Text HexBytes `json:"text_hex"`
	Key  string   `json:"key"`
}

type SignatureCase struct {
	Part1     HexBytes `json:"part1_hex"`
	Part2     HexBytes `json:"part2_hex"`
	Part3     HexBytes `json:"part3_hex"`
	Signature string   `json:"signature"`
}

type EncryptCase struct {
	Password   HexBytes `json:"password_hex"`
	Plaintext  HexBytes `json:"plaintext_hex"`
	Ciphertext string   `json:"ciphertext"`
}

type DecryptCase struct {
	Name      string   `json:"name"`
	Password  HexBytes `json:"password_hex"`
	Input     HexBytes `json:"input_hex"`
	Result    int      `json:"result"`
	Plaintext HexBytes `json:"plaintext_hex"`
}

type DeviceInfoCase struct {
	Name    string    `json:"name"`
	Record  HexBytes  `json:"record_hex"`
	Result  int       `json:"result"`
	Payload HexBytes  `json:"payload_hex"`
	Nonce   HexBytes  `json:"nonce_hex"`
	MAC     *HexBytes `json:"MAC_hex"`
	IP      *HexBytes `json:"IP_hex"`
	SSH     *int32    `json:"ssh"`
	BRD     *int32    `json:"brd"`
	TSW     *int32    `json:"tsw"`
	CCP     *int32    `json:"ccp"`
}

// HexBytes is bytes written as hex in the file.
type HexBytes []byte

func (h *HexBytes) UnmarshalJSON(data []byte) error {
	var text string
	if err := json.Unmarshal(data, &text); err != nil {
		return err
	}
	b, err := hex.DecodeString(text)
	*h = b
	return err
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

// Check runs every entry of f and returns one line per mismatch and the
// number of entries that passed.
func Check(f *File) (mismatches []string, passed int) {
	report := func(kind string, i int, name string, problem string) {
		if name != "" {
			kind = fmt.Sprintf("%s[%d] %s", kind, i, shown(name, true))
		} else {
			kind = fmt.Sprintf("%s[%d]", kind, i)
		}
		mismatches = append(mismatches, kind+": "+problem)
	}
	check := func(kind string, i int, name string, problem string) {
		if problem == "" {
			passed++
		} else {
			report(kind, i, name, problem)
		}
	}
	for i, c := range f.CommKey {
		got, err := vorelin.CommKey([]byte(c.Text))
		check("commkey", i, "", differs(got, err, c.Key))
	}
	for i, c := range f.Signature {
		got, err := vorelin.Signature([]byte(c.Part1), []byte(c.Part2), []byte(c.Part3))
		check("signature", i, "", differs(got, err, c.Signature))
	}
	for i, c := range f.Encrypt {
		got, err := vorelin.Encrypt([]byte(c.Password), []byte(c.Plaintext))
		check("encrypt", i, "", differs(got, err, c.Ciphertext))
	}
	for i, c := range f.Decrypt {
		got, err := vorelin.DecryptLenient([]byte(c.Password), []byte(c.Input))
		check("decrypt", i, c.Name, decryptDiffers(got, err, c))
	}
	for i, c := range f.DeviceInfo {
		got, err := vorelin.OpenDeviceInfo([]byte(c.Record))
		check("device_info", i, c.Name, recordDiffers(got, err, c))
	}
	for i, row := range f.Cases {
		name, runs := rowName(row)
		if runs {
			check("cases", i, name, caseDiffers(row))
		}
	}
	return mismatches, passed
}

func differs(got string, err error, want string) string {
	switch {
	case err != nil:
		return fmt.Sprintf("error %v, want %q", err, want)
	case got != want:
		return fmt.Sprintf("got %q, want %q", got, want)
	}
	return ""
}

func decryptDiffers(got []byte, err error, c DecryptCase) string {
	switch {
	case c.Result < 0 && errors.Is(err, vorelin.ErrFailed):
		return ""
	case c.Result < 0:
		return fmt.Sprintf("got %x (error %v), want a refusal", got, err)
	case err != nil:
		return fmt.Sprintf("error %v, want %x", err, []byte(c.Plaintext))
	case len(got) != c.Result || !bytes.Equal(got, c.Plaintext):
		return fmt.Sprintf("got %x, want %x", got, []byte(c.Plaintext))
	}
	return ""
}

func recordDiffers(got vorelin.DeviceInfo, err error, c DeviceInfoCase) string {
	if c.Result != 1 {
		if errors.Is(err, vorelin.ErrFailed) {
			return ""
		}
		return fmt.Sprintf("opened (error %v), want a refusal", err)
	}
	if err != nil {
		return fmt.Sprintf("error %v, want the record opened", err)
	}
	var problems []string
	field := func(name string, ok bool, gotText, wantText string) {
		if !ok {
			problems = append(problems, fmt.Sprintf("%s %s, want %s", name, gotText, wantText))
		}
	}
	field("payload", bytes.Equal(got.Payload, c.Payload), fmt.Sprintf("%x", got.Payload), fmt.Sprintf("%x", []byte(c.Payload)))
	field("nonce", got.Nonce == string(c.Nonce), fmt.Sprintf("%x", got.Nonce), fmt.Sprintf("%x", []byte(c.Nonce)))
	for _, t := range []struct {
		name string
		got  *string
		want *HexBytes
	}{{"MAC", got.MAC, c.MAC}, {"IP", got.IP, c.IP}} {
		field(t.name, (t.got == nil) == (t.want == nil) && (t.got == nil || *t.got == string(*t.want)),
			showText(t.got), showHex(t.want))
	}
	for _, t := range []struct {
		name      string
		got, want *int32
	}{{"ssh", got.SSH, c.SSH}, {"brd", got.BRD, c.BRD}, {"tsw", got.TSW, c.TSW}, {"ccp", got.CCP, c.CCP}} {
		field(t.name, (t.got == nil) == (t.want == nil) && (t.got == nil || *t.got == *t.want),
			showInt(t.got), showInt(t.want))
	}
	if len(problems) == 0 {
		return ""
	}
	return fmt.Sprint(problems)
}

func showText(s *string) string {
	if s == nil {
		return "absent"
	}
	return fmt.Sprintf("%x", *s)
}

func showHex(h *HexBytes) string {
	if h == nil {
		return "absent"
	}
	return fmt.Sprintf("%x", []byte(*h))
}

func showInt(v *int32) string {
	if v == nil {
		return "absent"
	}
	return fmt.Sprint(*v)
}
