// SPDX-License-Identifier: MIT
/// <reference types="node" />

/** A text: a string (well-formed UTF-16, encoded as UTF-8) or its bytes; never holding a zero byte. */
type Text = string | Uint8Array;

/** The largest inputs each form takes, in bytes; more is a RangeError. */
export declare const constants: Readonly<{
  COMM_KEY_LENGTH: 24;
  SIGNATURE_LENGTH: 64;
  /** encrypt's (and sealRecord's) payload: 268,435,439 where a string holds 536,870,888 characters. */
  MAX_PAYLOAD_LENGTH: number;
  /** encryptInto's payload: the library's 1,073,741,807 where a Buffer holds 4 GiB. */
  MAX_ENCRYPT_INTO_LENGTH: number;
  /** decrypt's hexText: 2,148,532,192. */
  MAX_HEX_TEXT_LENGTH: number;
  /** openDeviceInfo's record: 1,073,741,823 where a Buffer holds 4 GiB. */
  MAX_RECORD_LENGTH: number;
}>;

/** The library refused the input. */
export declare class VorelinError extends Error {
  constructor(message?: string, options?: { cause?: unknown });
  readonly code: 'ERR_VORELIN_REFUSED' | 'ERR_VORELIN_HEX';
}

/** A text given to a strict decrypt is not hex. */
export declare class HexFormatError extends VorelinError {
  readonly code: 'ERR_VORELIN_HEX';
  /** The first character that is neither a hex digit nor white space, if that was the fault. */
  readonly character: string | undefined;
  /** Its first UTF-8 byte. */
  readonly byte: number | undefined;
  /** That byte's offset in the text's UTF-8. */
  readonly offset: number | undefined;
}

/** The library could not be loaded: not a VorelinError. */
export declare class VorelinLoadError extends Error {
  constructor(message?: string, options?: { cause?: unknown });
  readonly code: 'ERR_VORELIN_LOAD_FAILED';
}

/** A constant `vorelin info` names when it still has its development default. */
export type DevelopmentConstant = 'VORELIN_KEY_SALT' | 'VORELIN_IV_SALT' | 'VORELIN_SIGNING_KEY';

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
/** Writes encrypt's hex to destination from index 0; returns its length. RangeError when destination is shorter. */
export declare function encryptInto(password: Text, payload: Text, destination: Uint8Array): number;
/** The payload of hexText under password; VorelinError when refused. */
export declare function decrypt(password: Text, hexText: Text, options?: DecryptOptions): Buffer;
/** Opens a device information record; VorelinError when it does not open. */
export declare function openDeviceInfo(record: Text): DeviceInfo;
/** `data=<hex>,nonce=<nonce>`, payload encrypted under nonce: a string for a string nonce, else a Buffer. */
export declare function sealRecord(nonce: string, payload: Text): string;
export declare function sealRecord(nonce: Uint8Array, payload: Text): Buffer;
/** 32 * (floor(plainLength / 16) + 1): the hex length encrypt gives. */
export declare function aesHexLength(plainLength: number): number;
/** The file the library was loaded from. */
export declare function libraryPath(): string;
/** The loaded library file's version ('1.0.0'), as `vorelin info` gives it; null when the file does not say. */
export declare function libraryVersion(): string | null;
/** The loaded library's deployment fingerprint, as `vorelin info` prints it. */
export declare function deploymentFingerprint(): string;
/**
 * States the deployment fingerprint the library must have (as `vorelin info` prints it), in place of
 * VORELIN_EXPECTED_FINGERPRINT and of the one a tarball records; with another, every call fails with a
 * VorelinLoadError. TypeError for a text that is not a fingerprint.
 */
export declare function expectFingerprint(fingerprint: string): void;
/** The fingerprint the library must have: expectFingerprint's, VORELIN_EXPECTED_FINGERPRINT, the tarball's; null when none. */
export declare function expectedFingerprint(): string | null;
/** The constants still at their development defaults, in `vorelin info`'s order; empty for a deployment's library. */
export declare function developmentConstants(): DevelopmentConstant[];
