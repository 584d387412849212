// SPDX-License-Identifier: MIT
// Communication keys, request signatures and payload encryption for device
// hosts: the five functions of libvorelin, called through koffi.
//
// Texts go in as strings (well-formed UTF-16, encoded as UTF-8) or as bytes
// (Buffer, Uint8Array) and may not hold a zero byte, since the library reads
// a text up to its first one. Every call is synchronous.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { constants: bufferConstants } = require('node:buffer');
const internal = require('./internal.cjs');

const COMM_KEY_SIZE = 25; // VORELIN_COMM_KEY_SIZE: 24 Base64 characters and a zero byte
const SIGNATURE_SIZE = 65; // VORELIN_SIGNATURE_SIZE: 64 hex digits and a zero byte
const INT32_MAX = 2147483647;

// The largest payload whose hex ciphertext fits the library's int32_t result:
// vorelin.h's VORELIN_AES_MAX_PLAIN_LENGTH (a test compares the two).
const LIBRARY_MAX_PAYLOAD = 1073741807;
// Its ciphertext, and the longest text a ciphertext or record is read from
// (the ciphertext and a megabyte of white space), as the tool takes them.
const MAX_CIPHERTEXT = 32 * (Math.floor(LIBRARY_MAX_PAYLOAD / 16) + 1);
const MAX_TEXT_INPUT = MAX_CIPHERTEXT + 1048576;

// The largest payload whose hex (and the library's zero byte after it, for
// room - 1) takes at most room bytes.
const payloadForHex = (room) => 16 * Math.floor(room / 32) - 1;

/**
 * The largest inputs each form takes, in bytes; more is a RangeError. Each
 * is the library's limit less what this Node.js holds: encrypt returns its
 * hex as a string (buffer.constants.MAX_STRING_LENGTH characters at most),
 * encryptInto writes it through a buffer of its length and a zero byte, and
 * openDeviceInfo gives the library four outputs of the record's length and
 * a zero byte each, in one buffer (buffer.constants.MAX_LENGTH bytes at
 * most).
 */
const constants = Object.freeze({
  COMM_KEY_LENGTH: COMM_KEY_SIZE - 1,
  SIGNATURE_LENGTH: SIGNATURE_SIZE - 1,
  MAX_PAYLOAD_LENGTH: Math.min(LIBRARY_MAX_PAYLOAD, payloadForHex(bufferConstants.MAX_STRING_LENGTH)),
  MAX_ENCRYPT_INTO_LENGTH: Math.min(LIBRARY_MAX_PAYLOAD, payloadForHex(bufferConstants.MAX_LENGTH - 1)),
  MAX_HEX_TEXT_LENGTH: Math.min(MAX_TEXT_INPUT, bufferConstants.MAX_LENGTH - 1),
  MAX_RECORD_LENGTH: Math.min(MAX_TEXT_INPUT, Math.floor(bufferConstants.MAX_LENGTH / 4) - 1),
});

// Errors

/** The library refused the input (code 'ERR_VORELIN_REFUSED'). */
class VorelinError extends Error {
  constructor(message, options) {
    super(message, options);
    this.name = 'VorelinError';
    this.code = 'ERR_VORELIN_REFUSED';
  }
}

/**
 * A text given to a strict decrypt is not hex (code 'ERR_VORELIN_HEX'): a
 * character that is neither a hex digit nor white space (`character`; its
 * first UTF-8 byte `byte`, at byte offset `offset`), no digits, an odd
 * number of them, or not whole 16-byte blocks (the three undefined).
 */
class HexFormatError extends VorelinError {
  constructor(message, character, byte, offset) {
    super(message);
    this.name = 'HexFormatError';
    this.code = 'ERR_VORELIN_HEX';
    this.character = character;
    this.byte = byte;
    this.offset = offset;
  }
}

/**
 * The library could not be loaded (code 'ERR_VORELIN_LOAD_FAILED'): not a
 * VorelinError, so that a handler of refused inputs does not take a missing
 * library for a bad one. The message names every file tried with the
 * loader's reason.
 */
class VorelinLoadError extends Error {
  constructor(message, options) {
    super(message, options);
    this.name = 'VorelinLoadError';
    this.code = 'ERR_VORELIN_LOAD_FAILED';
  }
}

function argumentError(Kind, code, message) {
  const error = new Kind(message);
  error.code = code;
  return error;
}

function typeName(value) {
  if (value === null) return 'null';
  if (typeof value === 'object') return value.constructor ? `an instance of ${value.constructor.name}` : 'an object';
  return `type ${typeof value}`;
}

// Finding and loading the library

// The exports use the standard-call convention on 32-bit Windows.
const convention = process.platform === 'win32' && process.arch === 'ia32' ? '__stdcall ' : '';
const declarations = [
  ['decrypt', 'Vorelin_AESDecrypt(const char *password, int32_t reserved1, int32_t reserved2, uint8_t *hexInOut, int32_t reserved3)'],
  ['encrypt', 'Vorelin_AESEncrypt(const char *password, const uint8_t *plain, int32_t plainLen, uint8_t *hexOut, uint32_t hexOutSize)'],
  ['deviceInfo', 'Vorelin_DecryptDeviceInfo(const char *record, uint8_t *plainOut, uint8_t *macOut, uint8_t *nonceOut, int32_t *sshOut, int32_t *brdOut, int32_t *tswOut, int32_t *ccpOut, uint8_t *ipOut)'],
  ['commKey', 'Vorelin_MakeCommKey(const char *text, uint8_t *keyOut)'],
  ['signature', 'Vorelin_MakeSignature(const char *part1, const char *part2, const char *part3, uint8_t *sigOut)'],
  // The frequent calls with the binding's own buffers (internal.scratch)
  // given by address.
  ['encryptAt', 'Vorelin_AESEncrypt(uintptr_t password, const uint8_t *plain, int32_t plainLen, uintptr_t hexOut, uint32_t hexOutSize)'],
  ['deviceInfoAt', 'Vorelin_DecryptDeviceInfo(uintptr_t record, uintptr_t plainOut, uintptr_t macOut, uintptr_t nonceOut, uintptr_t sshOut, uintptr_t brdOut, uintptr_t tswOut, uintptr_t ccpOut, uintptr_t ipOut)'],
];

// The library opened (its functions, the file it was mapped from, its
// fingerprint once computed); the same once its fingerprint is the one
// expected, or none is; and, for a library with another fingerprint, the
// message every call fails with until the host states another expectation.
let opened = null;
let loaded = null;
let refused = null;
// What expectFingerprint was given.
let expectedByHost = null;

const FINGERPRINT = /^[0-9a-f]{16}-[0-9a-f]{16}$/;
const packageRoot = path.join(__dirname, '..');
// A tarball built with libraries records their fingerprint here (one line);
// the plain package, which carries none, records none.
const recordedFile = path.join(packageRoot, 'native', 'fingerprint');

// The candidates in order (internal.libraryCandidates): on Windows full
// paths only.
function candidates() {
  return internal.libraryCandidates({
    platform: process.platform,
    arch: process.arch,
    env: process.env,
    packageRoot,
    execPath: process.execPath,
    cwd: process.cwd(),
  });
}

