// SPDX-License-Identifier: MIT
/// <reference types="node" />

/** A text: a string (well-formed UTF-16, encoded as UTF-8) or its bytes; never holding a zero byte. */
type Text = string | Uint8Array;

/** The largest inputs each form takes; more is a RangeError. */
export declare const constants: Readonly<{
  COMM_KEY_LENGTH: 24;
  SIGNATURE_LENGTH: 64;
  /** encrypt's payload: 268,435,439 bytes where a string holds 536,870,888 characters. */
  MAX_PAYLOAD_LENGTH: number;
  /** decrypt's hexText, in bytes. */
  MAX_HEX_TEXT_LENGTH: number;
  /** openDeviceInfo's record, in bytes. */
  MAX_RECORD_LENGTH: number;
}>;

/** The library refused the input, or could not be loaded. */
export declare class VorelinError extends Error {
  constructor(message?: string, options?: { cause?: unknown });
}

/** A text given to a strict decrypt is not hex. */
export declare class HexFormatError extends VorelinError {
  /** The first character that is neither a hex digit nor white space, if that was the fault. */
  readonly character: string | undefined;
  /** Its byte offset (bytes given) or index (a string given). */
  readonly offset: number | undefined;
}

/** An opened device information record. */
export interface DeviceInfo {
  /** The decrypted inner record. */
  readonly payload: Buffer;
  /** The password the inner record was encrypted under. */
  readonly nonce: Buffer;
  readonly mac: Buffer | undefined;
  readonly ip: Buffer | undefined;
  readonly ssh: number | undefined;
  readonly brd: number | undefined;
  readonly tsw: number | undefined;
  readonly ccp: number | undefined;
}

export interface DecryptOptions {
  /** true (the default): hex digits and white space only; false: the library's lenient decoding. */
  strict?: boolean;
}

/** Base64 of the MD5 digest of text: 24 characters ending in "==". */
export declare function commKey(text: Text): string;
/** HMAC-SHA256 of part1 + part3 + part2 (in that order) as 64 lowercase hex digits. */
export declare function signature(part1: Text, part2: Text, part3: Text): string;
/** Whether sig (64 hex digits, either case) is the signature of the parts; constant time. */
export declare function verifySignature(part1: Text, part2: Text, part3: Text, sig: Text): boolean;
/** payload under password as lowercase hex; at most constants.MAX_PAYLOAD_LENGTH bytes. */
export declare function encrypt(password: Text, payload: Text): string;
/** The payload of hexText under password; VorelinError when refused. */
export declare function decrypt(password: Text, hexText: Text, options?: DecryptOptions): Buffer;
/** Opens a device information record; VorelinError when it does not open. */
export declare function openDeviceInfo(record: Text): DeviceInfo;
/** 32 * (floor(plainLength / 16) + 1): the hex length encrypt gives. */
export declare function aesHexLength(plainLength: number): number;
/** The file the library was loaded from. */
export declare function libraryPath(): string;
/** The loaded library's deployment fingerprint, as `vorelin info` prints it. */
export declare function deploymentFingerprint(): string;
