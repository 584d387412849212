// SPDX-License-Identifier: MIT
// The operations against independent answers (Node's own MD5 and the
// vectors file), the error table, strings that are not UTF-16, the record's
// absent fields, what a call leaves in the binding's buffers, each form's
// largest input, encryptInto, sealRecord and what is known of the library.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { describe, it } from 'node:test';
import * as vorelin from 'vorelin';

const require = createRequire(import.meta.url);
const { vectors } = require('./helpers.cjs');
const internal = require('../lib/internal.cjs');
const file = vectors();
const md5Key = (bytes) => crypto.createHash('md5').update(bytes).digest('base64');
const seal = (nonce, inner) => `data=${vorelin.encrypt(nonce, inner)},nonce=${nonce}`;

describe('every vectors entry through the binding', () => {
  const bytes = (hex) => Buffer.from(hex, 'hex');
  it('commkey, signature, encrypt', () => {
    for (const e of file.commkey) assert.equal(vorelin.commKey(bytes(e.text_hex)), e.key);
    for (const e of file.signature) {
      assert.equal(vorelin.signature(bytes(e.part1_hex), bytes(e.part2_hex), bytes(e.part3_hex)), e.signature);
      assert.ok(vorelin.verifySignature(bytes(e.part1_hex), bytes(e.part2_hex), bytes(e.part3_hex), e.signature.toUpperCase()));
    }
    for (const e of file.encrypt) {
      assert.equal(vorelin.encrypt(bytes(e.password_hex), bytes(e.plaintext_hex)), e.ciphertext);
      assert.deepEqual(vorelin.decrypt(bytes(e.password_hex), e.ciphertext), bytes(e.plaintext_hex));
    }
  });
  it('decrypt, lenient, and device records', () => {
    for (const e of file.decrypt) {
      const run = () => vorelin.decrypt(bytes(e.password_hex), bytes(e.input_hex), { strict: false });
      if (e.result < 0) assert.throws(run, vorelin.VorelinError, e.name);
      else assert.equal(run().toString('hex'), e.plaintext_hex, e.name);
    }
    for (const e of file.device_info) {
      if (e.result === 0) {
        assert.throws(() => vorelin.openDeviceInfo(bytes(e.record_hex)), vorelin.VorelinError, e.name);
        continue;
      }
      const info = vorelin.openDeviceInfo(bytes(e.record_hex));
      const hexOf = (value) => (value === undefined ? undefined : value.toString('hex'));
      assert.deepEqual(
        [hexOf(info.payload), hexOf(info.nonce), hexOf(info.mac), hexOf(info.ip), info.ssh, info.brd, info.tsw, info.ccp],
        [e.payload_hex, e.nonce_hex, e.MAC_hex, e.IP_hex, e.ssh, e.brd, e.tsw, e.ccp],
        e.name,
      );
    }
  });
  it('the fingerprint is the one the tool wrote', () => {
    assert.equal(vorelin.deploymentFingerprint(), file.fingerprint);
  });
});

describe('texts', () => {
  it('strings are UTF-8 and bytes are taken as they are', () => {
    for (const text of ['', 'abc', 'h\u00e9llo \u{1f600}', 'x'.repeat(100000)]) {
      assert.equal(vorelin.commKey(text), md5Key(Buffer.from(text, 'utf8')));
    }
    const latin1 = Buffer.from([0x68, 0xe9, 0xff]);
    assert.equal(vorelin.commKey(latin1), md5Key(latin1));
    assert.equal(vorelin.commKey(new Uint8Array([0x61, 0x62, 0x63])), 'kAFQmDzST7DWlj99KOF/cg==');
  });
  it('a signature joins part1, part3, part2', () => {
    assert.equal(vorelin.signature('ab', 'c', ''), vorelin.signature('a', '', 'bc'));
    assert.notEqual(vorelin.signature('a', 'b', 'c'), vorelin.signature('a', 'c', 'b'));
  });
  it('payloads round-trip with zero bytes, at block edges, under an empty password', () => {
    for (const length of [0, 1, 15, 16, 17, 64, 1000]) {
      const payload = crypto.randomBytes(length);
      payload[0 % Math.max(length, 1)] = 0;
      for (const password of ['', 'password', Buffer.from([0xff, 0x01])]) {
        const hex = vorelin.encrypt(password, payload);
        assert.equal(hex.length, vorelin.aesHexLength(length));
        assert.match(hex, /^[0-9a-f]*$/);
        assert.deepEqual(vorelin.decrypt(password, hex), payload);
      }
    }
    assert.deepEqual(vorelin.decrypt('p', vorelin.encrypt('p', 'caf\u00e9')), Buffer.from('caf\u00e9'));
  });
  it('one final line end is left out of hex and records', () => {
    const hex = vorelin.encrypt('p', 'hello');
    for (const text of [`${hex}\n`, `${hex}\r\n`, Buffer.from(`${hex}\n`)]) {
      assert.equal(vorelin.decrypt('p', text, { strict: false }).toString(), 'hello');
    }
    assert.equal(vorelin.decrypt('p', ` ${hex.slice(0, 30)}\n\t${hex.slice(30)}\n\n`).toString(), 'hello');
    assert.throws(() => vorelin.decrypt('p', `${hex}\n\n`, { strict: false }), vorelin.VorelinError);
    const record = seal('n1', 'MAC=m');
    assert.deepEqual(vorelin.openDeviceInfo(`${record}\r\n`), vorelin.openDeviceInfo(record));
  });
});