// The file the library was mapped from, found through the address of one of
// its exports, as the tool finds it; on other systems the path it was
// loaded by.
function mappedFile(koffi, library, loadedBy) {
  if (process.platform === 'linux') {
    try {
      const address = BigInt(koffi.address(library.symbol('Vorelin_MakeCommKey')));
      for (const line of fs.readFileSync('/proc/self/maps', 'latin1').split('\n')) {
        const match = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s+(\/.*)$/.exec(line);
        if (match && BigInt(`0x${match[1]}`) <= address && address < BigInt(`0x${match[2]}`)) {
          return fs.realpathSync(match[3]);
        }
      }
    } catch {
      // falls back to the name it was loaded by
    }
  }
  try {
    return fs.realpathSync(loadedBy);
  } catch {
    return loadedBy;
  }
}

// The first library of the candidates that loads, with its functions.
function open() {
  const koffi = require('koffi');
  const tried = [];
  const named = Boolean(process.env.VORELIN_LIBRARY);
  for (const candidate of candidates()) {
    if (!named && path.isAbsolute(candidate) && !fs.existsSync(candidate)) {
      tried.push(`${candidate} (not present)`);
      continue;
    }
    let library;
    try {
      library = koffi.load(candidate);
    } catch (error) {
      tried.push(`${candidate} (${String(error.message).split('\n')[0]})`);
      continue;
    }
    const functions = {};
    try {
      for (const [key, declaration] of declarations) {
        functions[key] = library.func(`int32_t ${convention}${declaration}`);
      }
    } catch (error) {
      throw new VorelinLoadError(`cannot load libvorelin: ${candidate} is not libvorelin: ${error.message}`, { cause: error });
    }
    // The address of internal.scratch, whose memory does not move while
    // the module holds it.
    functions.scratch = Number(koffi.address(internal.scratch));
    return { functions, path: mappedFile(koffi, library, candidate), fingerprint: undefined };
  }
  const variable = process.env.VORELIN_LIBRARY
    ? 'named by VORELIN_LIBRARY; unset it to search the package and the system'
    : 'VORELIN_LIBRARY is not set; set it to the path of the library file to load another';
  throw new VorelinLoadError(`cannot load libvorelin: tried ${tried.join(', ')} (${variable})`);
}

// The fingerprint this package records for the libraries it carries, or
// null for the plain package.
function recordedFingerprint() {
  let text;
  try {
    text = fs.readFileSync(recordedFile, 'latin1');
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw new VorelinLoadError(`cannot read the fingerprint this package records in ${recordedFile}: ${error.message}`, { cause: error });
  }
  return text.trim();
}

// The fingerprint expected of the library and who expects it: the host's
// call, else VORELIN_EXPECTED_FINGERPRINT, else the package's record.
function expectation() {
  if (expectedByHost !== null) return [expectedByHost, 'expectFingerprint()'];
  const stated = process.env.VORELIN_EXPECTED_FINGERPRINT;
  if (stated) return [stated, 'VORELIN_EXPECTED_FINGERPRINT'];
  return [recordedFingerprint(), `this package, for the libraries it carries (${recordedFile}),`];
}

const FINGERPRINT_TEXT = 'vorelin deployment fingerprint';

// The deployment fingerprint computed through the library's functions (see
// deploymentFingerprint), or null when they do not answer as they should.
function fingerprintOf(functions) {
  const label = Buffer.from(`${FINGERPRINT_TEXT}\0`, 'latin1');
  const labelLength = label.length - 1;
  const empty = Buffer.alloc(1);
  const sig = Buffer.alloc(SIGNATURE_SIZE);
  const hexLength = 32 * (Math.floor(labelLength / 16) + 1); // aesHexLength(labelLength)
  const hex = Buffer.alloc(hexLength + 1);
  if (functions.signature(label, empty, empty, sig) !== SIGNATURE_SIZE - 1) return null;
  if (functions.encrypt(label, label, labelLength, hex, hexLength) !== hexLength) return null;
  return `${sig.toString('latin1', 0, 16)}-${hex.toString('latin1', 0, 16)}`;
}

// The library, opened at the first call and checked against the expected
// fingerprint; the verdict is kept, so later calls pay for neither.
function load() {
  if (loaded !== null) return loaded;
  if (refused !== null) throw new VorelinLoadError(refused);
  if (opened === null) opened = open();
  const [expected, source] = expectation();
  if (expected !== null) {
    if (opened.fingerprint === undefined) opened.fingerprint = fingerprintOf(opened.functions);
    const mine = opened.fingerprint;
    if (mine === null) {
      opened.fingerprint = undefined;
      throw new VorelinLoadError(`cannot use libvorelin ${opened.path}: it did not compute its deployment fingerprint`);
    }
    if (mine !== expected) {
      refused = `cannot use libvorelin ${opened.path}: its deployment fingerprint is ${mine}, but ${source} expects ${expected}` +
        ` (set VORELIN_EXPECTED_FINGERPRINT=${mine}, or call expectFingerprint('${mine}'), to use this library)`;
      throw new VorelinLoadError(refused);
    }
  }
  loaded = opened;
  return loaded;
}

/**
 * States the deployment fingerprint the host expects of the library, as
 * `vorelin info` prints it: it takes the place of
 * VORELIN_EXPECTED_FINGERPRINT and of the fingerprint a tarball records for
 * the libraries it carries. When the library in use, or the one loaded at
 * the first call, has another, every call fails with a VorelinLoadError
 * naming both. Applies to the thread it is called in (each worker thread
 * loads its own copy of the package). A TypeError for a text that is not a
 * fingerprint.
 */
function expectFingerprint(fingerprint) {
  if (typeof fingerprint !== 'string') {
    throw argumentError(TypeError, 'ERR_INVALID_ARG_TYPE', `fingerprint must be a string; received ${typeName(fingerprint)}`);
  }
  if (!FINGERPRINT.test(fingerprint)) {
    throw argumentError(TypeError, 'ERR_INVALID_ARG_VALUE', `fingerprint must be 16 and 16 lowercase hex digits joined by '-', as \`vorelin info\` prints it; received ${JSON.stringify(fingerprint)}`);
  }
  expectedByHost = fingerprint;
  // Checked again, against this one, at the next call.
  loaded = null;
  refused = null;
}

/**
 * The deployment fingerprint the library must have, or null when nothing
 * states one: expectFingerprint's, else VORELIN_EXPECTED_FINGERPRINT, else
 * the one a tarball records for the libraries it carries.
 */
function expectedFingerprint() {
  return expectation()[0];
}

// Arguments

function notString(value, what) {
  return argumentError(TypeError, 'ERR_INVALID_ARG_TYPE', `${what} must be a string, Buffer or Uint8Array; received ${typeName(value)}`);
}

function zeroInside(what) {
  return argumentError(TypeError, 'ERR_INVALID_ARG_VALUE', `${what} must not hold a zero byte (the library ends texts there)`);
}

// A string with a lone surrogate has no UTF-8 form: encoded, it would become
// U+FFFD and share its key, ciphertext and signature with other strings.
function checkWellFormed(value, what) {
  if (!internal.isWellFormed(value)) {
    const at = internal.loneSurrogateIndex(value);
    const unit = value.charCodeAt(at).toString(16).toUpperCase();
    throw argumentError(TypeError, 'ERR_INVALID_ARG_VALUE', `${what} is not well-formed UTF-16: a lone surrogate U+${unit} at index ${at}`);
  }
}

const { TEXT_SLOT, textSlots } = internal;

// Below this many bytes a loop is cheaper than a call to copy or fill.
const SHORT_TEXT = 16;

const encoder = new TextEncoder();
const fillBytes = Uint8Array.prototype.fill;

