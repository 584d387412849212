// SPDX-License-Identifier: MIT
// Communication keys, request signatures and payload encryption for device
// hosts: the five functions of libvorelin, called through koffi.
//
// Texts go in as strings (encoded as UTF-8) or as bytes (Buffer, Uint8Array)
// and may not hold a zero byte, since the library reads a text up to its
// first one. Every call is synchronous.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { constants: bufferConstants } = require('node:buffer');

const COMM_KEY_SIZE = 25; // VORELIN_COMM_KEY_SIZE: 24 Base64 characters and a zero byte
const SIGNATURE_SIZE = 65; // VORELIN_SIGNATURE_SIZE: 64 hex digits and a zero byte
const INT32_MAX = 2147483647;

// The largest payload whose hex ciphertext fits the library's int32_t result.
const LIBRARY_MAX_PAYLOAD = 1073741807;
// Its ciphertext, and the longest text a ciphertext or record is read from
// (the ciphertext and a megabyte of white space), as the tool takes them.
const MAX_CIPHERTEXT = 32 * (Math.floor(LIBRARY_MAX_PAYLOAD / 16) + 1);
const MAX_TEXT_INPUT = MAX_CIPHERTEXT + 1048576;

/**
 * The largest inputs each form takes; more is a RangeError. encrypt returns
 * its hex as a string, so its payload is also bounded by the longest string
 * this Node.js holds (buffer.constants.MAX_STRING_LENGTH).
 */
const constants = Object.freeze({
  COMM_KEY_LENGTH: COMM_KEY_SIZE - 1,
  SIGNATURE_LENGTH: SIGNATURE_SIZE - 1,
  MAX_PAYLOAD_LENGTH: Math.min(LIBRARY_MAX_PAYLOAD, 16 * Math.floor(bufferConstants.MAX_STRING_LENGTH / 32) - 1),
  MAX_HEX_TEXT_LENGTH: MAX_TEXT_INPUT,
  MAX_RECORD_LENGTH: MAX_TEXT_INPUT,
});

// ---------------------------------------------------------------------------
// Errors

/** The library refused the input, or could not be loaded. */
class VorelinError extends Error {
  constructor(message, options) {
    super(message, options);
    this.name = 'VorelinError';
  }
}

/**
 * A text given to a strict decrypt is not hex: a character that is neither a
 * hex digit nor white space (`character`, at `offset`: a byte offset in
 * bytes, an index in a string), no digits, an odd number of them, or not
 * whole 16-byte blocks (`character` and `offset` undefined).
 */