describe('device records', () => {
  it('absent fields are undefined and the object is frozen', () => {
    const info = vorelin.openDeviceInfo(seal('n1', 'IP=,tsw=7,other=x'));
    assert.ok(Object.isFrozen(info));
    assert.deepEqual({ ...info }, {
      payload: Buffer.from('IP=,tsw=7,other=x'), nonce: Buffer.from('n1'),
      mac: undefined, ip: Buffer.alloc(0), ssh: undefined, brd: undefined, tsw: 7, ccp: undefined,
    });
  });
  it('records of every size give their fields, one after another', () => {
    // Short and long texts (the binding keeps buffers for small records
    // and copies short texts itself), each record after a different one.
    for (const width of [0, 1, 63, 64, 300, 5000, 2]) {
      const mac = 'm'.repeat(width);
      const inner = `MAC=${mac},IP=${'i'.repeat(width)},pad=${'p'.repeat(width)},brd=${width}`;
      const info = vorelin.openDeviceInfo(seal(`nonce${width}`, inner));
      assert.deepEqual(
        [info.payload.toString(), info.nonce.toString(), info.mac.toString(), info.ip.toString(), info.ssh, info.brd],
        [inner, `nonce${width}`, mac, 'i'.repeat(width), undefined, width],
      );
    }
  });
  it('a name in a value is no field', () => {
    // The integers' names where no field of theirs is: each output keeps its
    // start value, and the field is still absent.
    const inner = 'MAC=ssh,IP=brdtsw,x=ccp,tsw';
    const info = vorelin.openDeviceInfo(seal('n', inner));
    assert.deepEqual([info.ssh, info.brd, info.tsw, info.ccp, info.mac.toString(), info.ip.toString()], [undefined, undefined, 0, undefined, 'ssh', 'brdtsw']);
    const field = vorelin.openDeviceInfo(seal('n', `${inner},ccp=-1794918631`));
    assert.deepEqual([field.ssh, field.tsw, field.ccp], [undefined, 0, -1794918631]);
  });
  it('a field at the start value reads back wherever its name falls in a 32-bit word', () => {
    // A field equal to the start value (-1794918631) is told from an absent
    // one only when its name is found in the inner record: with the other
    // fields written, one of them absent too, or all at the start value,
    // its name at each of the four places of a word.
    const start = -1794918631;
    const names = ['ssh', 'brd', 'tsw', 'ccp'];
    for (const [k, name] of names.entries()) {
      for (const pad of ['', 'a', 'ab', 'abc']) {
        for (const others of ['written', 'one absent', 'at the start value']) {
          const absent = others === 'one absent' ? (k + 1) % 4 : -1;
          const value = (i) => (i === k || others === 'at the start value' ? start : i === absent ? undefined : i);
          const fields = names.flatMap((n, i) => (value(i) === undefined ? [] : [`${n}=${value(i)}`]));
          const inner = `x=${pad},${fields.join(',')}`;
          const info = vorelin.openDeviceInfo(seal('n', inner));
          assert.deepEqual([info.ssh, info.brd, info.tsw, info.ccp], names.map((n, i) => value(i)), `${name}: ${inner}`);
        }
      }
    }
  });
  it('records opened one after another keep their own texts, as Buffers', () => {
    // The texts of small records share memory with those opened before and
    // after them: many records of several sizes, all kept, then read.
    const kept = [];
    for (let i = 0; i < 600; ++i) {
      const mac = `${'m'.repeat(i % 37)}${i}`;
      const ip = `${i}.${'i'.repeat(i % 5)}`;
      const inner = `MAC=${mac},IP=${ip},ssh=${i}`;
      kept.push([[inner, `n${i}`, mac, ip, i], vorelin.openDeviceInfo(seal(`n${i}`, inner))]);
    }
    for (const [expected, info] of kept) {
      const texts = [info.payload, info.nonce, info.mac, info.ip];
      assert.ok(texts.every((text) => Object.getPrototypeOf(text) === Buffer.prototype && Buffer.isBuffer(text)));
      assert.deepEqual([...texts.map(String), info.ssh], expected);
    }
  });
  it('every 32-bit value reads back, whatever the start value of the outputs', () => {
    // Values around the binding's start values, the limits and zero: a field
    // equal to a start value must still be told from an absent one.
    const values = [-1794918631, 1794918630, 0, -1, 2147483647, -2147483648];
    for (const value of values) {
      const info = vorelin.openDeviceInfo(seal('n', `ssh=${value},ccp=${value}`));
      assert.deepEqual([info.ssh, info.brd, info.tsw, info.ccp], [value, undefined, undefined, value]);
    }
  });
});