// The first n bytes of buffer zeroed.
function zeroBytes(buffer, n) {
  if (n < SHORT_TEXT) {
    for (let i = 0; i < n; ++i) buffer[i] = 0;
  } else {
    fillBytes.call(buffer, 0, 0, n);
  }
}

// The byte length of the text cText copied last, for its caller to zero.
let copiedLength = 0;

// A text argument as the library takes it: its bytes (a string's UTF-8) and
// a zero byte, in slot when they fit, else in a buffer of their own. Either
// is a copy the caller zeroes (copiedLength bytes) once the call is done.
function cText(value, what, slot, checked) {
  let buffer;
  if (typeof value === 'string') {
    const units = value.length;
    let n = 0;
    if (units < SHORT_TEXT) {
      // Short ASCII without a zero, the common password, byte by byte: it
      // is well-formed.
      for (; n < units; ++n) {
        const code = value.charCodeAt(n);
        if (code >= 0x80 || code === 0) break;
        slot[n] = code;
      }
      if (n === units) {
        slot[n] = 0;
        copiedLength = n;
        return slot;
      }
      zeroBytes(slot, n);
      n = 0;
    }
    if (checked !== true) checkWellFormed(value, what);
    if (value.includes('\0')) throw zeroInside(what);
    if (units * 3 < TEXT_SLOT) {
      // At most three bytes a UTF-16 unit: it fits.
      buffer = slot;
      n = encoder.encodeInto(value, slot).written;
    } else {
      n = Buffer.byteLength(value, 'utf8');
      buffer = n < TEXT_SLOT ? slot : Buffer.allocUnsafe(n + 1);
      buffer.write(value, 0, 'utf8');
    }
    buffer[n] = 0;
    copiedLength = n;
    return buffer;
  }
  if (value instanceof Uint8Array) {
    if (value.indexOf(0) !== -1) throw zeroInside(what);
    buffer = value.length < TEXT_SLOT ? slot : Buffer.allocUnsafe(value.length + 1);
    buffer.set(value);
    buffer[value.length] = 0;
    copiedLength = value.length;
    return buffer;
  }
  throw notString(value, what);
}

// The bytes of a string or byte argument, without a copy where it is bytes.
function bytesOf(value, what) {
  if (typeof value === 'string') {
    checkWellFormed(value, what);
    return Buffer.from(value, 'utf8');
  }
  if (value instanceof Uint8Array) return value;
  throw notString(value, what);
}

function checkText(value, what) {
  if (typeof value === 'string') checkWellFormed(value, what);
  else if (!(value instanceof Uint8Array)) throw notString(value, what);
}

// One final line end ("\n" or "\r\n") left out, as the tool reads a text.
function withoutLineEnd(value) {
  if (typeof value === 'string') {
    const n = value.length;
    if (n === 0 || value.charCodeAt(n - 1) !== 0x0a) return value;
    return value.slice(0, n >= 2 && value.charCodeAt(n - 2) === 0x0d ? -2 : -1);
  }
  if (value instanceof Uint8Array) {
    const n = value.length;
    if (n >= 2 && value[n - 2] === 0x0d && value[n - 1] === 0x0a) return value.subarray(0, n - 2);
    return n >= 1 && value[n - 1] === 0x0a ? value.subarray(0, n - 1) : value;
  }
  return value;
}

function byteLength(value) {
  return typeof value === 'string' ? Buffer.byteLength(value, 'utf8') : value.length;
}

function checkLength(length, limit, what) {
  if (length > limit) {
    throw argumentError(RangeError, 'ERR_OUT_OF_RANGE', `${what} is ${length} bytes; at most ${limit} are taken`);
  }
}

// Results that fit go to internal.output. A communication key is zeroed
// there once read; signatures and ciphertexts, made to be sent, are not.
const { output } = internal;

function outputBuffer(size) {
  return size <= output.length ? output : Buffer.allocUnsafe(size);
}

// Operations

/** The communication key of text: Base64 of its MD5 digest, 24 characters. */
function commKey(text) {
  const input = cText(text, 'text', textSlots[0]);
  const inputLength = copiedLength;
  try {
    const { functions } = load();
    const written = functions.commKey(input, output);
    if (written !== COMM_KEY_SIZE - 1) throw new VorelinError('Vorelin_MakeCommKey failed');
    return output.toString('latin1', 0, written);
  } finally {
    zeroBytes(input, inputLength);
    zeroBytes(output, COMM_KEY_SIZE);
  }
}

/**
 * HMAC-SHA256, under the library's signing key, of part1 + part3 + part2
 * (joined in that order, nothing between them), as 64 lowercase hex digits.
 */
function signature(part1, part2, part3) {
  let a;
  let b;
  let c;
  let aLength = 0;
  let bLength = 0;
  let cLength = 0;
  try {
    a = cText(part1, 'part1', textSlots[0]);
    aLength = copiedLength;
    b = cText(part2, 'part2', textSlots[1]);
    bLength = copiedLength;
    c = cText(part3, 'part3', textSlots[2]);
    cLength = copiedLength;
    const { functions } = load();
    const written = functions.signature(a, b, c, output);
    if (written !== SIGNATURE_SIZE - 1) throw new VorelinError('Vorelin_MakeSignature failed');
    return output.toString('latin1', 0, written);
  } finally {
    if (a !== undefined) zeroBytes(a, aLength);
    if (b !== undefined) zeroBytes(b, bLength);
    if (c !== undefined) zeroBytes(c, cLength);
  }
}

/**
 * Whether sig is the signature of the three parts: 64 hex digits in either
 * case, one final line end left out, compared in constant time. Anything
 * else (a string that is not Unicode too) is false; the parts are checked
 * as signature checks them.
 */
function verifySignature(part1, part2, part3, sig) {
  const text = withoutLineEnd(sig);
  if (typeof text !== 'string' && !(text instanceof Uint8Array)) throw notString(sig, 'signature');
  const expected = Buffer.from(signature(part1, part2, part3), 'latin1');
  // A string that is not Unicode is no signature: it is compared as an
  // empty one, which never matches.
  const given = typeof text !== 'string' ? text : internal.isWellFormed(text) ? Buffer.from(text, 'utf8') : Buffer.alloc(0);
  const candidate = Buffer.alloc(expected.length);
  const sameLength = given.length === expected.length;
  if (sameLength) {
    for (let i = 0; i < candidate.length; ++i) {
      const byte = given[i];
      candidate[i] = byte >= 0x41 && byte <= 0x46 ? byte + 0x20 : byte; // A-F as a-f
    }
  }
  return crypto.timingSafeEqual(candidate, expected) && sameLength;
}

/**
 * The length of the hex ciphertext of a payload of plainLength bytes
 * (VORELIN_AES_HEX_LENGTH of vorelin.h): 32 * (floor(plainLength / 16) + 1).
 */
function aesHexLength(plainLength) {
  if (typeof plainLength !== 'number') {
    throw argumentError(TypeError, 'ERR_INVALID_ARG_TYPE', `plainLength must be a number; received ${typeName(plainLength)}`);
  }
  if (!Number.isSafeInteger(plainLength) || plainLength < 0) {
    throw argumentError(RangeError, 'ERR_OUT_OF_RANGE', `plainLength must be an integer from 0 to ${Number.MAX_SAFE_INTEGER}; received ${plainLength}`);
  }
  return 32 * (Math.floor(plainLength / 16) + 1);
}

const { TEXTS_AT, RECORD_AT, INTEGERS_AT } = internal;

