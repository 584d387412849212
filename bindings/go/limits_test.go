// SPDX-License-Identifier: MIT

package vorelin

import (
	"errors"
	"strings"
	"testing"
)

// Each function at its largest input and one byte more, with the limits
// lowered to the length of a real input: at the limit it gives its answer,
// one more is an ErrInvalidArgument naming the parameter and the constant.
// TestLargestInputs checks the constants' own values.
func TestEachFunctionAtItsLimit(t *testing.T) {
	saved := limits
	defer func() { limits = saved }()
	payload := strings.Repeat("p", 80)
	cipher, err := Encrypt("pw", payload)
	if err != nil {
		t.Fatal(err)
	}
	record := "data=" + cipher + ",nonce=pw\r\n"
	wrapped := strings.ToUpper(cipher[:64]) + "\n  " + cipher[64:] + "\r\n"
	cases := []struct {
		name, parameter, constant string
		input                     string
		limit                     *int
		call                      func(input string) (string, error)
	}{
		{"Encrypt", "payload", "MaxPayloadSize", payload, &limits.payload,
			func(in string) (string, error) { return Encrypt("pw", []byte(in)) }},
		{"AppendEncrypt", "payload", "MaxPayloadSize", payload, &limits.payload,
			func(in string) (string, error) { out, err := AppendEncrypt(nil, "pw", in); return string(out), err }},
		{"SealRecord", "payload", "MaxPayloadSize", payload, &limits.payload,
			func(in string) (string, error) { return SealRecord("pw", in) }},
		{"Decrypt", "hexText", "MaxTextSize", wrapped, &limits.text,
			func(in string) (string, error) { plain, err := Decrypt("pw", in); return string(plain), err }},
		{"DecryptLenient", "hexText", "MaxTextSize", cipher + "\r\n", &limits.text,
			func(in string) (string, error) { plain, err := DecryptLenient("pw", in); return string(plain), err }},
		{"OpenDeviceInfo", "record", "MaxTextSize", record, &limits.text,
			func(in string) (string, error) { info, err := OpenDeviceInfo(in); return string(info.Payload), err }},
	}
	for _, c := range cases {
		want := map[string]string{"Encrypt": cipher, "AppendEncrypt": cipher, "SealRecord": "data=" + cipher + ",nonce=pw"}[c.name]
		if want == "" {
			want = payload
		}
		*c.limit = len(c.input)
		if got, err := c.call(c.input); err != nil || got != want {
			t.Errorf("%s at its limit: %q, %v", c.name, got, err)
		}
		*c.limit = len(c.input) - 1
		_, err := c.call(c.input)
		if !errors.Is(err, ErrInvalidArgument) || !strings.HasPrefix(err.Error(), "vorelin: invalid argument: "+c.parameter+" ") ||
			!strings.Contains(err.Error(), c.constant) {
			t.Errorf("%s one byte over its limit: %v; want an ErrInvalidArgument naming %s and %s", c.name, err,
				c.parameter, c.constant)
		}
		limits = saved
	}
}
