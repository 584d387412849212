// SPDX-License-Identifier: MIT

package vorelin

import (
	"errors"
	"strings"
	"sync"
	"sync/atomic"
	"testing"
)

// otherFingerprint is no build's: 64 bits of each half would have to match.
const otherFingerprint = "0123456789abcdef-fedcba9876543210"

// expectAnew starts a test from no check made and nothing stated by the
// host, with env as VORELIN_EXPECTED_FINGERPRINT and built as the
// fingerprint recorded at build time; all of it is put back afterwards.
func expectAnew(t *testing.T, env, built string) {
	t.Helper()
	expectMu.Lock()
	saved := builtFingerprint
	hostExpects, builtFingerprint = "", built
	atomic.StorePointer(&verdict, nil)
	expectMu.Unlock()
	t.Setenv("VORELIN_EXPECTED_FINGERPRINT", env)
	t.Cleanup(func() {
		expectMu.Lock()
		hostExpects, builtFingerprint = "", saved
		atomic.StorePointer(&verdict, nil)
		expectMu.Unlock()
	})
}

func loadedFingerprint(t *testing.T) string {
	t.Helper()
	loaded, err := DeploymentFingerprint()
	if err != nil {
		t.Fatal(err)
	}
	return loaded
}

// The expected fingerprint is ExpectFingerprint's, else the environment's
// (an empty one is unset), else the build's; the first operation refuses a
// library with another, naming the library, both fingerprints, who expects
// the other and how to allow this one.
func TestExpectedFingerprintPrecedence(t *testing.T) {
	loaded := loadedFingerprint(t)
	path, err := LibraryPath()
	if err != nil {
		t.Fatal(err)
	}
	cases := []struct {
		name, host, env, built string
		refusedBy              string // "" when the library is used
	}{
		{"the build's", "", "", loaded, ""},
		{"another build's", "", "", otherFingerprint, "the program's build"},
		{"the environment's over another build's", "", loaded, otherFingerprint, ""},
		{"another in the environment over the build's", "", otherFingerprint, loaded, "VORELIN_EXPECTED_FINGERPRINT"},
		{"the host's over another in the environment", loaded, otherFingerprint, otherFingerprint, ""},
		{"another of the host's over the environment's", otherFingerprint, loaded, loaded, "vorelin.ExpectFingerprint"},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			expectAnew(t, c.env, c.built)
			want := c.built
			if c.host != "" {
				if err := ExpectFingerprint(c.host); err != nil {
					t.Fatal(err)
				}
				want = c.host
			} else if c.env != "" {
				want = c.env
			}
			if got := ExpectedFingerprint(); got != want {
				t.Errorf("ExpectedFingerprint() = %q; want %q", got, want)
			}
			key, err := CommKey("abc")
			if c.refusedBy == "" {
				if err != nil || key != "kAFQmDzST7DWlj99KOF/cg==" {
					t.Errorf("CommKey = %q, %v; want the library used", key, err)
				}
				return
			}
			if !errors.Is(err, ErrLoad) || errors.Is(err, ErrFailed) || errors.Is(err, ErrInvalidArgument) || key != "" {
				t.Fatalf("CommKey = %q, %v; want an ErrLoad alone", key, err)
			}
			for _, part := range []string{
				ErrLoad.Error() + ": " + path + " is the library of another deployment: ",
				"fingerprint " + loaded + ", expected " + want + " (" + c.refusedBy,
				"set VORELIN_EXPECTED_FINGERPRINT=" + loaded + `, or call vorelin.ExpectFingerprint("` + loaded + `")`,
			} {
				if !strings.Contains(err.Error(), part) {
					t.Errorf("the message %q does not say %q", err, part)
				}
			}
		})
	}
}