// Vorelin_AESEncrypt, by address where the password is in its slot and the
// hex goes to internal.output.
function encryptCall(functions, key, plain, length, out, hexLength) {
  if (key === textSlots[0] && out === output) {
    return functions.encryptAt(functions.scratch + TEXTS_AT, plain, length, functions.scratch, hexLength);
  }
  return functions.encrypt(key, plain, length, out, hexLength);
}

// output[0, length), the view kept from the last call that asked for it.
let lastView = output.subarray(0, 0);
function outputView(length) {
  if (lastView.length !== length) lastView = output.subarray(0, length);
  return lastView;
}

// The frequent encryption, once the library is loaded: a password string
// of fewer than SHORT_PASSWORD units and a payload of bytes whose hex fits
// internal.output. The password is copied to its slot byte by byte where it
// is ASCII without a zero (so well-formed): the number of bytes copied, or
// -1, the slot zero again, for any other, which encryptText takes.
const SMALL_PAYLOAD = payloadForHex(internal.output.length - 1);
const SHORT_PASSWORD = 64;
const PASSWORD_AT = internal.TEXTS_AT;
const passwordBytes = internal.scratch;

function shortPassword(password) {
  const units = password.length;
  if (units >= SHORT_PASSWORD) return -1;
  for (let n = 0; n < units; ++n) {
    const code = password.charCodeAt(n);
    if (code >= 0x80 || code === 0) {
      for (let i = 0; i < n; ++i) passwordBytes[PASSWORD_AT + i] = 0;
      return -1;
    }
    passwordBytes[PASSWORD_AT + n] = code;
  }
  passwordBytes[PASSWORD_AT + units] = 0;
  return units;
}

// Vorelin_AESEncrypt of length bytes of plain under the password shortPassword
// copied (keyLength bytes), its hex to internal.output: the hex's length.
// The password's copy is zeroed.
function encryptShort(keyLength, plain, length) {
  const hexLength = 32 * ((length >> 4) + 1); // aesHexLength(length)
  let written;
  try {
    const functions = loaded.functions;
    written = functions.encryptAt(functions.scratch + PASSWORD_AT, plain, length, functions.scratch, hexLength);
  } finally {
    for (let i = 0; i < keyLength; ++i) passwordBytes[PASSWORD_AT + i] = 0;
  }
  if (written !== hexLength) throw new VorelinError('encryption refused: the library is out of memory');
  return written;
}

/**
 * payload (bytes, or a string as UTF-8) encrypted under password
 * (AES-256-CBC, PKCS#7) as lowercase hex. At most
 * constants.MAX_PAYLOAD_LENGTH bytes.
 */
function encrypt(password, payload) {
  if (loaded !== null && typeof password === 'string' && payload instanceof Uint8Array && payload.length <= SMALL_PAYLOAD) {
    const keyLength = shortPassword(password);
    if (keyLength >= 0) return output.latin1Slice(0, encryptShort(keyLength, payload, payload.length));
  }
  return encryptText(password, payload);
}

// encrypt in any form.
function encryptText(password, payload) {
  const plain = payload instanceof Uint8Array ? payload : bytesOf(payload, 'payload');
  // A string's bytes are the binding's own copy.
  const copied = plain !== payload;
  let key;
  let keyLength = 0;
  try {
    const length = plain.length;
    checkLength(length, constants.MAX_PAYLOAD_LENGTH, 'payload');
    key = cText(password, 'password', textSlots[0]);
    keyLength = copiedLength;
    const functions = loaded === null ? load().functions : loaded.functions;
    const hexLength = 32 * (Math.floor(length / 16) + 1); // aesHexLength(length)
    const out = outputBuffer(hexLength + 1);
    const written = encryptCall(functions, key, plain, length, out, hexLength);
    if (written !== hexLength) throw new VorelinError('encryption refused: the library is out of memory');
    return out.latin1Slice(0, written);
  } finally {
    if (key !== undefined) zeroBytes(key, keyLength);
    if (copied) zeroBytes(plain, plain.length);
  }
}

// The library says only that it refused: one wording each, the tool's.
const DECRYPT_REFUSED = 'decryption failed: wrong password or damaged ciphertext';
const RECORD_REFUSED = 'the record did not open: it has no non-empty nonce or its data does not decrypt under it';

/**
 * payload encrypted under password as encrypt makes it, its lowercase hex
 * written to destination (a Buffer or Uint8Array) from index 0; returns the
 * number of bytes written, aesHexLength(payload's length). Nothing outside
 * [0, written) is written: a RangeError, destination untouched, when it is
 * shorter. At most constants.MAX_ENCRYPT_INTO_LENGTH bytes of payload.
 */
function encryptInto(password, payload, destination) {
  if (loaded !== null && typeof password === 'string' && payload instanceof Uint8Array && payload.length <= SMALL_PAYLOAD &&
      destination instanceof Uint8Array && destination.length >= 32 * ((payload.length >> 4) + 1)) {
    const keyLength = shortPassword(password);
    if (keyLength >= 0) {
      const written = encryptShort(keyLength, payload, payload.length);
      destination.set(outputView(written));
      return written;
    }
  }
  return encryptIntoAny(password, payload, destination);
}

// encryptInto in any form.
function encryptIntoAny(password, payload, destination) {
  if (!(destination instanceof Uint8Array)) {
    throw argumentError(TypeError, 'ERR_INVALID_ARG_TYPE', `destination must be a Buffer or Uint8Array; received ${typeName(destination)}`);
  }
  const plain = payload instanceof Uint8Array ? payload : bytesOf(payload, 'payload');
  const copied = plain !== payload;
  let key;
  let keyLength = 0;
  try {
    const length = plain.length;
    checkLength(length, constants.MAX_ENCRYPT_INTO_LENGTH, 'payload');
    const hexLength = 32 * (Math.floor(length / 16) + 1); // aesHexLength(length)
    if (destination.length < hexLength) {
      throw argumentError(RangeError, 'ERR_OUT_OF_RANGE', `destination is ${destination.length} bytes; the hex of ${length} bytes takes ${hexLength}`);
    }
    key = cText(password, 'password', textSlots[0]);
    keyLength = copiedLength;
    const functions = loaded === null ? load().functions : loaded.functions;
    // The library writes a zero byte after the hex: through a buffer of the
    // binding's own.
    const out = outputBuffer(hexLength + 1);
    const written = encryptCall(functions, key, plain, length, out, hexLength);
    if (written !== hexLength) throw new VorelinError('encryption refused: the library is out of memory');
    destination.set(out === output ? outputView(written) : out.subarray(0, written));
    return written;
  } finally {
    if (key !== undefined) zeroBytes(key, keyLength);
    if (copied) zeroBytes(plain, plain.length);
  }
}

const HEX_DIGIT = 1;
const HEX_SPACE = 2;
const hexClass = new Uint8Array(256);
for (const c of '0123456789abcdefABCDEF') hexClass[c.charCodeAt(0)] = HEX_DIGIT;
for (const c of ' \t\n\r\v\f') hexClass[c.charCodeAt(0)] = HEX_SPACE;

// A character that is not hex, told by its first UTF-8 byte at its byte
// offset, as the tool tells it: printable ASCII as itself, else the byte.
function notHex(character, byte, offset) {
  const shown = byte >= 0x20 && byte < 0x7f ? `'${character}'` : `byte 0x${byte.toString(16).padStart(2, '0')}`;
  return new HexFormatError(`hexText: ${shown} at byte offset ${offset} is not a hex digit`, character, byte, offset);
}