describe('errors', () => {
  const hex = vorelin.encrypt('p', 'hello');
  const table = [
    // [what, call, error class, code or message pattern]
    ['a number as text', () => vorelin.commKey(123), TypeError, 'ERR_INVALID_ARG_TYPE'],
    ['null as a part', () => vorelin.signature(null, '', ''), TypeError, 'ERR_INVALID_ARG_TYPE'],
    ['a zero in a string', () => vorelin.commKey('a\0b'), TypeError, 'ERR_INVALID_ARG_VALUE'],
    ['a zero in bytes', () => vorelin.signature('a', Buffer.from('b\0'), ''), TypeError, 'ERR_INVALID_ARG_VALUE'],
    ['a zero in a password', () => vorelin.encrypt('p\0q', 'x'), TypeError, 'ERR_INVALID_ARG_VALUE'],
    ['a zero in a lenient hex text', () => vorelin.decrypt('p', `${hex}\0`, { strict: false }), TypeError, 'ERR_INVALID_ARG_VALUE'],
    ['a zero in a record', () => vorelin.openDeviceInfo('nonce=a\0b'), TypeError, 'ERR_INVALID_ARG_VALUE'],
    ['a number as payload', () => vorelin.encrypt('p', 64), TypeError, 'ERR_INVALID_ARG_TYPE'],
    ['a strict option not boolean', () => vorelin.decrypt('p', hex, { strict: 0 }), TypeError, 'ERR_INVALID_ARG_TYPE'],
    ['a negative length', () => vorelin.aesHexLength(-1), RangeError, 'ERR_OUT_OF_RANGE'],
    ['a fractional length', () => vorelin.aesHexLength(1.5), RangeError, 'ERR_OUT_OF_RANGE'],
    ['a string length', () => vorelin.aesHexLength('1'), TypeError, 'ERR_INVALID_ARG_TYPE'],
    ['no hex digits', () => vorelin.decrypt('p', ' \n'), vorelin.HexFormatError, /no hex digits/],
    ['an odd number of digits', () => vorelin.decrypt('p', hex.slice(1)), vorelin.HexFormatError, /odd number of hex digits \(31\)/],
    ['a partial block', () => vorelin.decrypt('p', hex.slice(2)), vorelin.HexFormatError, /15 bytes, not whole 16-byte blocks/],
    ['a wrong password', () => vorelin.decrypt('q', hex), vorelin.VorelinError, /^decryption failed: wrong password or damaged ciphertext$/],
    ['an empty lenient text', () => vorelin.decrypt('p', '', { strict: false }), vorelin.VorelinError, /^decryption failed/],
    ['a record without nonce', () => vorelin.openDeviceInfo('data=00'), vorelin.VorelinError, /^the record did not open: it has no non-empty nonce or its data does not decrypt under it$/],
    ['an empty nonce', () => vorelin.openDeviceInfo(`data=${hex},nonce=`), vorelin.VorelinError, /^the record did not open/],
    ['a number as destination', () => vorelin.encryptInto('p', 'x', [0]), TypeError, 'ERR_INVALID_ARG_TYPE'],
    ['a destination too small', () => vorelin.encryptInto('p', 'x'.repeat(16), Buffer.alloc(63)), RangeError, 'ERR_OUT_OF_RANGE'],
    ['a number as nonce', () => vorelin.sealRecord(7, 'x'), TypeError, 'ERR_INVALID_ARG_TYPE'],
    ['a lone surrogate in a nonce', () => vorelin.sealRecord('\uD800', 'x'), TypeError, 'ERR_INVALID_ARG_VALUE'],
    ['a comma in a nonce of bytes', () => vorelin.sealRecord(Buffer.from('a,b'), 'x'), TypeError, 'ERR_INVALID_ARG_VALUE'],
  ];
  for (const [what, call, kind, detail] of table) {
    it(what, () => {
      assert.throws(call, (error) => {
        assert.ok(error instanceof kind, `${error.name}: ${error.message}`);
        if (typeof detail === 'string') assert.equal(error.code, detail);
        else assert.match(error.message, detail);
        return true;
      });
    });
  }
  it('a character that is not hex is told by its first UTF-8 byte and that byte\'s offset', () => {
    const cases = [
      // [text, character, byte, offset, message]
      [`${hex.slice(0, 10)}z${hex.slice(11)}`, 'z', 0x7a, 10, "'z' at byte offset 10"],
      [`0x${hex.slice(2)}`, 'x', 0x78, 1, "'x' at byte offset 1"],
      [`\u00e9${hex}`, '\u00e9', 0xc3, 0, 'byte 0xc3 at byte offset 0'],
      [` \t${hex.slice(0, 4)}\u{1f600}`, '\u{1f600}', 0xf0, 6, 'byte 0xf0 at byte offset 6'],
      [`${hex.slice(0, 2)}\u007f`, '\u007f', 0x7f, 2, 'byte 0x7f at byte offset 2'],
      [Buffer.concat([Buffer.from(hex.slice(0, 6)), Buffer.from([0xc3, 0xa9])]), '\u00c3', 0xc3, 6, 'byte 0xc3 at byte offset 6'],
      [Buffer.from(`${hex.slice(0, 3)}-`), '-', 0x2d, 3, "'-' at byte offset 3"],
    ];
    for (const [text, character, byte, offset, message] of cases) {
      assert.throws(() => vorelin.decrypt('p', text), (error) => {
        assert.ok(error instanceof vorelin.HexFormatError && error instanceof vorelin.VorelinError);
        assert.deepEqual([error.character, error.byte, error.offset, error.code], [character, byte, offset, 'ERR_VORELIN_HEX']);
        assert.equal(error.message, `hexText: ${message} is not a hex digit`);
        return true;
      });
    }
  });
  it('a long text is checked to its last byte, each character at every place of a word', () => {
    // Past the first 64 bytes, where the text is read four bytes at a time:
    // the characters on either side of each range of digits, a control
    // character that is a digit once lowercased, and bytes from 0x80 (their
    // UTF-8 from a string), each at the four places of a word and at the
    // end; the expected offset from a pattern over the text.
    const payload = crypto.randomBytes(100);
    const long = vorelin.encrypt('p', payload);
    const others = ['/', ':', '@', 'G', '`', 'g', '\u0010', '\u0019', '\u0080', '\u00b0', '\u00ff', '\u4e00'];
    for (const character of others) {
      for (const at of [64, 65, 66, 67, 101, long.length - 1]) {
        const text = `${long.slice(0, at)}${character}${long.slice(at + 1)}`;
        const offset = Buffer.byteLength(text.slice(0, text.search(/[^0-9A-Fa-f]/)), 'utf8');
        const bytes = Buffer.from(text, 'latin1');
        const byte = Buffer.from(character, 'utf8')[0];
        const asBytes = character.charCodeAt(0) < 0x100 ? [[bytes, String.fromCharCode(bytes[at]), bytes[at], at]] : [];
        for (const [input, shown, first, where] of [[text, character, byte, offset], ...asBytes]) {
          assert.throws(() => vorelin.decrypt('p', input), (error) => {
            assert.deepEqual([error.name, error.character, error.byte, error.offset], ['HexFormatError', shown, first, where], JSON.stringify([character, at]));
            return true;
          });
        }
      }
    }
    // Every digit in either case, and white space after the first 64 bytes.
    const mixed = long.replace(/[a-f]/g, (c, i) => (i % 3 === 0 ? c.toUpperCase() : c));
    const wrapped = mixed.replace(/(.{70})/g, '$1\n').replace(/(.{9})/, '$1 \t');
    for (const text of [mixed, wrapped, Buffer.from(wrapped)]) assert.deepEqual(vorelin.decrypt('p', text), payload);
  });
  it('each error of the library carries its code', () => {
    const refused = [() => vorelin.decrypt('q', hex), () => vorelin.openDeviceInfo('data=00')];
    for (const call of refused) assert.throws(call, { name: 'VorelinError', code: 'ERR_VORELIN_REFUSED' });
    for (const text of [' ', hex.slice(1), hex.slice(2)]) {
      assert.throws(() => vorelin.decrypt('p', text), { name: 'HexFormatError', code: 'ERR_VORELIN_HEX' });
    }
  });
  it('a signature check is false for anything but the signature, less one final line end', () => {
    const sig = vorelin.signature('a', 'b', 'c');
    for (const right of [sig, Buffer.from(sig.toUpperCase()), `${sig}\n`, `${sig}\r\n`, Buffer.from(`${sig}\n`)]) {
      assert.equal(vorelin.verifySignature('a', 'b', 'c', right), true, JSON.stringify(String(right)));
    }
    const wrong = ['', sig.slice(1), `${sig}0`, `${sig.slice(0, 63)}${sig[63] === '0' ? '1' : '0'}`, sig.replace(/[a-f]/, 'g'),
      vorelin.signature('a', 'c', 'b'), `${sig}\n\n`, `${sig}\r`, ` ${sig}`, `${sig.slice(0, 63)}\uD800`, '\uDC00', `${sig}\0`];
    for (const text of wrong) assert.equal(vorelin.verifySignature('a', 'b', 'c', text), false, JSON.stringify(text));
    assert.throws(() => vorelin.verifySignature('a', 'b', 'c', 64), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' });
  });
});

describe('strings that are not well-formed UTF-16', () => {
  const hex = vorelin.encrypt('p', 'hello');
  const sig = vorelin.signature('a', 'b', 'c');
  const record = seal('n1', 'MAC=m');
  // Every string parameter of every operation, with the string put in it.
  const calls = [
    ['text', (s) => vorelin.commKey(s)],
    ['part1', (s) => vorelin.signature(s, 'b', 'c')],
    ['part2', (s) => vorelin.signature('a', s, 'c')],
    ['part3', (s) => vorelin.signature('a', 'b', s)],
    ['part1', (s) => vorelin.verifySignature(s, 'b', 'c', sig)],
    ['part2', (s) => vorelin.verifySignature('a', s, 'c', sig)],
    ['part3', (s) => vorelin.verifySignature('a', 'b', s, sig)],
    ['password', (s) => vorelin.encrypt(s, 'x')],
    ['payload', (s) => vorelin.encrypt('p', s)],
    ['password', (s) => vorelin.decrypt(s, hex)],
    ['password', (s) => vorelin.decrypt(s, hex, { strict: false })],
    ['hexText', (s) => vorelin.decrypt('p', `${hex}${s}`)],
    ['hexText', (s) => vorelin.decrypt('p', `${hex}${s}`, { strict: false })],
    ['record', (s) => vorelin.openDeviceInfo(`${record},x=${s}`)],
    ['nonce', (s) => vorelin.sealRecord(s, 'x')],
    ['payload', (s) => vorelin.sealRecord('n', s)],
    ['password', (s) => vorelin.encryptInto(s, 'x', Buffer.alloc(32))],
    ['payload', (s) => vorelin.encryptInto('p', s, Buffer.alloc(32))],
  ];
  // A lone high and low surrogate, each at an end and inside, a reversed
  // pair, and a long string (encoded apart from short ones).
  const lone = ['\uD800', '\uDC00', 'x\uDBFFy', 'x\uDFFF', '\uDC00\uD800', `${'\u00e9'.repeat(2000)}\uD83D`];
  it('is a TypeError naming the parameter, for every string parameter', () => {
    for (const [parameter, call] of calls) {
      for (const text of lone) {
        assert.throws(() => call(text), (error) => {
          assert.ok(error instanceof TypeError, `${parameter} ${JSON.stringify(text)}: ${error.name}: ${error.message}`);
          assert.equal(error.code, 'ERR_INVALID_ARG_VALUE');
          assert.match(error.message, new RegExp(`^${parameter} is not well-formed UTF-16: a lone surrogate U\\+D[89A-F][0-9A-F]{2} at index \\d+$`));
          return true;
        });
      }
    }
  });
  it('no longer shares a key or signature with the string holding U+FFFD', () => {
    const replaced = vorelin.signature('pay=\uFFFD', 'b', 'c');
    assert.throws(() => vorelin.verifySignature('pay=\uD800', 'b', 'c', replaced), TypeError);
    assert.throws(() => vorelin.commKey('\uD800'), TypeError);
    assert.throws(() => vorelin.commKey('\uDC00'), TypeError);
    // Surrogate pairs and U+FFFD itself are text like any other.
    for (const text of ['\u{1F600}', 'a\uD83D\uDE00b', '\uFFFD']) {
      assert.equal(vorelin.commKey(text), md5Key(Buffer.from(text, 'utf8')));
    }
  });
  it('the check of its own (Node.js 18) agrees with a UTF-8 round trip', () => {
    // Every string of up to four units from surrogates of both kinds at
    // their edges and other characters; a string is well formed exactly
    // when its UTF-8 gives it back.
    const units = ['a', '\uD800', '\uDBFF', '\uDC00', '\uDFFF', '\uFFFD', '\u00e9', '\uD7FF', '\uE000'];
    let strings = [''];
    for (let length = 1; length <= 4; ++length) {
      strings = strings.flatMap((s) => (s.length === length - 1 ? units.map((u) => s + u) : [s])).concat(strings);
      strings = [...new Set(strings)];
    }
    assert.equal(strings.length, 1 + 9 + 81 + 729 + 6561);
    for (const s of strings) {
      const roundTrip = Buffer.from(s, 'utf8').toString('utf8') === s;
      assert.equal(internal.wellFormedOwn(s), roundTrip, JSON.stringify(s));
      assert.equal(internal.loneSurrogateIndex(s) === -1, roundTrip, JSON.stringify(s));
    }
    assert.equal(internal.loneSurrogateIndex('ab\uD83D\uDE00\uDE00'), 4);
  });
  it('a Node.js without String.prototype.isWellFormed refuses them too', () => {
    const script = `delete String.prototype.isWellFormed;
      const v = require(${JSON.stringify(require.resolve('../lib/vorelin.cjs'))});
      const refused = (f) => { try { f(); return false; } catch (e) { return e instanceof TypeError && /not well-formed/.test(e.message); } };
      console.log(JSON.stringify([refused(() => v.commKey('\\uD800')), refused(() => v.decrypt('\\uDC00', '00')),
        v.commKey('\\u{1F600}')]));`;
    const result = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
    assert.deepEqual(JSON.parse(result.stdout), [true, true, md5Key(Buffer.from('\u{1F600}'))], result.stderr);
  });
});

describe('what a call leaves in the binding\'s buffers', () => {
  const { output, textSlots, recordOutputs, recordIntegers } = internal;
  // The output keeps signatures and ciphertexts, which are made to be
  // sent; a communication key is wiped from it.
  const dirty = (key) => {
    const found = [];
    textSlots.forEach((b, i) => { if (b.some((x) => x !== 0)) found.push(`text slot ${i}`); });
    recordOutputs.forEach((b, i) => { if (b.some((x) => x !== 0)) found.push(`record output ${i}`); });
    recordIntegers.forEach((b, i) => { if (b[0] !== 0) found.push(`record integer ${i}`); });
    if (key && output.subarray(0, 25).some((x) => x !== 0)) found.push('the key in the output');
    return found;
  };
  const hex = vorelin.encrypt('password', 'secret payload');
  const full = seal('nonce-7', 'MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1,brd=2,tsw=3,ccp=-1794918631');
  const accented = seal('n\u00e9', 'MAC=\u00e9');
  const longer = seal('n'.repeat(100), `MAC=${'m'.repeat(300)},IP=${'i'.repeat(300)}`);
  const calls = [
    // [what, call]; each of these leaves nothing.
    ['a record', () => vorelin.openDeviceInfo(full)],
    ['a record as bytes', () => vorelin.openDeviceInfo(Buffer.from(full))],
    ['a record larger than the buffers', () => vorelin.openDeviceInfo(longer)],
    ['a record with non-ASCII text', () => vorelin.openDeviceInfo(accented)],
    ['a record that does not open', () => vorelin.openDeviceInfo(`data=${hex},nonce=wrong`)],
    ['a decryption', () => vorelin.decrypt('password', hex)],
    ['a lenient decryption, password as bytes', () => vorelin.decrypt(Buffer.from('password'), hex, { strict: false })],
    ['a refused decryption', () => vorelin.decrypt('wrong password', hex)],
    ['an encryption', () => vorelin.encrypt('password \u00e9'.repeat(3), 'payload')],
    ['an encryption under a short password', () => vorelin.encrypt('password', Buffer.from('payload'))],
    ['an encryption into a buffer', () => vorelin.encryptInto('password', Buffer.from('payload'), Buffer.alloc(32))],
    ['a communication key', () => vorelin.commKey('device 42'), true],
    ['a signature', () => vorelin.signature('a'.repeat(20), Buffer.from('b'), 'c')],
    ['a signature refused at its second part', () => vorelin.signature('secret', 'b\0', 'c')],
  ];
  it('a decryption returns its payload where it was decrypted, the rest of the text zeroed', () => {
    // Padding and hex after the payload, in the buffer the payload is a view of.
    for (const [size, options] of [[5, undefined], [5000, undefined], [5000, { strict: false }]]) {
      const hex = vorelin.encrypt('password', Buffer.alloc(size, 0x41));
      const payload = vorelin.decrypt('password', options ? hex : ` ${hex}`, options);
      assert.deepEqual(payload, Buffer.alloc(size, 0x41));
      const rest = new Uint8Array(payload.buffer, payload.byteOffset + size, hex.length - size);
      assert.ok(rest.every((byte) => byte === 0), `${size} ${JSON.stringify(options)}`);
    }
  });
  it('leaves no text, output or integer of it behind', () => {
    for (const [what, call, key] of calls) {
      try { call(); } catch { /* refusals are among the cases */ }
      assert.deepEqual(dirty(key), [], what);
    }
  });
});

describe('largest inputs', () => {
  const { constants } = vorelin;
  const { MAX_LENGTH, MAX_STRING_LENGTH } = require('node:buffer').constants;
  it('each is the library\'s limit less what this Node.js holds', () => {
    const ciphertextLimit = 32 * (Math.floor(1073741807 / 16) + 1);
    assert.deepEqual(
      [constants.MAX_PAYLOAD_LENGTH, constants.MAX_ENCRYPT_INTO_LENGTH, constants.MAX_HEX_TEXT_LENGTH, constants.MAX_RECORD_LENGTH],
      [Math.min(1073741807, 16 * Math.floor(MAX_STRING_LENGTH / 32) - 1), Math.min(1073741807, 16 * Math.floor((MAX_LENGTH - 1) / 32) - 1),
        Math.min(ciphertextLimit + 1048576, MAX_LENGTH - 1), Math.min(ciphertextLimit + 1048576, Math.floor(MAX_LENGTH / 4) - 1)],
    );
  });
  it('encrypt takes MAX_PAYLOAD_LENGTH bytes, its hex the longest string there is room for, and no more', () => {
    const hex = vorelin.encrypt('p', Buffer.alloc(constants.MAX_PAYLOAD_LENGTH));
    assert.equal(hex.length, vorelin.aesHexLength(constants.MAX_PAYLOAD_LENGTH));
    assert.ok(vorelin.aesHexLength(constants.MAX_PAYLOAD_LENGTH + 1) > MAX_STRING_LENGTH);
    assert.throws(() => vorelin.encrypt('p', Buffer.allocUnsafe(constants.MAX_PAYLOAD_LENGTH + 1)), RangeError);
  });
  // The rest at their limit would take gigabytes of work: each call there is
  // made to stop at the next check, which the limit lets it reach; one more
  // is refused by the limit before anything is read.
  const notTheLimit = (call, kind) => assert.throws(call, (error) => error instanceof kind && !/at most/.test(error.message));
  const theLimit = { name: 'RangeError', code: 'ERR_OUT_OF_RANGE', message: /at most \d+ are taken/ };
  it('encryptInto takes MAX_ENCRYPT_INTO_LENGTH bytes and no more', () => {
    const payload = Buffer.alloc(constants.MAX_ENCRYPT_INTO_LENGTH + 1);
    const hexLength = vorelin.aesHexLength(constants.MAX_ENCRYPT_INTO_LENGTH);
    assert.ok(hexLength + 1 <= MAX_LENGTH);
    // At the limit, a destination one byte short.
    notTheLimit(() => vorelin.encryptInto('p', payload.subarray(1), Buffer.alloc(hexLength - 1)), RangeError);
    assert.throws(() => vorelin.encryptInto('p', payload, Buffer.alloc(0)), theLimit);
  });
  it('decrypt and openDeviceInfo take their limit and refuse one more before reading it', () => {
    const text = Buffer.alloc(constants.MAX_HEX_TEXT_LENGTH + 1);
    text[0] = 0x7a; // 'z': strict hex stops there, lenient hex at the zero byte after it
    notTheLimit(() => vorelin.decrypt('p', text.subarray(0, constants.MAX_HEX_TEXT_LENGTH)), vorelin.HexFormatError);
    notTheLimit(() => vorelin.decrypt('p', text.subarray(0, constants.MAX_HEX_TEXT_LENGTH), { strict: false }), TypeError);
    assert.throws(() => vorelin.decrypt('p', text), theLimit);
    assert.throws(() => vorelin.decrypt('p', text, { strict: false }), theLimit);
    notTheLimit(() => vorelin.openDeviceInfo(text.subarray(0, constants.MAX_RECORD_LENGTH)), TypeError);
    assert.throws(() => vorelin.openDeviceInfo(text.subarray(0, constants.MAX_RECORD_LENGTH + 1)), theLimit);
  });
  it('the four outputs of the longest record are one buffer Node.js can hold', () => {
    // Allocated, never written: no memory is used for them.
    const size = constants.MAX_RECORD_LENGTH + 1;
    assert.deepEqual(internal.recordOutputsFor(size).map((b) => b.length), [size, size, size, size]);
    if (constants.MAX_RECORD_LENGTH < 2148532192) assert.throws(() => internal.recordOutputsFor(size + 1), RangeError);
  });
});

describe('encryptInto', () => {
  it('a password string gives the ciphertext of its bytes, for payloads at either side of 4 KiB', () => {
    // Short ASCII passwords with payloads whose hex fits the binding's
    // buffer are copied apart from other texts: each against the same
    // password given as bytes, a longer password before a shorter one.
    for (const password of ['x'.repeat(64), 'x'.repeat(63), 'x'.repeat(16), 'pass', 'p', '', 'caf\u00e9']) {
      for (const length of [0, 64, 4079, 4080]) {
        const payload = crypto.randomBytes(length);
        const expected = vorelin.encrypt(Buffer.from(password), payload);
        assert.equal(vorelin.encrypt(password, payload), expected, `${password} ${length}`);
        const destination = Buffer.alloc(expected.length);
        assert.equal(vorelin.encryptInto(password, payload, destination), expected.length);
        assert.equal(destination.toString('latin1'), expected, `${password} ${length}`);
      }
    }
  });
  it('writes what encrypt returns, and nothing outside it', () => {
    for (const length of [0, 15, 16, 300, 5000]) {
      const payload = crypto.randomBytes(length);
      const expected = vorelin.encrypt('password', payload);
      for (const room of [expected.length, expected.length + 9]) {
        // Guard bytes around the destination, which is a view into the middle.
        const whole = new Uint8Array(room + 16).fill(0xa5);
        const destination = whole.subarray(8, 8 + room);
        assert.equal(vorelin.encryptInto('password', payload, destination), expected.length);
        assert.equal(Buffer.from(destination.subarray(0, expected.length)).toString('latin1'), expected);
        const untouched = [...whole.subarray(0, 8), ...whole.subarray(8 + expected.length)];
        assert.ok(untouched.every((byte) => byte === 0xa5), `length ${length}, room ${room}`);
      }
    }
    const destination = Buffer.alloc(64, 0x5a);
    assert.throws(() => vorelin.encryptInto('p', 'x'.repeat(16), destination.subarray(0, 63)), RangeError);
    assert.ok(destination.every((byte) => byte === 0x5a), 'a refused call writes nothing');
  });
});

describe('sealRecord', () => {
  it('is what openDeviceInfo opens, a string for a string nonce and bytes for bytes', () => {
    const record = vorelin.sealRecord('n0\u00e9', 'MAC=00:11,ssh=1');
    assert.match(record, /^data=[0-9a-f]{32},nonce=n0\u00e9$/);
    const info = vorelin.openDeviceInfo(record);
    assert.deepEqual([info.payload.toString(), info.nonce.toString(), info.mac.toString(), info.ssh], ['MAC=00:11,ssh=1', 'n0\u00e9', '00:11', 1]);
    assert.throws(() => vorelin.sealRecord(Buffer.from('n\0'), 'x'), { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE' });
    const nonce = Buffer.from([0x6e, 0xff]);
    const bytes = vorelin.sealRecord(nonce, Buffer.from('IP=1'));
    assert.ok(Buffer.isBuffer(bytes));
    assert.deepEqual(bytes.subarray(-2), nonce);
    assert.deepEqual(vorelin.openDeviceInfo(bytes).nonce, nonce);
  });
});

describe('the library loaded', () => {
  it('its version is the one the tool wrote', () => {
    assert.equal(vorelin.libraryVersion(), file.library_version);
  });
  it('its development defaults, as the tool finds them', () => {
    assert.equal(vorelin.developmentConstants().length > 0, file.development_constants);
  });
  it('the development probes are the tool\'s', () => {
    const header = fs.readFileSync(new URL('../../../tools/dev_fingerprint.h', import.meta.url), 'utf8');
    const value = (name) => new RegExp(`${name}\\[\\] =\\s*"([0-9a-f]+)"`).exec(header)[1];
    assert.deepEqual(
      [internal.DEVELOPMENT_SIGNATURE_HALF, internal.DEVELOPMENT_CIPHERTEXT, internal.DEVELOPMENT_IV],
      [value('developmentSignatureHalf'), value('developmentCiphertext'), value('developmentIv')],
    );
  });
  it('the largest payload is vorelin.h\'s', () => {
    const header = fs.readFileSync(new URL('../../../api/vorelin.h', import.meta.url), 'utf8');
    const limit = Number(/#define VORELIN_AES_MAX_PLAIN_LENGTH (\d+)/.exec(header)[1]);
    // encryptInto writes into a Buffer, which holds the library's largest on 64-bit Node.js.
    assert.equal(vorelin.constants.MAX_ENCRYPT_INTO_LENGTH, limit);
  });
  it('a DLL\'s version is read from its version resource', () => {
    // A VS_VERSIONINFO as a resource compiler lays it out: the key 6 bytes
    // in, the fixed part on the next 32-bit boundary, inside other bytes.
    const resource = Buffer.alloc(92);
    resource.writeUInt16LE(92, 0);
    resource.writeUInt16LE(52, 2);
    resource.write('VS_VERSION_INFO\0', 6, 'utf16le');
    resource.writeUInt32LE(0xfeef04bd, 40);
    resource.writeUInt32LE((1 << 16) | 2, 48);
    resource.writeUInt32LE((3 << 16) | 4, 52);
    const dll = Buffer.concat([Buffer.from('MZ'), Buffer.from('VS_VERSION_INFO\0', 'utf16le'), Buffer.alloc(10), resource, Buffer.alloc(7)]);
    assert.equal(internal.fileVersionOfResource(dll), '1.2.3');
    assert.equal(internal.fileVersionOfResource(dll.subarray(0, 60)), null);
  });
});
