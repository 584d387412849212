// SPDX-License-Identifier: MIT
import * as vorelin from './vorelin.cjs';

export * from './vorelin.cjs';
export default vorelin;