// The index of the first byte of bytes[0, n) that is not a hex digit, or n:
// four bytes at a time where the buffer starts on a word. In each byte below
// 0x80, bit 7 of x + 0x50 and x + 0x46 tells x >= '0' and x > '9', and of
// l + 0x1f and l + 0x19 (l = x | 0x20, 'A'-'F' as 'a'-'f') l >= 'a' and
// l > 'f'; no sum carries into the next byte. A byte of 0x80 or more fails
// its word, whatever its carry does to the others.
function firstNotDigit(bytes, n) {
  let i = 0;
  if ((bytes.byteOffset & 3) === 0 && n >= 64) {
    const quads = new Int32Array(bytes.buffer, bytes.byteOffset, Math.floor(n / 4));
    const count = quads.length;
    let k = 0;
    for (; k < count; ++k) {
      const w = quads[k];
      const l = w | 0x20202020;
      const digits = ((w + 0x50505050) & ~(w + 0x46464646)) | ((l + 0x1f1f1f1f) & ~(l + 0x19191919));
      if ((digits & ~w & 0x80808080) !== (0x80808080 | 0)) break;
    }
    i = k * 4;
  }
  while (i < n && hexClass[bytes[i]] === HEX_DIGIT) ++i;
  return i;
}

// The hex digits of bytes[0, n) moved to its start, white space left out:
// their number, or -1 - the index of the first byte that is neither.
function packDigits(bytes, n) {
  let i = firstNotDigit(bytes, n);
  let at = i;
  for (; i < n; ++i) {
    const byte = bytes[i];
    const kind = hexClass[byte];
    if (kind === HEX_DIGIT) bytes[at++] = byte;
    else if (kind !== HEX_SPACE) return -1 - i;
  }
  return at;
}

// The hex digits of text, white space and line breaks left out, as the tool
// reads a ciphertext, in a zero-terminated buffer of the binding's own
// (copiedLength digits); HexFormatError for anything else.
function strictHex(text) {
  let digits;
  let count;
  if (typeof text === 'string') {
    // A hex text is ASCII, whose UTF-8 is as long as the string: the bytes
    // written stop short only after a character that is not.
    digits = Buffer.allocUnsafe(text.length + 1);
    const n = digits.write(text, 0, text.length, 'utf8');
    count = packDigits(digits, n);
    if (count < 0 || n < text.length) {
      const offset = count < 0 ? -1 - count : n;
      const character = count < 0 ? String.fromCodePoint(digits.toString('utf8', offset, Math.min(n, offset + 4)).codePointAt(0)) : String.fromCodePoint(text.codePointAt(n));
      zeroBytes(digits, n);
      throw notHex(character, Buffer.from(character, 'utf8')[0], offset);
    }
  } else {
    // Checked before anything is copied.
    const n = text.length;
    const first = firstNotDigit(text, n);
    count = first;
    for (let i = first; i < n; ++i) {
      const kind = hexClass[text[i]];
      if (kind === HEX_DIGIT) ++count;
      else if (kind !== HEX_SPACE) throw notHex(String.fromCharCode(text[i]), text[i], i);
    }
    digits = Buffer.allocUnsafe(count + 1);
    if (count === n) {
      digits.set(text);
    } else {
      digits.set(text.subarray(0, first));
      let at = first;
      for (let i = first; i < n; ++i) if (hexClass[text[i]] === HEX_DIGIT) digits[at++] = text[i];
    }
  }
  digits[count] = 0;
  copiedLength = count;
  if (count === 0) throw new HexFormatError('hexText: no hex digits');
  if (count % 2 !== 0) throw new HexFormatError(`hexText: an odd number of hex digits (${count})`);
  if (count % 32 !== 0) throw new HexFormatError(`hexText: ${count / 2} bytes, not whole 16-byte blocks`);
  return digits;
}

/**
 * The payload of hexText (as made by encrypt) under password, as bytes.
 *
 * hexText is read as the tool reads it: one final line end left out, hex
 * digits in either case, white space ignored; any other character is a
 * HexFormatError naming it and its offset, and so are no digits, an odd
 * number of them and partial blocks. With { strict: false } the text goes to
 * the library as it is, for its lenient decoding. At most
 * constants.MAX_HEX_TEXT_LENGTH bytes.
 *
 * A wrong password or a damaged text is a VorelinError; about 1 wrong
 * password in 128 passes the padding check and gives meaningless bytes.
 */
function decrypt(password, hexText, options) {
  const strict = options === undefined || options.strict === undefined ? true : options.strict;
  if (typeof strict !== 'boolean') {
    throw argumentError(TypeError, 'ERR_INVALID_ARG_TYPE', `options.strict must be a boolean; received ${typeName(strict)}`);
  }
  return decryptText(password, withoutLineEnd(hexText), strict);
}

// decrypt of a text whose line end, if any, is already left out.
function decryptText(password, text, strict) {
  checkText(text, 'hexText');
  // A string's UTF-8 takes at most three bytes a unit.
  if (typeof text !== 'string' || text.length * 3 > constants.MAX_HEX_TEXT_LENGTH) {
    checkLength(byteLength(text), constants.MAX_HEX_TEXT_LENGTH, 'hexText');
  }
  let key;
  let keyLength = 0;
  let buffer;
  // The bytes the library reads, and decrypts in place.
  let used = 0;
  try {
    key = cText(password, 'password', textSlots[0]);
    keyLength = copiedLength;
    buffer = strict ? strictHex(text) : cText(text, 'hexText', textSlots[1], true);
    used = copiedLength;
    const { functions } = load();
    const length = functions.decrypt(key, 0, 0, buffer, 0);
    if (length < 0) throw new VorelinError(DECRYPT_REFUSED);
    if (buffer === textSlots[1]) return Buffer.from(buffer.subarray(0, length));
    // A buffer of this call's own: the payload is returned where it was
    // decrypted, without a copy, and the rest of the text is zeroed.
    fillBytes.call(buffer, 0, length, used);
    used = 0;
    return buffer.subarray(0, length);
  } finally {
    if (key !== undefined) zeroBytes(key, keyLength);
    if (buffer !== undefined) zeroBytes(buffer, used);
  }
}

// Start values of the integer outputs: a field that reads back as the first
// is told from an untouched output by a second call with the other.
const SENTINEL = -1794918631;
const OTHER_SENTINEL = ~SENTINEL;
const COMMA = 0x2c;

const { RECORD_SLOT, recordOutputs, recordIntegers, integers } = internal;

// Four outputs of size bytes each, views into one new buffer: what
// constants.MAX_RECORD_LENGTH is bounded by.
function recordOutputsFor(size) {
  const out = Buffer.allocUnsafe(4 * size);
  return [out.subarray(0, size), out.subarray(size, 2 * size), out.subarray(2 * size, 3 * size), out.subarray(3 * size)];
}

// The length of the text at the start of an output: up to its zero byte.
function textLength(region) {
  const end = region.indexOf(0);
  return end === -1 ? region.length : end;
}

// The names of the integer fields: a field the library read by one of
// them has its bytes in the inner record.
const INTEGER_NAMES = ['ssh', 'brd', 'tsw', 'ccp'].map((name) => Buffer.from(name, 'latin1'));

// Whether the inner record text[0, length) holds integer field k's name.
function holds(text, length, k) {
  const at = text.indexOf(INTEGER_NAMES[k]);
  return at !== -1 && at + 3 <= length;
}

