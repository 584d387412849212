// SPDX-License-Identifier: MIT
using System;

namespace Vorelin;

/// <summary>
/// The library refused an input (a wrong password, a damaged ciphertext, a record that does
/// not open) or could not be loaded. Bad arguments (null, an embedded zero, an input over
/// its form's limit) raise the standard argument exceptions instead.
/// </summary>
public class VorelinException : Exception
{
    /// <summary>Creates an exception with a default message.</summary>
    public VorelinException() : base("the vorelin library refused the input")
    {
    }

    /// <summary>Creates an exception with <paramref name="message"/>.</summary>
    /// <param name="message">What failed.</param>
    public VorelinException(string message) : base(message)
    {
    }

    /// <summary>Creates an exception with <paramref name="message"/> caused by <paramref name="innerException"/>.</summary>
    /// <param name="message">What failed.</param>
    /// <param name="innerException">The failure that caused this one.</param>
    public VorelinException(string message, Exception innerException) : base(message, innerException)
    {
    }
}

/// <summary>
/// A text given to strict decryption is not hex: a character that is neither a hex digit
/// nor white space (named with its offset), no digits, an odd number of them, or not whole
/// 16-byte blocks.
/// </summary>
public class HexFormatException : VorelinException
{
    /// <summary>Creates an exception with a default message.</summary>
    public HexFormatException() : base("the text is not hex")
    {
    }

    /// <summary>Creates an exception with <paramref name="message"/>.</summary>
    /// <param name="message">What is wrong with the text.</param>
    public HexFormatException(string message) : base(message)
    {
    }

    /// <summary>Creates an exception with <paramref name="message"/> caused by <paramref name="innerException"/>.</summary>
    /// <param name="message">What is wrong with the text.</param>
    /// <param name="innerException">The failure that caused this one.</param>
    public HexFormatException(string message, Exception innerException) : base(message, innerException)
    {
    }

    /// <summary>Creates an exception about the character at <paramref name="offset"/>.</summary>
    /// <param name="message">What is wrong with the text.</param>
    /// <param name="offset">The offset of the offending character.</param>
    public HexFormatException(string message, int offset) : base(message)
    {
        Offset = offset;
    }

    /// <summary>
    /// The offset of the first character that is not hex (a character index for a string,
    /// a byte offset for bytes), or null when the text as a whole is wrong.
    /// </summary>
    public int? Offset { get; }
}