// Refused, every operation returns the ErrLoad before it looks at its
// arguments (a zero byte in each), and what reports on the library still
// answers, as `vorelin info` does.
func TestRefusedLibrary(t *testing.T) {
	loaded := loadedFingerprint(t)
	expectAnew(t, "", otherFingerprint)
	const bad = "x\x00"
	operations := map[string]func() error{
		"CommKey":         func() error { _, err := CommKey(bad); return err },
		"Signature":       func() error { _, err := Signature(bad, "", ""); return err },
		"VerifySignature": func() error { _, err := VerifySignature(bad, "", "", ""); return err },
		"Encrypt":         func() error { _, err := Encrypt(bad, ""); return err },
		"AppendEncrypt":   func() error { _, err := AppendEncrypt(nil, bad, ""); return err },
		"Decrypt":         func() error { _, err := Decrypt(bad, "00"); return err },
		"DecryptLenient":  func() error { _, err := DecryptLenient(bad, "00"); return err },
		"OpenDeviceInfo":  func() error { _, err := OpenDeviceInfo(bad); return err },
		"SealRecord":      func() error { _, err := SealRecord(bad, ""); return err },
	}
	for name, call := range operations {
		if err := call(); !errors.Is(err, ErrLoad) {
			t.Errorf("%s: %v; want an ErrLoad", name, err)
		}
	}
	if got := loadedFingerprint(t); got != loaded {
		t.Errorf("DeploymentFingerprint() = %q refused; %q before", got, loaded)
	}
	if _, err := DevelopmentConstants(); err != nil {
		t.Errorf("DevelopmentConstants: %v", err)
	}
	if _, err := LibraryVersion(); err != nil {
		t.Errorf("LibraryVersion: %v", err)
	}
}

// The verdict of the first operation holds, whatever the environment says
// afterwards; ExpectFingerprint after it has the next operation check
// again. Goroutines making the first call at once share one verdict.
func TestVerdictIsKeptUntilExpectFingerprint(t *testing.T) {
	loaded := loadedFingerprint(t)
	expectAnew(t, "", loaded)
	var wg sync.WaitGroup
	errs := make([]error, 8)
	for i := range errs {
		wg.Add(1)
		go func(i int) {
			defer wg.Done()
			_, errs[i] = CommKey("abc")
		}(i)
	}
	wg.Wait()
	for i, err := range errs {
		if err != nil {
			t.Fatalf("goroutine %d: %v", i, err)
		}
	}
	t.Setenv("VORELIN_EXPECTED_FINGERPRINT", otherFingerprint)
	for _, step := range []struct {
		expect string // "" for no call
		used   bool
	}{{"", true}, {otherFingerprint, false}, {"", false}, {loaded, true}} {
		if step.expect != "" {
			if err := ExpectFingerprint(step.expect); err != nil {
				t.Fatal(err)
			}
		}
		if _, err := Encrypt("pw", "x"); (err == nil) != step.used || err != nil && !errors.Is(err, ErrLoad) {
			t.Errorf("after ExpectFingerprint(%q): %v; want the library used: %v", step.expect, err, step.used)
		}
	}
}

// A text that is not a fingerprint is refused and changes nothing.
func TestExpectFingerprintRefusesOtherTexts(t *testing.T) {
	loaded := loadedFingerprint(t)
	expectAnew(t, "", loaded)
	for _, text := range []string{
		"", strings.ToUpper(loaded), strings.Replace(loaded, "-", "", 1), loaded + "\n", " " + loaded,
		loaded[:32], loaded[:16] + "_" + loaded[17:],
	} {
		if err := ExpectFingerprint(text); !errors.Is(err, ErrInvalidArgument) ||
			!strings.HasPrefix(err.Error(), ErrInvalidArgument.Error()+": fingerprint ") {
			t.Errorf("ExpectFingerprint(%q) = %v; want an ErrInvalidArgument naming fingerprint", text, err)
		}
	}
	if got := ExpectedFingerprint(); got != loaded {
		t.Errorf("ExpectedFingerprint() = %q after refused texts; want %q", got, loaded)
	}
}