// The text of an output (length bytes; -1: not written) copied to all at
// at, the output zeroed over it.
function moveText(region, length, all, at) {
  if (length < 64) {
    for (let j = 0; j < length; ++j) {
      all[at + j] = region[j];
      region[j] = 0;
    }
  } else {
    region.copy(all, at, 0, length);
    fillBytes.call(region, 0, 0, length);
  }
}

/**
 * Opens a device information record. Returns a frozen object: payload (the
 * decrypted inner record) and nonce always, as bytes; mac and ip (bytes)
 * and ssh, brd, tsw, ccp (integers) undefined when the inner record does not
 * name them. A record that does not open is a VorelinError. At most
 * constants.MAX_RECORD_LENGTH bytes.
 *
 * The copy of the record, the four text outputs and the integers are zeroed
 * over what the call used before it returns.
 */
function openDeviceInfo(record) {
  return openRecord(withoutLineEnd(record));
}

// openDeviceInfo of a text whose line end, if any, is already left out.
function openRecord(text) {
  if (typeof text === 'string' && text.length * 3 < TEXT_SLOT) return openKeptString(text);
  checkText(text, 'record');
  // A string's UTF-8 takes at most three bytes a unit: counted only where
  // that could pass the limit or the outputs kept.
  if (typeof text !== 'string' || text.length * 3 >= RECORD_SLOT) {
    checkLength(byteLength(text), constants.MAX_RECORD_LENGTH, 'record');
  }
  const input = cText(text, 'record', textSlots[0], true);
  if (input === textSlots[0]) return openKept(copiedLength);
  return openLarger(input, copiedLength);
}

const { words, scratch } = internal;
const MAC_AT = RECORD_AT + RECORD_SLOT;
const NONCE_AT = RECORD_AT + 2 * RECORD_SLOT;
const IP_AT = RECORD_AT + 3 * RECORD_SLOT;
const recordSlot = textSlots[0];

// openRecord of a string whose UTF-8 fits textSlots[0] (at most three bytes
// a unit): encoded there, then checked. Only a string whose UTF-8 is longer
// than it can hold a surrogate, so only such a string is checked for a lone
// one; the checks come in cText's order, the well-formed one first.
function openKeptString(text) {
  const n = encoder.encodeInto(text, recordSlot).written;
  if (n !== text.length && !internal.isWellFormed(text)) {
    zeroBytes(recordSlot, n);
    checkWellFormed(text, 'record');
  }
  if (text.includes('\0')) {
    zeroBytes(recordSlot, n);
    throw zeroInside('record');
  }
  recordSlot[n] = 0;
  return openKept(n);
}

// The length of the text at scratch[at]: a kept output, zero after what
// the library wrote.
function keptLength(at) {
  // Word by word to the one holding a zero byte (at is on a word).
  let k = at >> 2;
  while (((words[k] - 0x01010101) & ~words[k] & 0x80808080) === 0) ++k;
  let end = k << 2;
  while (scratch[end] !== 0) ++end;
  return end - at;
}

// Views of memory the binding owns, made as Node.js makes a Buffer's views:
// Buffer[Symbol.species] is its own Buffer class, whose instances are
// Buffers (Buffer.isBuffer, instanceof, Buffer.prototype), and constructing
// it skips the species lookup of subarray. Where it is not that class,
// Buffer.from makes the same view.
const species = Buffer[Symbol.species];
const BufferView = typeof species === 'function' && species.prototype === Buffer.prototype
  ? species
  : function BufferView(arrayBuffer, offset, length) {
    return Buffer.from(arrayBuffer, offset, length);
  };

// The texts of kept records are moved to chunks of memory of this size, a
// record's texts after the last one's, as Node.js cuts small buffers from
// its pool. Each text takes its words and the word holding its zero byte,
// all copied from the outputs, so every byte of a chunk up to the last
// record's texts is a text's or zero.
const CHUNK_SIZE = 16384;
let chunk = new ArrayBuffer(CHUNK_SIZE);
let chunkWords = new Int32Array(chunk);
let chunkBytes = new Uint8Array(chunk);
let chunkUsed = 0;

// The kept text output at scratch[from] (from a word: its bytes, its zero
// byte, zeros after it) moved to target from word to, copied and zeroed a
// word at a time to the word holding its zero byte: its length.
function moveKept(from, target, to) {
  let k = from >> 2;
  let j = to;
  let w = words[k];
  while (((w - 0x01010101) & ~w & 0x80808080) === 0) {
    target[j++] = w;
    words[k++] = 0;
    w = words[k];
  }
  let end = k << 2;
  while (scratch[end] !== 0) ++end;
  target[j] = w;
  words[k] = 0;
  return end - from;
}

// The bytes moveKept takes for a text of length bytes.
const wordsFor = (length) => (length & ~3) + 4;

// The last letters of the integer fields' names (ssh, brd, tsw, ccp), each
// in the four bytes of a word.
const LAST_LETTERS = [0x68686868, 0x64646464, 0x77777777, 0x70707070];

// The inner record's output moved as moveKept moves it, to target from
// word to, and looked at on the way for the names of the integer fields in
// wanted (bit k for ssh, brd, tsw, ccp): its length, and in lettersSeen
// whether a word held the last letter of one of them (the two letters of
// the first two wanted; with more, every record is looked at byte by byte).
let lettersSeen = false;
function movePayload(wanted, target, to) {
  let first = 0;
  let second = 0;
  let count = 0;
  for (let k = 0; k < 4; ++k) {
    if ((wanted & (1 << k)) === 0) continue;
    if (count === 0) first = LAST_LETTERS[k];
    second = LAST_LETTERS[k];
    ++count;
  }
  // Ored for each word: with 0x80808080, a byte of it is one of the two
  // letters (a zero byte of its exclusive or with the letter repeated).
  let seen = 0;
  let k = RECORD_AT >> 2;
  let j = to;
  for (;;) {
    const w = words[k];
    const x = w ^ first;
    const y = w ^ second;
    seen |= ((x - 0x01010101) & ~x) | ((y - 0x01010101) & ~y);
    target[j++] = w;
    words[k++] = 0;
    if (((w - 0x01010101) & ~w & 0x80808080) !== 0) break;
  }
  lettersSeen = count > 2 || (count !== 0 && (seen & 0x80808080) !== 0);
  // Its last word was zeroed: its length from the copy.
  let end = (j - 1) << 2;
  while (chunkBytes[end] !== 0) ++end;
  return end - (to << 2);
}

// Which of the integer fields in wanted have their names in the inner
// record bytes[at, at + length): a field the library read has its name
// there.
function namesIn(bytes, at, length, wanted) {
  let found = 0;
  for (let i = at + 2; i < at + length; ++i) {
    const z = bytes[i];
    if (z === 0x68) {
      if (bytes[i - 1] === 0x73 && bytes[i - 2] === 0x73) found |= 1; // ssh
    } else if (z === 0x64) {
      if (bytes[i - 1] === 0x72 && bytes[i - 2] === 0x62) found |= 2; // brd
    } else if (z === 0x77) {
      if (bytes[i - 1] === 0x73 && bytes[i - 2] === 0x74) found |= 4; // tsw
    } else if (z === 0x70) {
      if (bytes[i - 1] === 0x63 && bytes[i - 2] === 0x63) found |= 8; // ccp
    }
  }
  return found & wanted;
}