class HexFormatError extends VorelinError {
  constructor(message, character, offset) {
    super(message);
    this.name = 'HexFormatError';
    this.character = character;
    this.offset = offset;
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

// ---------------------------------------------------------------------------
// Finding and loading the library

const platformKey = `${process.platform}-${process.arch}`;
const systemName = process.platform === 'win32' ? 'vorelin.dll' : process.platform === 'darwin' ? 'libvorelin.1.dylib' : 'libvorelin.so.1';
const packagedPath = path.join(__dirname, '..', 'native', platformKey, systemName);
// The exports use the standard-call convention on 32-bit Windows.
const convention = process.platform === 'win32' && process.arch === 'ia32' ? '__stdcall ' : '';
const declarations = [
  ['decrypt', 'Vorelin_AESDecrypt(const char *password, int32_t reserved1, int32_t reserved2, uint8_t *hexInOut, int32_t reserved3)'],
  ['encrypt', 'Vorelin_AESEncrypt(const char *password, const uint8_t *plain, int32_t plainLen, uint8_t *hexOut, uint32_t hexOutSize)'],
  ['deviceInfo', 'Vorelin_DecryptDeviceInfo(const char *record, uint8_t *plainOut, uint8_t *macOut, uint8_t *nonceOut, int32_t *sshOut, int32_t *brdOut, int32_t *tswOut, int32_t *ccpOut, uint8_t *ipOut)'],
  ['commKey', 'Vorelin_MakeCommKey(const char *text, uint8_t *keyOut)'],
  ['signature', 'Vorelin_MakeSignature(const char *part1, const char *part2, const char *part3, uint8_t *sigOut)'],
];

let loaded = null;

/**
 * The candidates in order: the file VORELIN_LIBRARY names (alone, when it is
 * set: a host that names a library never gets another one), else this
 * package's own native/<platform>-<arch>/ library, else the system's.
 */
function candidates() {
  const named = process.env.VORELIN_LIBRARY;
  if (named) return [named];
  return [packagedPath, systemName];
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

function load() {
  if (loaded !== null) return loaded;
  const koffi = require('koffi');
  const tried = [];
  for (const candidate of candidates()) {
    if (candidate === packagedPath && !fs.existsSync(candidate)) {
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
      throw new VorelinError(`${candidate} is not libvorelin: ${error.message}`, { cause: error });
    }
    loaded = { functions, path: mappedFile(koffi, library, candidate), fingerprint: undefined };
    return loaded;
  }
  const variable = process.env.VORELIN_LIBRARY
    ? 'named by VORELIN_LIBRARY; unset it to search the package and the system'
    : 'VORELIN_LIBRARY is not set; set it to the path of the library file to load another';
  throw new VorelinError(`cannot load libvorelin: tried ${tried.join(', ')} (${variable})`);
}

// ---------------------------------------------------------------------------
// Arguments

// Strings longer than this are encoded here rather than by koffi, which
// copies a string argument into its own call memory.
const SHORT_STRING = 4096;

// A text argument as the library takes it: a string (koffi adds the UTF-8
// encoding and the zero byte) or a Buffer that ends in a zero byte.
function cText(value, what) {
  if (typeof value === 'string') {
    if (value.includes('\0')) {
      throw argumentError(TypeError, 'ERR_INVALID_ARG_VALUE', `${what} must not hold a zero byte (the library ends texts there)`);
    }
    if (value.length <= SHORT_STRING) return value;
    return zeroTerminated(Buffer.from(value, 'utf8'));
  }
  if (value instanceof Uint8Array) {
    if (value.indexOf(0) !== -1) {
      throw argumentError(TypeError, 'ERR_INVALID_ARG_VALUE', `${what} must not hold a zero byte (the library ends texts there)`);
    }
    return zeroTerminated(value);
  }
  throw argumentError(TypeError, 'ERR_INVALID_ARG_TYPE', `${what} must be a string, Buffer or Uint8Array; received ${typeName(value)}`);
}

function zeroTerminated(bytes) {
  const buffer = Buffer.allocUnsafe(bytes.length + 1);
  buffer.set(bytes);
  buffer[bytes.length] = 0;
  return buffer;
}

// The bytes of a string or byte argument, without a copy where it is bytes.
function bytesOf(value, what) {
  if (typeof value === 'string') return Buffer.from(value, 'utf8');
  if (value instanceof Uint8Array) return value;
  throw argumentError(TypeError, 'ERR_INVALID_ARG_TYPE', `${what} must be a string, Buffer or Uint8Array; received ${typeName(value)}`);
}

function checkText(value, what) {
  if (typeof value !== 'string' && !(value instanceof Uint8Array)) {
    throw argumentError(TypeError, 'ERR_INVALID_ARG_TYPE', `${what} must be a string, Buffer or Uint8Array; received ${typeName(value)}`);
  }
}

// One final line end ("\n" or "\r\n") left out, as the tool reads a text.
function withoutLineEnd(value) {
  if (typeof value === 'string') {
    if (value.endsWith('\r\n')) return value.slice(0, -2);
    return value.endsWith('\n') ? value.slice(0, -1) : value;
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

// Password copies and decrypted bytes are cleared once used.
function wipe(value) {
  if (typeof value !== 'string') value.fill(0);
}

// Output buffer for small results, reused: calls are synchronous and each
// worker thread loads its own copy of this module.
const scratch = Buffer.alloc(8192);

function outputBuffer(size) {
  return size <= scratch.length ? scratch : Buffer.allocUnsafe(size);
}

// ---------------------------------------------------------------------------
// Operations

/** The communication key of text: Base64 of its MD5 digest, 24 characters. */
function commKey(text) {
  const input = cText(text, 'text');
  const { functions } = load();
  const written = functions.commKey(input, scratch);
  if (written !== COMM_KEY_SIZE - 1) throw new VorelinError('Vorelin_MakeCommKey failed');
  return scratch.toString('latin1', 0, written);
}

/**
 * HMAC-SHA256, under the library's signing key, of part1 + part3 + part2
 * (joined in that order, nothing between them), as 64 lowercase hex digits.
 */
function signature(part1, part2, part3) {
  const a = cText(part1, 'part1');
  const b = cText(part2, 'part2');
  const c = cText(part3, 'part3');
  const { functions } = load();
  const written = functions.signature(a, b, c, scratch);
  if (written !== SIGNATURE_SIZE - 1) throw new VorelinError('Vorelin_MakeSignature failed');
  return scratch.toString('latin1', 0, written);
}

/**
 * Whether sig is the signature of the three parts: 64 hex digits in either
 * case, compared in constant time. Anything else is false.
 */
function verifySignature(part1, part2, part3, sig) {
  const given = bytesOf(sig, 'signature');
  const expected = Buffer.from(signature(part1, part2, part3), 'latin1');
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

/**
 * payload (bytes, or a string as UTF-8) encrypted under password
 * (AES-256-CBC, PKCS#7) as lowercase hex. At most
 * constants.MAX_PAYLOAD_LENGTH bytes.
 */
function encrypt(password, payload) {
  const key = cText(password, 'password');
  const plain = payload instanceof Uint8Array ? payload : bytesOf(payload, 'payload');
  const length = plain.length;
  checkLength(length, constants.MAX_PAYLOAD_LENGTH, 'payload');
  const functions = loaded === null ? load().functions : loaded.functions;
  const hexLength = 32 * (Math.floor(length / 16) + 1); // aesHexLength(length)
  const out = outputBuffer(hexLength + 1);
  const written = functions.encrypt(key, plain, length, out, hexLength);
  if (typeof key !== 'string') key.fill(0);
  if (written !== hexLength) throw new VorelinError('encryption refused: the library is out of memory');
  return out.toString('latin1', 0, written);
}

const HEX_DIGIT = 1;
const HEX_SPACE = 2;
const hexClass = new Uint8Array(256);
for (const c of '0123456789abcdefABCDEF') hexClass[c.charCodeAt(0)] = HEX_DIGIT;
for (const c of ' \t\n\r\v\f') hexClass[c.charCodeAt(0)] = HEX_SPACE;

function shownCharacter(character) {
  const code = character.codePointAt(0);
  if (code >= 0x20 && code < 0x7f) return `'${character}'`;
  return code < 0x100 ? `byte 0x${code.toString(16).padStart(2, '0')}` : `U+${code.toString(16).toUpperCase().padStart(4, '0')} '${character}'`;
}

function notHex(character, offset, unit) {
  return new HexFormatError(`hexText: ${shownCharacter(character)} at ${unit} ${offset} is not a hex digit`, character, offset);
}

// The hex digits of text, white space and line breaks left out, as the tool
// reads a ciphertext, in a zero-terminated buffer; HexFormatError for
// anything else.
function strictHex(text) {
  let digits;
  if (typeof text === 'string') {
    const bad = text.search(/[^0-9A-Fa-f \t\n\r\v\f]/);
    if (bad !== -1) throw notHex(String.fromCodePoint(text.codePointAt(bad)), bad, 'index');
    const packed = /[ \t\n\r\v\f]/.test(text) ? text.replace(/[ \t\n\r\v\f]+/g, '') : text;
    digits = Buffer.allocUnsafe(packed.length + 1);
    digits.write(packed, 0, 'latin1');
    digits[packed.length] = 0;
  } else {
    let count = 0;
    for (let i = 0; i < text.length; ++i) {
      const kind = hexClass[text[i]];
      if (kind === HEX_DIGIT) ++count;
      else if (kind !== HEX_SPACE) throw notHex(String.fromCharCode(text[i]), i, 'byte offset');
    }
    digits = Buffer.allocUnsafe(count + 1);
    if (count === text.length) {
      digits.set(text);
    } else {
      let at = 0;
      for (let i = 0; i < text.length; ++i) if (hexClass[text[i]] === HEX_DIGIT) digits[at++] = text[i];
    }
    digits[count] = 0;
  }
  const count = digits.length - 1;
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
  const key = cText(password, 'password');
  const text = withoutLineEnd(hexText);
  checkText(text, 'hexText');
  checkLength(byteLength(text), constants.MAX_HEX_TEXT_LENGTH, 'hexText');
  let buffer;
  if (strict) {
    buffer = strictHex(text);
  } else {
    const input = cText(text, 'hexText');
    buffer = typeof input === 'string' ? zeroTerminated(Buffer.from(input, 'utf8')) : input;
  }
  try {
    const { functions } = load();
    const length = functions.decrypt(key, 0, 0, buffer, 0);
    if (length < 0) throw new VorelinError('decryption refused: wrong password or damaged text');
    return Buffer.from(buffer.subarray(0, length));
  } finally {
    wipe(key);
    wipe(buffer);
  }
}

// Start values of the integer outputs: a field that reads back as the first
// is told from an untouched output by a second call with the other.
const SENTINEL = -1794918631;
const OTHER_SENTINEL = ~SENTINEL;
const COMMA = 0x2c;

// The integer outputs of two calls, made once (calls are synchronous, and
// each worker thread loads its own copy of this module); one array each,
// since koffi passes a whole array faster than a view into a larger one.
const intOut = [0, 1, 2, 3, 4, 5, 6, 7].map(() => new Int32Array(1));

const TEXT_SCRATCH = 1024;
const textScratch = [0, 1, 2, 3].map(() => Buffer.alloc(TEXT_SCRATCH));

// The length of the text at the start of an output: up to its zero byte.
function textLength(region) {
  let end = 0;
  while (end < region.length && region[end] !== 0) ++end;
  return end;
}

// The texts of the outputs (a length of -1: not written) copied into one
// new buffer, as views of it.
function copyTexts(regions, lengths) {
  let total = 0;
  for (const length of lengths) if (length > 0) total += length;
  const all = Buffer.allocUnsafe(total);
  const texts = [undefined, undefined, undefined, undefined];
  let at = 0;
  for (let i = 0; i < 4; ++i) {
    const length = lengths[i];
    if (length < 0) continue;
    const region = regions[i];
    if (length < 64) {
      for (let j = 0; j < length; ++j) all[at + j] = region[j];
    } else {
      region.copy(all, at, 0, length);
    }
    texts[i] = all.subarray(at, at + length);
    at += length;
  }
  return texts;
}

/**
 * Opens a device information record. Returns a frozen object: payload (the
 * decrypted inner record) and nonce always, as bytes; mac and ip (bytes)
 * and ssh, brd, tsw, ccp (integers) undefined when the inner record does not
 * name them. A record that does not open is a VorelinError. At most
 * constants.MAX_RECORD_LENGTH bytes.
 */
function openDeviceInfo(record) {
  const text = withoutLineEnd(record);
  checkText(text, 'record');
  const length = byteLength(text);
  checkLength(length, constants.MAX_RECORD_LENGTH, 'record');
  const input = cText(text, 'record');
  const functions = loaded === null ? load().functions : loaded.functions;
  // The four text outputs, VORELIN_DEVICE_TEXT_SIZE bytes each: buffers
  // kept for records that fit them (koffi passes a whole buffer faster than
  // a view), else views into one new buffer.
  const size = length + 1;
  let plain = textScratch[0];
  let mac = textScratch[1];
  let nonce = textScratch[2];
  let ip = textScratch[3];
  if (size > TEXT_SCRATCH) {
    const out = Buffer.allocUnsafe(4 * size);
    plain = out.subarray(0, size);
    mac = out.subarray(size, 2 * size);
    nonce = out.subarray(2 * size, 3 * size);
    ip = out.subarray(3 * size);
  }
  // No value holds a comma, so a text output still starting with one was
  // not written.
  mac[0] = COMMA;
  ip[0] = COMMA;
  const [ssh, brd, tsw, ccp, ssh2, brd2, tsw2, ccp2] = intOut;
  ssh[0] = brd[0] = tsw[0] = ccp[0] = SENTINEL;
  if (functions.deviceInfo(input, plain, mac, nonce, ssh, brd, tsw, ccp, ip) !== 1) {
    throw new VorelinError('the device record does not open: no non-empty nonce, or its data does not decrypt');
  }
  if (ssh[0] === SENTINEL || brd[0] === SENTINEL || tsw[0] === SENTINEL || ccp[0] === SENTINEL) {
    ssh2[0] = brd2[0] = tsw2[0] = ccp2[0] = OTHER_SENTINEL;
    functions.deviceInfo(input, null, null, null, ssh2, brd2, tsw2, ccp2, null);
  } else {
    ssh2[0] = ssh[0];
    brd2[0] = brd[0];
    tsw2[0] = tsw[0];
    ccp2[0] = ccp[0];
  }
  // Written means equal in both calls; an untouched output kept each start value.
  const value = (first, second) => (first[0] === second[0] ? first[0] : undefined);
  const lengths = [textLength(plain), mac[0] === COMMA ? -1 : textLength(mac), textLength(nonce), ip[0] === COMMA ? -1 : textLength(ip)];
  const texts = copyTexts([plain, mac, nonce, ip], lengths);
  plain.fill(0, 0, lengths[0]);
  return Object.freeze({
    payload: texts[0],
    nonce: texts[2],
    mac: texts[1],
    ip: texts[3],
    ssh: value(ssh, ssh2),
    brd: value(brd, brd2),
    tsw: value(tsw, tsw2),
    ccp: value(ccp, ccp2),
  });
}

/** The file the library was loaded from. */
function libraryPath() {
  return load().path;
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
    const label = 'vorelin deployment fingerprint';
    state.fingerprint = `${signature(label, '', '').slice(0, 16)}-${encrypt(label, label).slice(0, 16)}`;
  }
  return state.fingerprint;
}

module.exports = {
  constants,
  VorelinError,
  HexFormatError,
  commKey,
  signature,
  verifySignature,
  encrypt,
  decrypt,
  openDeviceInfo,
  aesHexLength,
  libraryPath,
  deploymentFingerprint,
};
