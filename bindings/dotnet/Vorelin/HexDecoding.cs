// SPDX-License-Identifier: MIT
namespace Vorelin;

/// <summary>How decryption reads its hex text.</summary>
public enum HexDecoding
{
    /// <summary>
    /// Hex digits in either case, white space ignored; any other character, no digits, an
    /// odd number of them or partial blocks raise <see cref="HexFormatException"/>.
    /// </summary>
    Strict = 0,

    /// <summary>
    /// The text goes to the library as it is, which reads it in pieces of two characters
    /// as <c>strtol</c> would and never reports a format error.
    /// </summary>
    Lenient = 1,
}