// openRecord of a record copied to textSlots[0] (inputLength bytes and its
// zero byte): the library reads it and writes the kept outputs, all given
// by address; the texts are moved to the chunk and returned as views of it.
function openKept(inputLength) {
  // No value holds a comma, so a text output still starting with one was
  // not written.
  scratch[MAC_AT] = COMMA;
  scratch[IP_AT] = COMMA;
  integers[0] = SENTINEL;
  integers[1] = SENTINEL;
  integers[2] = SENTINEL;
  integers[3] = SENTINEL;
  // Whether the outputs may hold texts, to zero if they are not moved out;
  // where in the chunk texts were moved to, to zero if they are not
  // returned; and whether the second call wrote integers too.
  let written = false;
  let movedAt = -1;
  let second = false;
  try {
    const functions = loaded === null ? load().functions : loaded.functions;
    const base = functions.scratch;
    const opened = functions.deviceInfoAt(base + TEXTS_AT, base + RECORD_AT, base + MAC_AT, base + NONCE_AT,
      base + INTEGERS_AT, base + INTEGERS_AT + 4, base + INTEGERS_AT + 8, base + INTEGERS_AT + 12, base + IP_AT);
    if (opened !== 1) throw new VorelinError(RECORD_REFUSED);
    written = true;
    let s = integers[0];
    let b = integers[1];
    let t = integers[2];
    let c = integers[3];
    // An output at its start value was not written, unless the inner
    // record names its field.
    const atStart = (s === SENTINEL ? 1 : 0) | (b === SENTINEL ? 2 : 0) | (t === SENTINEL ? 4 : 0) | (c === SENTINEL ? 8 : 0);
    // The library writes each text in at most inputLength + 1 bytes.
    if (chunkUsed + 4 * inputLength + 16 > CHUNK_SIZE) {
      chunk = new ArrayBuffer(CHUNK_SIZE);
      chunkWords = new Int32Array(chunk);
      chunkBytes = new Uint8Array(chunk);
      chunkUsed = 0;
    }
    const target = chunkWords;
    const at = chunkUsed;
    movedAt = at;
    const plainLength = movePayload(atStart, target, at >> 2);
    chunkUsed = at + wordsFor(plainLength);
    if (atStart !== 0) {
      // Only when the inner record holds the name of a field at its start
      // value does a second call, with the other start value, tell.
      const unsure = lettersSeen ? namesIn(chunkBytes, at, plainLength, atStart) : 0;
      if (unsure !== 0) {
        second = true;
        integers[4] = OTHER_SENTINEL;
        integers[5] = OTHER_SENTINEL;
        integers[6] = OTHER_SENTINEL;
        integers[7] = OTHER_SENTINEL;
        const again = functions.deviceInfoAt(base + TEXTS_AT, 0, 0, 0,
          base + INTEGERS_AT + 16, base + INTEGERS_AT + 20, base + INTEGERS_AT + 24, base + INTEGERS_AT + 28, 0);
        if (again !== 1) throw new VorelinError(RECORD_REFUSED);
      }
      // Written means equal in both calls; an untouched output kept each start value.
      if (s === SENTINEL && !((unsure & 1) !== 0 && integers[4] === s)) s = undefined;
      if (b === SENTINEL && !((unsure & 2) !== 0 && integers[5] === b)) b = undefined;
      if (t === SENTINEL && !((unsure & 4) !== 0 && integers[6] === t)) t = undefined;
      if (c === SENTINEL && !((unsure & 8) !== 0 && integers[7] === c)) c = undefined;
    }
    const nonceAt = chunkUsed;
    const nonceLength = moveKept(NONCE_AT, target, nonceAt >> 2);
    const macAt = nonceAt + wordsFor(nonceLength);
    const macLength = scratch[MAC_AT] === COMMA ? -1 : moveKept(MAC_AT, target, macAt >> 2);
    const ipAt = macLength < 0 ? macAt : macAt + wordsFor(macLength);
    const ipLength = scratch[IP_AT] === COMMA ? -1 : moveKept(IP_AT, target, ipAt >> 2);
    chunkUsed = ipLength < 0 ? ipAt : ipAt + wordsFor(ipLength);
    written = false;
    movedAt = -1;
    const memory = chunk;
    return Object.freeze({
      payload: new BufferView(memory, at, plainLength),
      nonce: new BufferView(memory, nonceAt, nonceLength),
      mac: macLength < 0 ? undefined : new BufferView(memory, macAt, macLength),
      ip: ipLength < 0 ? undefined : new BufferView(memory, ipAt, ipLength),
      ssh: s,
      brd: b,
      tsw: t,
      ccp: c,
    });
  } finally {
    // The record's copy and its zero byte.
    fillBytes.call(scratch, 0, TEXTS_AT, TEXTS_AT + inputLength + 1);
    // A text written ends at its zero byte (one moved out is zero); an
    // unwritten output holds only its comma.
    if (written) {
      for (const at of [RECORD_AT, MAC_AT, NONCE_AT, IP_AT]) zeroBytes(scratch.subarray(at), keptLength(at));
    }
    if (movedAt >= 0) fillBytes.call(chunkBytes, 0, movedAt, chunkUsed);
    scratch[MAC_AT] = 0;
    scratch[IP_AT] = 0;
    integers[0] = 0;
    integers[1] = 0;
    integers[2] = 0;
    integers[3] = 0;
    if (second) integers.fill(0);
  }
}

// openRecord of a record in a buffer of its own (inputLength bytes), with
// outputs of its size.
function openLarger(input, inputLength) {
  const size = inputLength + 1;
  // The four text outputs, VORELIN_DEVICE_TEXT_SIZE bytes each.
  const [plain, mac, nonce, ip] = recordOutputsFor(size);
  // No value holds a comma, so a text output still starting with one was
  // not written.
  mac[0] = COMMA;
  ip[0] = COMMA;
  integers[0] = integers[1] = integers[2] = integers[3] = SENTINEL;
  let plainLength = 0;
  let macLength = -1;
  let nonceLength = 0;
  let ipLength = -1;
  try {
    const functions = loaded === null ? load().functions : loaded.functions;
    const result = functions.deviceInfo(input, plain, mac, nonce, recordIntegers[0], recordIntegers[1], recordIntegers[2], recordIntegers[3], ip);
    if (result !== 1) throw new VorelinError(RECORD_REFUSED);
    plainLength = textLength(plain);
    nonceLength = textLength(nonce);
    if (mac[0] !== COMMA) macLength = textLength(mac);
    if (ip[0] !== COMMA) ipLength = textLength(ip);
    let s = integers[0];
    let b = integers[1];
    let t = integers[2];
    let c = integers[3];
    if (s === SENTINEL || b === SENTINEL || t === SENTINEL || c === SENTINEL) {
      // An output at its start value was not written, unless the inner
      // record names its field: only then does a second call, with the
      // other start value, tell.
      const unsure =
        (s === SENTINEL && holds(plain, plainLength, 0)) ||
        (b === SENTINEL && holds(plain, plainLength, 1)) ||
        (t === SENTINEL && holds(plain, plainLength, 2)) ||
        (c === SENTINEL && holds(plain, plainLength, 3));
      if (unsure) {
        integers[4] = integers[5] = integers[6] = integers[7] = OTHER_SENTINEL;
        if (functions.deviceInfo(input, null, null, null, recordIntegers[4], recordIntegers[5], recordIntegers[6], recordIntegers[7], null) !== 1) {
          throw new VorelinError(RECORD_REFUSED);
        }
      }
      // Written means equal in both calls; an untouched output kept each start value.
      if (s === SENTINEL && !(unsure && integers[4] === s)) s = undefined;
      if (b === SENTINEL && !(unsure && integers[5] === b)) b = undefined;
      if (t === SENTINEL && !(unsure && integers[6] === t)) t = undefined;
      if (c === SENTINEL && !(unsure && integers[7] === c)) c = undefined;
    }
    // The texts moved into one new buffer, returned as views of it.
    const all = Buffer.allocUnsafe(plainLength + nonceLength + (macLength > 0 ? macLength : 0) + (ipLength > 0 ? ipLength : 0));
    moveText(plain, plainLength, all, 0);
    const payload = all.subarray(0, plainLength);
    let at = plainLength;
    moveText(nonce, nonceLength, all, at);
    const nonceText = all.subarray(at, at + nonceLength);
    at += nonceLength;
    let macText;
    if (macLength >= 0) {
      moveText(mac, macLength, all, at);
      macText = all.subarray(at, at + macLength);
      at += macLength;
    }
    let ipText;
    if (ipLength >= 0) {
      moveText(ip, ipLength, all, at);
      ipText = all.subarray(at, at + ipLength);
    }
    plainLength = nonceLength = macLength = ipLength = 0;
    return Object.freeze({
      payload,
      nonce: nonceText,
      mac: macText,
      ip: ipText,
      ssh: s,
      brd: b,
      tsw: t,
      ccp: c,
    });
  } finally {
    zeroBytes(input, inputLength);
    // A text written ends at its zero byte, and was zeroed as it was moved
    // out; an unwritten output holds only its comma.
    if (plainLength !== 0) zeroBytes(plain, plainLength);
    if (nonceLength !== 0) zeroBytes(nonce, nonceLength);
    if (macLength > 0) zeroBytes(mac, macLength);
    if (ipLength > 0) zeroBytes(ip, ipLength);
    mac[0] = 0;
    ip[0] = 0;
    integers.fill(0);
  }
}

