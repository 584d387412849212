// SPDX-License-Identifier: MIT
using System;
using System.Security.Cryptography;

namespace Vorelin;

/// <summary>
/// The library refused an input: a wrong password, a damaged ciphertext, a record that does
/// not open. A <see cref="CryptographicException"/>, as the platform's own ciphers report a
/// failed decryption. Bad arguments (null, an embedded zero, a string that is not valid
/// UTF-16, an input over its form's limit) raise the standard argument exceptions instead,
/// and a library that cannot be loaded <see cref="VorelinLoadException"/>.
/// </summary>
public class VorelinException : CryptographicException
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
/// nor white space (named by the first byte of its UTF-8 and that byte's offset), no
/// digits, an odd number of them, or not whole 16-byte blocks. A <see cref="VorelinException"/>
/// only: a class has one base, so it is no <see cref="FormatException"/>.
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
    /// The byte offset, in the text's UTF-8, of the first character that is not hex (for a
    /// string also its character index: every character before it is ASCII), or null when
    /// the text as a whole is wrong.
    /// </summary>
    public int? Offset { get; }
}

/// <summary>
/// The native library could not be loaded, lacks an export, or has another deployment
/// fingerprint than the one expected (<see cref="DeviceCrypto.ExpectedFingerprint"/>; the
/// message names the file, both fingerprints and how to allow it): no input was looked at. A
/// <see cref="DllNotFoundException"/>, not a <see cref="VorelinException"/>, so that a handler
/// of refused inputs does not take a missing library for a bad record. The message names
/// each file tried with the loader's own reason, and <c>VORELIN_LIBRARY</c> when it was the
/// source. Every call raises it again, as a new exception with the first as its inner one.
/// </summary>
public class VorelinLoadException : DllNotFoundException
{
    /// <summary>Creates an exception with a default message.</summary>
    public VorelinLoadException() : base("the vorelin library cannot be loaded")
    {
    }

    /// <summary>Creates an exception with <paramref name="message"/>.</summary>
    /// <param name="message">What failed, with the loader's reason.</param>
    public VorelinLoadException(string message) : base(message)
    {
    }

    /// <summary>Creates an exception with <paramref name="message"/> caused by <paramref name="innerException"/>.</summary>
    /// <param name="message">What failed, with the loader's reason.</param>
    /// <param name="innerException">The failure that caused this one.</param>
    public VorelinLoadException(string message, Exception innerException) : base(message, innerException)
    {
    }
}
