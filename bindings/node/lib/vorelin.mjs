// SPDX-License-Identifier: MIT
// The ES module entry: the same functions as the CommonJS one, one loaded
// library for both.
import vorelin from './vorelin.cjs';

export const {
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
} = vorelin;
export default vorelin;