/**
 * A device information record, `data=<hex>,nonce=<nonce>`, whose data is
 * payload (an inner record such as 'MAC=00:11:22:33:44:55,ssh=1')
 * encrypted under nonce: what `vorelin seal-record` writes, without its
 * final line end. A string for a string nonce, else a Buffer (a nonce of
 * bytes need not be UTF-8).
 *
 * A TypeError when the nonce is empty or holds ',' or '=' (it could not be
 * read back from the record), or when either holds a zero byte.
 */
function sealRecord(nonce, payload) {
  checkText(nonce, 'nonce');
  const key = typeof nonce === 'string' ? nonce : Buffer.from(nonce);
  if (key.length === 0) throw argumentError(TypeError, 'ERR_INVALID_ARG_VALUE', 'nonce must not be empty');
  if (key.includes('\0')) throw zeroInside('nonce');
  if (key.includes(',') || key.includes('=')) {
    throw argumentError(TypeError, 'ERR_INVALID_ARG_VALUE', "nonce must not contain ',' or '='");
  }
  checkText(payload, 'payload');
  if (typeof payload === 'string' ? payload.includes('\0') : payload.indexOf(0) !== -1) throw zeroInside('payload');
  const data = encrypt(key, payload);
  if (typeof nonce === 'string') return `data=${data},nonce=${nonce}`;
  return Buffer.concat([Buffer.from(`data=${data},nonce=`, 'latin1'), key]);
}

/** The file the library was loaded from. */
function libraryPath() {
  return load().path;
}

/**
 * The version of the library file in use, as `vorelin info` gives it: '1.0.0'
 * of libvorelin.so.1.0.0 (the file its links lead to), on macOS of
 * libvorelin.1.0.0.dylib, on Windows the file version of the DLL's version
 * resource; null when the file does not say.
 */
function libraryVersion() {
  const file = libraryPath();
  if (process.platform === 'win32') return internal.fileVersionOfResource(fs.readFileSync(file));
  const name = path.basename(file);
  const match = process.platform === 'darwin' ? /\.([0-9.]+)\.dylib$/.exec(name) : /\.so\.([0-9.]+)$/.exec(name);
  return match === null ? null : match[1];
}

// What the fingerprint probes give under the development defaults, as the
// tool has them (tools/dev_fingerprint.h; the tests compare the two).
const { DEVELOPMENT_SIGNATURE_HALF, DEVELOPMENT_CIPHERTEXT, DEVELOPMENT_IV } = internal;

/**
 * The deployment constants that still have their development defaults in
 * the library in use, as `vorelin info` names them, in this order:
 * 'VORELIN_KEY_SALT', 'VORELIN_IV_SALT', 'VORELIN_SIGNING_KEY'; empty for a
 * deployment's library. A library with any of them is not for use with
 * real devices: its defaults are public.
 *
 * Each is probed on its own through the exports: the signature of the
 * fingerprint text depends on the signing key only; in CBC a block after
 * the first depends on the key, not the IV; a zero block put first reads
 * back the IV.
 */
function developmentConstants() {
  const found = [];
  const text = Buffer.from(FINGERPRINT_TEXT, 'latin1');
  const plain = internal.exact.decrypt(FINGERPRINT_TEXT, DEVELOPMENT_CIPHERTEXT);
  if (plain !== null && plain.length === text.length && plain.subarray(16).equals(text.subarray(16))) {
    found.push('VORELIN_KEY_SALT');
  }
  const block = text.subarray(0, 16);
  const second = internal.exact.decrypt(FINGERPRINT_TEXT, `${'0'.repeat(32)}${encrypt(FINGERPRINT_TEXT, block)}`);
  if (second !== null && second.length === 32) {
    const iv = Buffer.alloc(16);
    for (let i = 0; i < 16; ++i) iv[i] = second[16 + i] ^ block[i];
    if (iv.toString('hex') === DEVELOPMENT_IV) found.push('VORELIN_IV_SALT');
  }
  if (signature(FINGERPRINT_TEXT, '', '').slice(0, 16) === DEVELOPMENT_SIGNATURE_HALF) found.push('VORELIN_SIGNING_KEY');
  return found;
}

/**
 * The deployment fingerprint of the loaded library, as `vorelin info`
 * prints it: the first 16 hex digits of the signature of
 * "vorelin deployment fingerprint" (as part1, the other parts empty) and of
 * its encryption under itself as the password, joined by '-'.
 */
function deploymentFingerprint() {
  const state = load();
  if (state.fingerprint === undefined) {
    const fingerprint = fingerprintOf(state.functions);
    if (fingerprint === null) throw new VorelinError('the library did not compute its deployment fingerprint');
    state.fingerprint = fingerprint;
  }
  return state.fingerprint;
}

// The library's answer to a text exactly as given (no line end left out;
// lenient hex), null where it refuses: what the vectors runner checks the
// known answers with.
const refusedAsNull = (call) => {
  try {
    return call();
  } catch (error) {
    if (error instanceof VorelinError) return null;
    throw error;
  }
};
internal.exact = {
  decrypt: (password, text) => refusedAsNull(() => decryptText(password, text, false)),
  openDeviceInfo: (record) => refusedAsNull(() => openRecord(record)),
};
internal.recordOutputsFor = recordOutputsFor;

module.exports = {
  constants,
  VorelinError,
  HexFormatError,
  VorelinLoadError,
  commKey,
  signature,
  verifySignature,
  encrypt,
  encryptInto,
  decrypt,
  openDeviceInfo,
  sealRecord,
  aesHexLength,
  libraryPath,
  libraryVersion,
  deploymentFingerprint,
  expectFingerprint,
  expectedFingerprint,
  developmentConstants,
};
