// SPDX-License-Identifier: MIT

package vorelin

import (
	"encoding/hex"
	"path/filepath"
	"strings"
)

// The fingerprint's inputs, as the vorelin tool uses them.
const fingerprintText = "vorelin deployment fingerprint"

// DeploymentFingerprint returns the deployment fingerprint of the loaded
// library, the value `vorelin info` reports: the first 16 hex digits of the
// signature of "vorelin deployment fingerprint" (as part1, the other parts
// empty) and of its encryption under itself as password, joined by "-". It
// tells deployments apart without revealing their constants.
func DeploymentFingerprint() (string, error) { return fingerprint() }

// fingerprint is DeploymentFingerprint's value; the check at the first
// operation computes it too, so it calls the library unchecked.
func fingerprint() (string, error) {
	sig, err := signature(fingerprintText, "", "")
	if err != nil {
		return "", err
	}
	cipher, err := encrypt(fingerprintText, fingerprintText)
	if err != nil {
		return "", err
	}
	return sig[:16] + "-" + cipher[:16], nil
}

// LibraryVersion returns the version of the file the library was loaded
// from, as `vorelin info` reports it: "1.0.0" of libvorelin.so.1.0.0, the
// name LibraryPath gives with its links resolved. A file whose name has no
// version after ".so." (digits and dots) gives an error that matches
// ErrFailed.
func LibraryVersion() (string, error) {
	path, err := LibraryPath()
	if err != nil {
		return "", err
	}
	version, ok := versionOfFile(path)
	if !ok {
		return "", failed("the library's file name %q has no version", filepath.Base(path))
	}
	return version, nil
}

// versionOfFile is what follows the last ".so." of path's file name when
// it is digits and dots.
func versionOfFile(path string) (string, bool) {
	name := filepath.Base(path)
	i := strings.LastIndex(name, ".so.")
	if i < 0 {
		return "", false
	}
	version := name[i+len(".so."):]
	if version == "" || strings.Trim(version, "0123456789.") != "" {
		return "", false
	}
	return version, true
}

// What the fingerprint's probes give under the development defaults of the
// three constants, as the vorelin tool has them (its dev_fingerprint.h; a
// test compares the two).
const (
	// developmentSignatureHalf is the first 16 hex digits of the signature
	// of the fingerprint text under the development signing key.
	developmentSignatureHalf = "5372c28cf1f3547e"
	// developmentCiphertext is the fingerprint text encrypted under itself
	// with the development key and IV salts.
	developmentCiphertext = "91d6d773bdf474b1d41c976803345ec3495faddeadf5b887a04a4676db0218dd"
	// developmentIV is the IV the development IV salt gives the fingerprint
	// text as password.
	developmentIV = "38727b220de60377249fdfb6e5130c83"
)

// DevelopmentConstants returns the names of the library's deployment
// constants that still have their development defaults, as `vorelin info`
// names them and in its order: VORELIN_KEY_SALT, VORELIN_IV_SALT,
// VORELIN_SIGNING_KEY; none for a deployment's library. A library with any
// of them is not for use with real devices: the defaults are public.
//
// Each constant is probed on its own through the exports: the signature of
// the fingerprint text depends on the signing key only; in CBC a block
// after the first depends on the key and the block before it, not on the
// IV, so the development ciphertext's last block decrypts to the text's
// under the development key salt whatever the IV; and a zero block put
// before a one-block ciphertext reads back the IV, xor that block.
func DevelopmentConstants() ([]string, error) {
	found := make([]string, 0, 3)
	// A refusal here is an answer: the key salt is not the default. The
	// probes report on the library loaded, as DeploymentFingerprint does,
	// whether or not it is the one expected.
	if plain, err := decryptHex(fingerprintText, developmentCiphertext); err == nil &&
		len(plain) == len(fingerprintText) && string(plain[16:]) == fingerprintText[16:] {
		found = append(found, "VORELIN_KEY_SALT")
	}
	block := fingerprintText[:16]
	cipher, err := encrypt(fingerprintText, block)
	if err != nil {
		return nil, err
	}
	if plain, err := decryptHex(fingerprintText, strings.Repeat("0", 32)+cipher); err == nil && len(plain) == 32 {
		iv := plain[16:]
		for i := range iv {
			iv[i] ^= block[i]
		}
		if hex.EncodeToString(iv) == developmentIV {
			found = append(found, "VORELIN_IV_SALT")
		}
	}
	sig, err := signature(fingerprintText, "", "")
	if err != nil {
		return nil, err
	}
	if sig[:16] == developmentSignatureHalf {
		found = append(found, "VORELIN_SIGNING_KEY")
	}
	return found, nil
}
