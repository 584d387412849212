// SPDX-License-Identifier: MIT

package vorelin_test

import (
	"errors"
	"fmt"
	"os"
	"regexp"
	"strings"

	"example.org/vorelin"
)

// The outputs below hold under any deployment's constants: a communication
// key is MD5 alone, and the rest print lengths, checks and round trips.

func ExampleCommKey() {
	key, err := vorelin.CommKey("abc")
	if err != nil {
		panic(err)
	}
	fmt.Println(key)
	// Output: kAFQmDzST7DWlj99KOF/cg==
}

func ExampleSignature() {
	body := []byte(`{"on":true}`) // as read from the request
	sig, err := vorelin.Signature("GET /v1/status", "1700000000", body)
	if err != nil {
		panic(err)
	}
	fmt.Println(len(sig), sig == strings.ToLower(sig))
	// Output: 64 true
}

func ExampleVerifySignature() {
	sig, _ := vorelin.Signature("GET /v1/status", "1700000000", "")
	ok, _ := vorelin.VerifySignature("GET /v1/status", "1700000000", "", strings.ToUpper(sig)+"\r\n")
	forged, _ := vorelin.VerifySignature("GET /v1/status", "1700000001", "", sig)
	fmt.Println(ok, forged)
	// Output: true false
}

func ExampleEncrypt() {
	text, err := vorelin.Encrypt("device password", "MAC=00:11:22:33:44:55")
	if err != nil {
		panic(err)
	}
	again, _ := vorelin.Encrypt("device password", []byte("MAC=00:11:22:33:44:55"))
	fmt.Println(len(text), text == again)
	// Output: 64 true
}

// One buffer for many texts: with its capacity, no call allocates.
func ExampleAppendEncrypt() {
	length, _ := vorelin.AESHexLength(len("ssh=1"))
	line := make([]byte, 0, len("data=")+length)
	for _, password := range []string{"first", "second"} {
		line = append(line[:0], "data="...)
		var err error
		if line, err = vorelin.AppendEncrypt(line, password, "ssh=1"); err != nil {
			panic(err)
		}
		fmt.Println(len(line), cap(line))
	}
	// Output:
	// 37 37
	// 37 37
}

func ExampleDecrypt() {
	text, _ := vorelin.Encrypt("device password", "MAC=00:11:22:33:44:55")
	// Either case, white space and line breaks are read as the tool reads them.
	wrapped := strings.ToUpper(text[:32]) + "\n" + text[32:] + "\n"
	payload, err := vorelin.Decrypt("device password", wrapped)
	if err != nil {
		panic(err)
	}
	fmt.Printf("%s\n", payload)
	_, err = vorelin.Decrypt("device password", "zz"+text)
	fmt.Println(err)
	// Output:
	// MAC=00:11:22:33:44:55
	// vorelin: hexText: 'z' at byte offset 0 is not a hex digit
}

func ExampleDecryptLenient() {
	text, _ := vorelin.Encrypt("device password", "ssh=1")
	payload, err := vorelin.DecryptLenient("device password", text+"\r\n")
	fmt.Printf("%s %v\n", payload, err)
	// Output: ssh=1 <nil>
}

func ExampleHexError() {
	_, err := vorelin.Decrypt("device password", "0123456789abcdef 0123456789abcdeX")
	var hexError *vorelin.HexError
	if errors.As(err, &hexError) {
		fmt.Printf("%c at %d; a failure: %v\n", hexError.Char, hexError.Offset, errors.Is(err, vorelin.ErrFailed))
	}
	// Output: X at 32; a failure: true
}

func ExampleSealRecord() {
	record, err := vorelin.SealRecord("a1b2c3", "MAC=00:11:22:33:44:55,ssh=1")
	if err != nil {
		panic(err)
	}
	fmt.Println(strings.HasPrefix(record, "data="), strings.HasSuffix(record, ",nonce=a1b2c3"))
	_, err = vorelin.SealRecord("a,b", "ssh=1")
	fmt.Println(errors.Is(err, vorelin.ErrInvalidArgument))
	// Output:
	// true true
	// true
}

func ExampleOpenDeviceInfo() {
	record, _ := vorelin.SealRecord("a1b2c3", "MAC=00:11:22:33:44:55,ssh=1")
	info, err := vorelin.OpenDeviceInfo("id=7," + record + "\n")
	if err != nil {
		panic(err)
	}
	fmt.Println(info.Nonce, *info.MAC, *info.SSH, info.IP == nil, info.BRD == nil)
	_, err = vorelin.OpenDeviceInfo("data=00,nonce=a1b2c3")
	fmt.Println(err)
	// Output:
	// a1b2c3 00:11:22:33:44:55 1 true true
	// vorelin: the record did not open: it has no non-empty nonce or its data does not decrypt under it
}

func ExampleAESHexLength() {
	for _, n := range []int{0, 15, 16} {
		length, _ := vorelin.AESHexLength(n)
		fmt.Print(length, " ")
	}
	fmt.Println()
	// Output: 32 32 64
}

func ExampleLibraryPath() {
	path, err := vorelin.LibraryPath()
	fmt.Println(strings.Contains(path, "libvorelin.so"), err)
	// Output: true <nil>
}

func ExampleLibraryVersion() {
	version, err := vorelin.LibraryVersion()
	fmt.Println(regexp.MustCompile(`^[0-9]+(\.[0-9]+)*$`).MatchString(version), err)
	// Output: true <nil>
}

func ExampleDeploymentFingerprint() {
	fingerprint, err := vorelin.DeploymentFingerprint()
	fmt.Println(len(fingerprint), fingerprint[16:17], err)
	// Output: 33 - <nil>
}

// A program for real devices warns of a library built with the public
// defaults (on standard error: which names it gives depends on the build).
func ExampleDevelopmentConstants() {
	names, err := vorelin.DevelopmentConstants()
	if err != nil {
		panic(err)
	}
	if len(names) > 0 {
		fmt.Fprintln(os.Stderr, "warning: development defaults ("+strings.Join(names, ", ")+")")
	}
	// Output:
}
