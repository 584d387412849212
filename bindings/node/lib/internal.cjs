// SPDX-License-Identifier: MIT
// The parts of the binding its own tests look into: the check that a string
// is well-formed UTF-16, the library files tried and the buffers reused
// between calls. Not an entry of the package ("exports" names none).
'use strict';

const path = require('node:path');

// Well-formed strings

// A lone surrogate: a high one that no low one follows, or a low one that no
// high one precedes. Without the u flag the pattern sees UTF-16 code units.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

/** The index of the first lone surrogate of value, or -1. */
function loneSurrogateIndex(value) {
  return value.search(LONE_SURROGATE);
}

/** Whether value is well-formed UTF-16, for a Node.js without String.prototype.isWellFormed (18). */
function wellFormedOwn(value) {
  return !LONE_SURROGATE.test(value);
}

const builtinWellFormed = String.prototype.isWellFormed;

/** Whether value is well-formed UTF-16: the built-in check from Node.js 20, else the pattern. */
const isWellFormed = typeof builtinWellFormed === 'function' ? (value) => builtinWellFormed.call(value) : wellFormedOwn;

// The library files tried

function systemName(platform) {
  if (platform === 'win32') return 'vorelin.dll';
  return platform === 'darwin' ? 'libvorelin.1.dylib' : 'libvorelin.so.1';
}

/**
 * The library files to try, in order: the file VORELIN_LIBRARY names (alone,
 * when it is set: a host that names a library never gets another one), else
 * the package's own native/<platform>-<arch>/ library, else the system's.
 *
 * On Windows every candidate is a full path, since koffi hands it to
 * LoadLibraryW, whose search for a bare or relative name includes the
 * current directory and PATH: a relative VORELIN_LIBRARY is taken from the
 * current directory, and the system's vorelin.dll is looked for beside
 * node.exe and in the system directory only. Elsewhere the system's library
 * is the dynamic loader's to find by its name.
 */
function libraryCandidates({ platform, arch, env, packageRoot, execPath, cwd }) {
  const paths = platform === 'win32' ? path.win32 : path.posix;
  const name = systemName(platform);
  const named = env.VORELIN_LIBRARY;
  if (named) return [platform === 'win32' ? paths.resolve(cwd, named) : named];
  const packaged = paths.join(packageRoot, 'native', `${platform}-${arch}`, name);
  if (platform !== 'win32') return [packaged, name];
  const systemRoot = env.SystemRoot && paths.isAbsolute(env.SystemRoot) ? env.SystemRoot : 'C:\\Windows';
  return [packaged, paths.join(paths.dirname(execPath), name), paths.join(systemRoot, 'System32', name)];
}

// Reused buffers
//
// Calls are synchronous and each worker thread loads its own copy of this
// module, so one set serves every call. After each call the bytes it used
// are zero again. All are views into one buffer of its own, whose memory
// never moves: the frequent calls hand the library their addresses as
// numbers, which koffi passes faster than buffers.

const OUTPUT_SIZE = 8192;
const TEXT_SLOT = 1024;
const RECORD_SLOT = 1024;
const TEXTS_AT = OUTPUT_SIZE;
const RECORD_AT = TEXTS_AT + 3 * TEXT_SLOT;
const INTEGERS_AT = RECORD_AT + 4 * RECORD_SLOT;
// Larger than the pool Node.js cuts small buffers from: its own memory.
const scratch = Buffer.alloc(INTEGERS_AT + 8 * 4);

// Results of commKey, signature and encrypt that fit.
const output = scratch.subarray(0, OUTPUT_SIZE);

// Copies of text arguments with their zero byte: the parts of a signature,
// a password, a record.
const textSlots = [0, 1, 2].map((k) => scratch.subarray(TEXTS_AT + k * TEXT_SLOT, TEXTS_AT + (k + 1) * TEXT_SLOT));

// The four text outputs of a record that fits them.
const recordOutputs = [0, 1, 2, 3].map((k) => scratch.subarray(RECORD_AT + k * RECORD_SLOT, RECORD_AT + (k + 1) * RECORD_SLOT));

// The whole buffer as 32-bit words, for moving a record's texts out.
const words = new Int32Array(scratch.buffer, scratch.byteOffset, scratch.length >> 2);

// The integer outputs of a record's two calls, read through one array.
const integers = new Int32Array(scratch.buffer, scratch.byteOffset + INTEGERS_AT, 8);
const recordIntegers = [0, 1, 2, 3, 4, 5, 6, 7].map((i) => integers.subarray(i, i + 1));

// The development defaults' probe values, copied from tools/dev_fingerprint.h
// (a test compares the two)

const DEVELOPMENT_SIGNATURE_HALF = '5372c28cf1f3547e';
const DEVELOPMENT_CIPHERTEXT = '91d6d773bdf474b1d41c976803345ec3495faddeadf5b887a04a4676db0218dd';
const DEVELOPMENT_IV = '38727b220de60377249fdfb6e5130c83';

// A DLL's file version

const VERSION_KEY = Buffer.from('VS_VERSION_INFO\0', 'utf16le');
const FIXED_SIGNATURE = 0xfeef04bd;

/**
 * The file version ('1.0.0': major, minor, patch of dwFileVersionMS and
 * dwFileVersionLS) in the version resource of a DLL's bytes, or null: its
 * VS_VERSIONINFO key is followed, on the next 32-bit boundary of the
 * resource, by the VS_FIXEDFILEINFO that starts with its signature.
 */
function fileVersionOfResource(bytes) {
  for (let at = bytes.indexOf(VERSION_KEY); at !== -1; at = bytes.indexOf(VERSION_KEY, at + 2)) {
    // The key is 6 bytes into its resource; its value starts 4-aligned from there.
    const start = at - 6;
    const fixed = start + ((6 + VERSION_KEY.length + 3) & ~3);
    if (start < 0 || fixed + 16 > bytes.length || bytes.readUInt32LE(fixed) !== FIXED_SIGNATURE) continue;
    const ms = bytes.readUInt32LE(fixed + 8);
    const ls = bytes.readUInt32LE(fixed + 12);
    return `${ms >>> 16}.${ms & 0xffff}.${ls >>> 16}`;
  }
  return null;
}

module.exports = {
  DEVELOPMENT_SIGNATURE_HALF,
  DEVELOPMENT_CIPHERTEXT,
  DEVELOPMENT_IV,
  fileVersionOfResource,
  loneSurrogateIndex,
  wellFormedOwn,
  isWellFormed,
  systemName,
  libraryCandidates,
  scratch,
  TEXTS_AT,
  RECORD_AT,
  INTEGERS_AT,
  output,
  TEXT_SLOT,
  textSlots,
  RECORD_SLOT,
  recordOutputs,
  words,
  integers,
  recordIntegers,
};
