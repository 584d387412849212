// SPDX-License-Identifier: MIT

package vorelin

// vorelin_fingerprint.h is installed beside vorelin.h, on the include path
// of vorelin.go's pkg-config line, which holds for the whole package.

/*
#include <vorelin_fingerprint.h>
*/
import "C"

import (
	"fmt"
	"os"
	"regexp"
	"sync"
	"sync/atomic"
	"unsafe"
)

// builtFingerprint is the deployment fingerprint of the library this
// program was built against, from the vorelin_fingerprint.h installed with
// it; the package's tests replace it.
var builtFingerprint = C.VORELIN_FINGERPRINT

var (
	// expectMu orders the check against ExpectFingerprint.
	expectMu sync.Mutex
	// hostExpects is what ExpectFingerprint stated; "" when it was not called.
	hostExpects string
	// verdict is nil until the first operation checks the library, then a
	// *checked holding what every operation returns before calling it: nil,
	// or the ErrLoad error. ExpectFingerprint clears it, so that the next
	// operation checks again. An unsafe.Pointer, not an atomic.Pointer: with
	// the latter's Load usable is past Go 1.19's inlining budget.
	verdict unsafe.Pointer
)

type checked struct{ err error }

var fingerprintForm = regexp.MustCompile(`^[0-9a-f]{16}-[0-9a-f]{16}$`)

// ExpectFingerprint states the deployment fingerprint the program expects
// of the library, as `vorelin info` shows it; it takes the place of
// VORELIN_EXPECTED_FINGERPRINT and of the fingerprint recorded when the
// program was built. When the library loaded has another, every operation
// returns an error matching ErrLoad that names both; called after the first
// operation, the next one checks again. A text that is not 16 and 16
// lowercase hex digits joined by "-" is an ErrInvalidArgument.
func ExpectFingerprint(fingerprint string) error {
	if !fingerprintForm.MatchString(fingerprint) {
		return fmt.Errorf("%w: fingerprint %q is not 16 and 16 lowercase hex digits joined by '-'",
			ErrInvalidArgument, fingerprint)
	}
	expectMu.Lock()
	defer expectMu.Unlock()
	hostExpects = fingerprint
	atomic.StorePointer(&verdict, nil)
	return nil
}

// ExpectedFingerprint returns the deployment fingerprint the library must
// have: ExpectFingerprint's, else VORELIN_EXPECTED_FINGERPRINT when it is
// not empty, else the fingerprint of the library the program was built
// against (VORELIN_FINGERPRINT of the vorelin_fingerprint.h installed beside
// vorelin.h). DeploymentFingerprint gives the one loaded.
func ExpectedFingerprint() string {
	expectMu.Lock()
	defer expectMu.Unlock()
	expected, _ := expectation()
	return expected
}

// expectation is the fingerprint expected and who states it; the caller
// holds expectMu.
func expectation() (fingerprint, source string) {
	if hostExpects != "" {
		return hostExpects, "vorelin.ExpectFingerprint"
	}
	if stated := os.Getenv("VORELIN_EXPECTED_FINGERPRINT"); stated != "" {
		return stated, "VORELIN_EXPECTED_FINGERPRINT"
	}
	return builtFingerprint, "the program's build, from vorelin_fingerprint.h"
}

// usable is nil when the library loaded is the one expected, else the
// ErrLoad error naming both; it checks on the first call only, and after
// that costs one atomic load.
func usable() error {
	if v := (*checked)(atomic.LoadPointer(&verdict)); v != nil {
		return v.err
	}
	return check()
}

func check() error {
	expectMu.Lock()
	defer expectMu.Unlock()
	if v := (*checked)(atomic.LoadPointer(&verdict)); v != nil {
		return v.err
	}
	loaded, err := fingerprint()
	if err != nil {
		return err // memory run out: not a verdict, so checked again next time
	}
	var refused error
	if expected, source := expectation(); loaded != expected {
		path, pathErr := LibraryPath()
		if pathErr != nil {
			path = "the library"
		}
		refused = fmt.Errorf("%w: %s is the library of another deployment: fingerprint %s, expected %s (%s); "+
			"set VORELIN_EXPECTED_FINGERPRINT=%s, or call vorelin.ExpectFingerprint(%q), to use this library",
			ErrLoad, path, loaded, expected, source, loaded, loaded)
	}
	atomic.StorePointer(&verdict, unsafe.Pointer(&checked{refused}))
	return refused
}
