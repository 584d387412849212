// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Text;

namespace Vorelin;

/// <summary>
/// Communication keys, request signatures, payload encryption and device information
/// records, computed by the vorelin native library with its deployment's constants.
/// </summary>
/// <remarks>
/// Texts are their UTF-8 bytes on every platform; the <see cref="ReadOnlySpan{T}"/> of
/// <see cref="byte"/> overloads take raw bytes. A text may not hold a zero character or
/// byte (the library reads a text up to its first one). Every member is thread-safe.
/// The library is loaded at the first call: from the file named by the environment
/// variable <c>VORELIN_LIBRARY</c>, else the Vorelin.Native package's, else the system's
/// <c>libvorelin.so.1</c> or <c>vorelin.dll</c>. A library that cannot be loaded raises
/// <see cref="VorelinLoadException"/> at every call, never a <see cref="VorelinException"/>;
/// so does one whose deployment fingerprint is not the one expected
/// (<see cref="ExpectedFingerprint"/>), checked once at that first call.
/// </remarks>
public static class DeviceCrypto
{
    /// <summary>The length of a communication key: 24 Base64 characters.</summary>
    public const int CommKeyLength = Native.CommKeyLength;

    /// <summary>The length of a signature: 64 lowercase hex digits.</summary>
    public const int SignatureLength = Native.SignatureLength;

    /// <summary>
    /// The longest payload the string-returning <c>Encrypt</c> takes: its hex text is the
    /// longest string .NET makes (1,073,741,791 characters).
    /// </summary>
    public const int MaxPayloadLength = 536_870_879;

    /// <summary>
    /// The longest payload the <see cref="Span{T}"/>-writing <c>Encrypt</c> takes: its hex
    /// text and a zero byte fit the largest array .NET makes.
    /// </summary>
    public const int MaxSpanPayloadLength = 1_073_741_791;

    /// <summary>
    /// The longest device record in bytes, as <see cref="MaxTextLength"/>: the record and its zero
    /// byte fit the largest array, and so does each of the library's four text outputs, as long
    /// as the record and its zero byte. (The library takes up to 2,148,532,192.)
    /// </summary>
    public const int MaxRecordLength = NativeText.MaxBytes;

    /// <summary>
    /// The longest text argument in UTF-8 bytes, a hex text to decrypt among them: it and a
    /// zero byte fit the largest array (2,147,483,591 bytes).
    /// </summary>
    public const int MaxTextLength = NativeText.MaxBytes;

    private const int StackOutput = 512;

    // A typical record is about 200 characters; its copy and its four outputs
    // fit the stack up to about 340.
    private const int RecordStack = 1024;
    private const int OutputStack = 4 * RecordStack / 3;

    // The longest string .NET makes (a record sealed as a string is one).
    private const int MaxStringLength = 0x3FFFFFDF;
    private const string FingerprintLabel = "vorelin deployment fingerprint";

    // The refusals, in the tool's words.
    private const string DecryptionRefused = "decryption failed: wrong password or damaged ciphertext";
    private const string RecordRefused =
        "the record did not open: it has no non-empty nonce or its data does not decrypt under it";

    /// <summary>The communication key of <paramref name="text"/>: the Base64 form of its MD5 digest.</summary>
    /// <param name="text">The text; its UTF-8 bytes are keyed.</param>
    /// <returns>24 characters ending in <c>==</c>.</returns>
    /// <exception cref="ArgumentNullException"><paramref name="text"/> is null.</exception>
    /// <exception cref="ArgumentException"><paramref name="text"/> holds a zero character or is not valid UTF-16.</exception>
    /// <exception cref="VorelinLoadException">The library cannot be loaded.</exception>
    /// <remarks>Wraps <c>Vorelin_MakeCommKey</c>.</remarks>
    public static string CommKey(string text)
    {
        Library.EnsureLoaded();
        using NativeText native = NativeText.From(text, nameof(text), stackalloc byte[NativeText.StackSize]);
        return CommKeyOf(native.WithZero);
    }

    /// <summary>The communication key of the bytes of <paramref name="text"/>.</summary>
    /// <param name="text">The text's bytes.</param>
    /// <returns>24 characters ending in <c>==</c>.</returns>
    /// <exception cref="ArgumentException"><paramref name="text"/> holds a zero byte.</exception>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="text"/> is longer than <see cref="MaxTextLength"/>.</exception>
    /// <exception cref="VorelinLoadException">The library cannot be loaded.</exception>
    /// <remarks>Wraps <c>Vorelin_MakeCommKey</c>.</remarks>
    public static string CommKey(ReadOnlySpan<byte> text)
    {
        Library.EnsureLoaded();
        using NativeText native = NativeText.From(text, nameof(text), stackalloc byte[NativeText.StackSize]);
        return CommKeyOf(native.WithZero);
    }

    private static unsafe string CommKeyOf(Span<byte> text)
    {
        byte* key = stackalloc byte[CommKeyLength + 1];
        try
        {
            fixed (byte* textPointer = text)
            {
                Check(Native.MakeCommKey(textPointer, key), CommKeyLength, "Vorelin_MakeCommKey");
            }
            return Encoding.ASCII.GetString(key, CommKeyLength);
        }
        finally
        {
            Buffers.Wipe(new Span<byte>(key, CommKeyLength + 1));
        }
    }

    /// <summary>
    /// The request signature of three texts: HMAC-SHA256, under the library's signing key, of
    /// <paramref name="part1"/>, <paramref name="part3"/> and <paramref name="part2"/> joined in that
    /// order with nothing between them.
    /// </summary>
    /// <param name="part1">The first text of the message.</param>
    /// <param name="part2">The last text of the message.</param>
    /// <param name="part3">The middle text of the message.</param>
    /// <returns>64 lowercase hex digits.</returns>
    /// <exception cref="ArgumentNullException">A part is null.</exception>
    /// <exception cref="ArgumentException">A part holds a zero character or is not valid UTF-16.</exception>
    /// <exception cref="VorelinLoadException">The library cannot be loaded.</exception>
    /// <remarks>Wraps <c>Vorelin_MakeSignature</c>.</remarks>
    public static string Signature(string part1, string part2, string part3)
    {
        Library.EnsureLoaded();
        using NativeText p1 = NativeText.From(part1, nameof(part1), stackalloc byte[NativeText.StackSize]);
        using NativeText p2 = NativeText.From(part2, nameof(part2), stackalloc byte[NativeText.StackSize]);
        using NativeText p3 = NativeText.From(part3, nameof(part3), stackalloc byte[NativeText.StackSize]);
        Span<byte> signature = stackalloc byte[SignatureLength + 1];
        SignatureOf(p1.WithZero, p2.WithZero, p3.WithZero, signature);
        return Ascii(signature.Slice(0, SignatureLength));
    }

    /// <summary>The request signature of three byte texts, joined as part1, part3, part2.</summary>
    /// <param name="part1">The first text of the message.</param>
    /// <param name="part2">The last text of the message.</param>
    /// <param name="part3">The middle text of the message.</param>
    /// <returns>64 lowercase hex digits.</returns>
    /// <exception cref="ArgumentException">A part holds a zero byte.</exception>
    /// <exception cref="ArgumentOutOfRangeException">A part is longer than <see cref="MaxTextLength"/>.</exception>
    /// <exception cref="VorelinLoadException">The library cannot be loaded.</exception>
    /// <remarks>Wraps <c>Vorelin_MakeSignature</c>.</remarks>
    public static string Signature(ReadOnlySpan<byte> part1, ReadOnlySpan<byte> part2, ReadOnlySpan<byte> part3)
    {
        Library.EnsureLoaded();
        using NativeText p1 = NativeText.From(part1, nameof(part1), stackalloc byte[NativeText.StackSize]);
        using NativeText p2 = NativeText.From(part2, nameof(part2), stackalloc byte[NativeText.StackSize]);
        using NativeText p3 = NativeText.From(part3, nameof(part3), stackalloc byte[NativeText.StackSize]);
        Span<byte> signature = stackalloc byte[SignatureLength + 1];
        SignatureOf(p1.WithZero, p2.WithZero, p3.WithZero, signature);
        return Ascii(signature.Slice(0, SignatureLength));
    }

    /// <summary>
    /// Whether <paramref name="signature"/> is the signature of the three texts, compared in
    /// constant time. Hex digits are compared without regard to case, and one final line end
    /// (<c>\n</c> or <c>\r\n</c>) is left out; any other signature (another length, white
    /// space, a character that is not a hex digit or not Unicode) does not match.
    /// </summary>
    /// <param name="part1">The first text of the message.</param>
    /// <param name="part2">The last text of the message.</param>
    /// <param name="part3">The middle text of the message.</param>
    /// <param name="signature">The signature received.</param>
    /// <returns>True when it matches.</returns>
    /// <exception cref="ArgumentNullException">An argument is null.</exception>
    /// <exception cref="ArgumentException">A part holds a zero character or is not valid UTF-16.</exception>
    /// <exception cref="VorelinLoadException">The library cannot be loaded.</exception>
    public static bool VerifySignature(string part1, string part2, string part3, string signature)
    {
        if (signature is null)
        {
            throw new ArgumentNullException(nameof(signature));
        }
        Library.EnsureLoaded();
        using NativeText p1 = NativeText.From(part1, nameof(part1), stackalloc byte[NativeText.StackSize]);
        using NativeText p2 = NativeText.From(part2, nameof(part2), stackalloc byte[NativeText.StackSize]);
        using NativeText p3 = NativeText.From(part3, nameof(part3), stackalloc byte[NativeText.StackSize]);
        ReadOnlySpan<char> text = signature.AsSpan(0, LineEnd.Without(signature.AsSpan(), '\r', '\n'));
        if (text.Length != SignatureLength)
        {
            return false;
        }
        // A character outside ASCII (a lone surrogate too) is no hex digit: it
        // becomes a byte that matches none.
        Span<byte> given = stackalloc byte[SignatureLength];
        for (int i = 0; i < SignatureLength; i++)
        {
            given[i] = text[i] < 0x80 ? (byte)text[i] : (byte)0;
        }
        return Matches(p1.WithZero, p2.WithZero, p3.WithZero, given);
    }

    /// <summary>Whether <paramref name="signature"/> is the signature of the three byte texts, in constant time; one final line end is left out.</summary>
    /// <param name="part1">The first text of the message.</param>
    /// <param name="part2">The last text of the message.</param>
    /// <param name="part3">The middle text of the message.</param>
    /// <param name="signature">The signature received, as ASCII hex digits in either case.</param>
    /// <returns>True when it matches.</returns>
    /// <exception cref="ArgumentException">A part holds a zero byte.</exception>
    /// <exception cref="ArgumentOutOfRangeException">A part is longer than <see cref="MaxTextLength"/>.</exception>
    /// <exception cref="VorelinLoadException">The library cannot be loaded.</exception>
    public static bool VerifySignature(ReadOnlySpan<byte> part1, ReadOnlySpan<byte> part2, ReadOnlySpan<byte> part3,
                                       ReadOnlySpan<byte> signature)
    {
        Library.EnsureLoaded();
        using NativeText p1 = NativeText.From(part1, nameof(part1), stackalloc byte[NativeText.StackSize]);
        using NativeText p2 = NativeText.From(part2, nameof(part2), stackalloc byte[NativeText.StackSize]);
        using NativeText p3 = NativeText.From(part3, nameof(part3), stackalloc byte[NativeText.StackSize]);
        return Matches(p1.WithZero, p2.WithZero, p3.WithZero,
                       signature.Slice(0, LineEnd.Without(signature, (byte)'\r', (byte)'\n')));
    }

    // The signature of the three zero-terminated parts against the one given, in constant time.
    private static bool Matches(Span<byte> part1, Span<byte> part2, Span<byte> part3, ReadOnlySpan<byte> signature)
    {
        if (signature.Length != SignatureLength)
        {
            return false;
        }
        Span<byte> expected = stackalloc byte[SignatureLength + 1];
        SignatureOf(part1, part2, part3, expected);
        Span<byte> given = stackalloc byte[SignatureLength];
        for (int i = 0; i < SignatureLength; i++)
        {
            given[i] = (byte)LowerHex(signature[i]);
        }
        return FixedTime.AreEqual(expected.Slice(0, SignatureLength), given);
    }

    private static int LowerHex(int c) => c >= 'A' && c <= 'F' ? c | 0x20 : c;

    private static unsafe void SignatureOf(Span<byte> part1, Span<byte> part2, Span<byte> part3, Span<byte> signature)
    {
        fixed (byte* p1 = part1)
        fixed (byte* p2 = part2)
        fixed (byte* p3 = part3)
        fixed (byte* output = signature)
        {
            Check(Native.MakeSignature(p1, p2, p3, output), SignatureLength, "Vorelin_MakeSignature");
        }
    }

    /// <summary>
    /// The length of the hex ciphertext of <paramref name="payloadLength"/> bytes:
    /// 32 × (<paramref name="payloadLength"/> / 16 + 1), as <c>VORELIN_AES_HEX_LENGTH</c> gives it.
    /// </summary>
    /// <param name="payloadLength">The payload's length in bytes.</param>
    /// <returns>The number of hex characters <c>Encrypt</c> gives.</returns>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="payloadLength"/> is negative.</exception>
    public static long AesHexLength(long payloadLength)
    {
        if (payloadLength < 0)
        {
            throw new ArgumentOutOfRangeException(nameof(payloadLength), payloadLength, "a payload length is not negative");
        }
        return 32 * (payloadLength / 16 + 1);
    }

    /// <summary>
    /// <paramref name="payload"/> encrypted under <paramref name="password"/> (AES-256-CBC with
    /// PKCS#7 padding, key and IV derived from the password and the deployment's salts), as
    /// lowercase hex. Equal password and payload always give equal text.
    /// </summary>
    /// <param name="password">The password; its UTF-8 bytes are used. The empty password is accepted.</param>
    /// <param name="payload">The bytes to encrypt, at most <see cref="MaxPayloadLength"/>.</param>
    /// <returns><see cref="AesHexLength"/>(payload length) hex digits.</returns>
    /// <exception cref="ArgumentNullException"><paramref name="password"/> is null.</exception>
    /// <exception cref="ArgumentException"><paramref name="password"/> holds a zero character or is not valid UTF-16.</exception>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="payload"/> is longer than <see cref="MaxPayloadLength"/>.</exception>
    /// <exception cref="VorelinException">The library refused (memory ran out).</exception>
    /// <remarks>Wraps <c>Vorelin_AESEncrypt</c>.</remarks>
    public static string Encrypt(string password, ReadOnlySpan<byte> payload)
    {
        CheckPayload(payload, MaxPayloadLength);
        Library.EnsureLoaded();
        using NativeText native = NativeText.From(password, nameof(password), stackalloc byte[NativeText.StackSize]);
        return EncryptToString(native.WithZero, payload);
    }

    /// <summary><paramref name="payload"/> encrypted under the password bytes <paramref name="password"/>, as lowercase hex.</summary>
    /// <param name="password">The password's bytes. The empty password is accepted.</param>
    /// <param name="payload">The bytes to encrypt, at most <see cref="MaxPayloadLength"/>.</param>
    /// <returns><see cref="AesHexLength"/>(payload length) hex digits.</returns>
    /// <exception cref="ArgumentException"><paramref name="password"/> holds a zero byte.</exception>
    /// <exception cref="ArgumentOutOfRangeException">An argument is over its limit.</exception>
    /// <exception cref="VorelinException">The library refused (memory ran out).</exception>
    /// <remarks>Wraps <c>Vorelin_AESEncrypt</c>.</remarks>
    public static string Encrypt(ReadOnlySpan<byte> password, ReadOnlySpan<byte> payload)
    {
        CheckPayload(payload, MaxPayloadLength);
        Library.EnsureLoaded();
        using NativeText native = NativeText.From(password, nameof(password), stackalloc byte[NativeText.StackSize]);
        return EncryptToString(native.WithZero, payload);
    }

    /// <summary>
    /// Writes <paramref name="payload"/> encrypted under <paramref name="password"/> as lowercase
    /// ASCII hex to <paramref name="destination"/>, allocating nothing.
    /// </summary>
    /// <param name="password">The password; its UTF-8 bytes are used. The empty password is accepted.</param>
    /// <param name="payload">The bytes to encrypt, at most <see cref="MaxSpanPayloadLength"/>.</param>
    /// <param name="destination">
    /// At least <see cref="AesHexLength"/>(payload length) bytes. When it is longer, a zero byte is
    /// also written after the text; when it is exactly that long the text goes through working
    /// memory (the stack, or a pooled array for large payloads) first.
    /// </param>
    /// <returns>The number of hex digits written.</returns>
    /// <exception cref="ArgumentNullException"><paramref name="password"/> is null.</exception>
    /// <exception cref="ArgumentException"><paramref name="password"/> holds a zero character, or <paramref name="destination"/> is too short.</exception>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="payload"/> is longer than <see cref="MaxSpanPayloadLength"/>.</exception>
    /// <exception cref="VorelinException">The library refused (memory ran out).</exception>
    /// <remarks>Wraps <c>Vorelin_AESEncrypt</c>.</remarks>
    public static int Encrypt(string password, ReadOnlySpan<byte> payload, Span<byte> destination)
    {
        CheckPayload(payload, MaxSpanPayloadLength);
        CheckDestination(payload, destination);
        Library.EnsureLoaded();
        using NativeText native = NativeText.From(password, nameof(password), stackalloc byte[NativeText.StackSize]);
        return EncryptTo(native.WithZero, payload, destination);
    }

    /// <summary>Writes <paramref name="payload"/> encrypted under the password bytes as lowercase ASCII hex to <paramref name="destination"/>.</summary>
    /// <param name="password">The password's bytes. The empty password is accepted.</param>
    /// <param name="payload">The bytes to encrypt, at most <see cref="MaxSpanPayloadLength"/>.</param>
    /// <param name="destination">At least <see cref="AesHexLength"/>(payload length) bytes, as for the string-password form.</param>
    /// <returns>The number of hex digits written.</returns>
    /// <exception cref="ArgumentException"><paramref name="password"/> holds a zero byte, or <paramref name="destination"/> is too short.</exception>
    /// <exception cref="ArgumentOutOfRangeException">An argument is over its limit.</exception>
    /// <exception cref="VorelinException">The library refused (memory ran out).</exception>
    /// <remarks>Wraps <c>Vorelin_AESEncrypt</c>.</remarks>
    public static int Encrypt(ReadOnlySpan<byte> password, ReadOnlySpan<byte> payload, Span<byte> destination)
    {
        CheckPayload(payload, MaxSpanPayloadLength);
        CheckDestination(payload, destination);
        Library.EnsureLoaded();
        using NativeText native = NativeText.From(password, nameof(password), stackalloc byte[NativeText.StackSize]);
        return EncryptTo(native.WithZero, payload, destination);
    }

    private static void CheckPayload(ReadOnlySpan<byte> payload, int limit)
    {
        if (payload.Length > limit)
        {
            throw new ArgumentOutOfRangeException(nameof(payload), payload.Length, $"a payload of this form is at most {limit} bytes");
        }
    }

    private static void CheckDestination(ReadOnlySpan<byte> payload, Span<byte> destination)
    {
        long length = AesHexLength(payload.Length);
        if (destination.Length < length)
        {
            throw new ArgumentException($"destination holds {destination.Length} bytes; the hex text of {payload.Length} bytes is {length}",
                                        nameof(destination));
        }
    }

    private static string EncryptToString(Span<byte> password, ReadOnlySpan<byte> payload)
    {
        int length = (int)AesHexLength(payload.Length);
        Span<byte> hex = Buffers.Rent(length + 1, stackalloc byte[StackOutput], out byte[]? rented);
        try
        {
            EncryptNative(password, payload, hex, length);
            return Ascii(hex.Slice(0, length));
        }
        finally
        {
            Buffers.Return(hex, rented);
        }
    }

    private static int EncryptTo(Span<byte> password, ReadOnlySpan<byte> payload, Span<byte> destination)
    {
        int length = (int)AesHexLength(payload.Length);
        if (destination.Length > length)
        {
            EncryptNative(password, payload, destination, length);
            return length;
        }
        // The library writes a zero byte after the text, for which the
        // destination has no room.
        Span<byte> hex = Buffers.Rent(length + 1, stackalloc byte[StackOutput], out byte[]? rented);
        try
        {
            EncryptNative(password, payload, hex, length);
            hex.Slice(0, length).CopyTo(destination);
            return length;
        }
        finally
        {
            Buffers.Return(hex, rented);
        }
    }

    // hex holds length + 1 bytes: the text and the zero byte the library adds.
    private static unsafe void EncryptNative(Span<byte> password, ReadOnlySpan<byte> payload, Span<byte> hex, int length)
    {
        fixed (byte* passwordPointer = password)
        fixed (byte* plain = payload)
        fixed (byte* output = hex)
        {
            Check(Native.AesEncrypt(passwordPointer, plain, payload.Length, output, (uint)length), length, "Vorelin_AESEncrypt");
        }
    }

    /// <summary>The payload of <paramref name="hexText"/> under <paramref name="password"/>, read strictly.</summary>
    /// <param name="password">The password; its UTF-8 bytes are used.</param>
    /// <param name="hexText">The hex ciphertext.</param>
    /// <returns>The payload.</returns>
    /// <exception cref="ArgumentNullException">An argument is null.</exception>
    /// <exception cref="ArgumentException">An argument holds a zero character or is not valid UTF-16.</exception>
    /// <exception cref="HexFormatException">The text is not hex.</exception>
    /// <exception cref="VorelinException">A wrong password or a damaged text.</exception>
    /// <remarks>The same as <see cref="Decrypt(string, string, HexDecoding)"/> with <see cref="HexDecoding.Strict"/>.</remarks>
    public static byte[] Decrypt(string password, string hexText) => Decrypt(password, hexText, HexDecoding.Strict);

    /// <summary>The payload of the hex bytes <paramref name="hexText"/> under the password bytes, read strictly.</summary>
    /// <param name="password">The password's bytes.</param>
    /// <param name="hexText">The hex ciphertext's bytes.</param>
    /// <returns>The payload.</returns>
    /// <exception cref="ArgumentException">An argument holds a zero byte.</exception>
    /// <exception cref="ArgumentOutOfRangeException">An argument is longer than <see cref="MaxTextLength"/>.</exception>
    /// <exception cref="HexFormatException">The text is not hex.</exception>
    /// <exception cref="VorelinException">A wrong password or a damaged text.</exception>
    /// <remarks>The same as <see cref="Decrypt(ReadOnlySpan{byte}, ReadOnlySpan{byte}, HexDecoding)"/> with <see cref="HexDecoding.Strict"/>.</remarks>
    public static byte[] Decrypt(ReadOnlySpan<byte> password, ReadOnlySpan<byte> hexText) =>
        Decrypt(password, hexText, HexDecoding.Strict);

    /// <summary>
    /// The payload of <paramref name="hexText"/> (as made by <c>Encrypt</c> or <c>vorelin encrypt</c>)
    /// under <paramref name="password"/>. One final line end (<c>\n</c> or <c>\r\n</c>) is left out.
    /// </summary>
    /// <param name="password">The password; its UTF-8 bytes are used. The empty password is accepted.</param>
    /// <param name="hexText">The hex ciphertext.</param>
    /// <param name="decoding">
    /// <see cref="HexDecoding.Strict"/> (the default): hex digits in either case, white space
    /// ignored, anything else a <see cref="HexFormatException"/>. <see cref="HexDecoding.Lenient"/>:
    /// the text as the library's own decoding reads it.
    /// </param>
    /// <returns>The payload.</returns>
    /// <exception cref="ArgumentNullException">An argument is null.</exception>
    /// <exception cref="ArgumentException">An argument holds a zero character or is not valid UTF-16, or <paramref name="decoding"/> is unknown.</exception>
    /// <exception cref="HexFormatException">Strict decoding: the text is not hex.</exception>
    /// <exception cref="VorelinException">
    /// A wrong password or a damaged text: the text does not decode to whole blocks or fails the
    /// padding check. About 1 wrong password in 128 passes the check and gives meaningless bytes.
    /// </exception>
    /// <remarks>Wraps <c>Vorelin_AESDecrypt</c>.</remarks>
    public static byte[] Decrypt(string password, string hexText, HexDecoding decoding)
    {
        CheckHexText(hexText, decoding);
        Library.EnsureLoaded();
        using NativeText key = NativeText.From(password, nameof(password), stackalloc byte[NativeText.StackSize]);
        using NativeText hex = HexInput(hexText.AsSpan(), decoding, stackalloc byte[StackOutput]);
        return hex.WithZero.Slice(0, DecryptNative(key.WithZero, hex.WithZero)).ToArray();
    }

    /// <summary>The payload of the ASCII hex bytes <paramref name="hexText"/> under the password bytes <paramref name="password"/>.</summary>
    /// <param name="password">The password's bytes. The empty password is accepted.</param>
    /// <param name="hexText">The hex ciphertext's bytes.</param>
    /// <param name="decoding">Strict (the default) or lenient, as for the string form.</param>
    /// <returns>The payload.</returns>
    /// <exception cref="ArgumentException">An argument holds a zero byte, or <paramref name="decoding"/> is unknown.</exception>
    /// <exception cref="ArgumentOutOfRangeException">An argument is longer than <see cref="MaxTextLength"/>.</exception>
    /// <exception cref="HexFormatException">Strict decoding: the text is not hex.</exception>
    /// <exception cref="VorelinException">A wrong password or a damaged text.</exception>
    /// <remarks>Wraps <c>Vorelin_AESDecrypt</c>.</remarks>
    public static byte[] Decrypt(ReadOnlySpan<byte> password, ReadOnlySpan<byte> hexText, HexDecoding decoding)
    {
        CheckDecoding(decoding);
        Library.EnsureLoaded();
        using NativeText key = NativeText.From(password, nameof(password), stackalloc byte[NativeText.StackSize]);
        using NativeText hex = HexInput(hexText, decoding, stackalloc byte[StackOutput]);
        return hex.WithZero.Slice(0, DecryptNative(key.WithZero, hex.WithZero)).ToArray();
    }

    /// <summary>
    /// Decrypts <paramref name="hexText"/> under <paramref name="password"/>, read strictly, into
    /// <paramref name="destination"/>, allocating nothing.
    /// </summary>
    /// <param name="password">The password; its UTF-8 bytes are used. The empty password is accepted.</param>
    /// <param name="hexText">The hex ciphertext.</param>
    /// <param name="destination">Where the payload goes: at most half as many bytes as the text has hex digits.</param>
    /// <param name="bytesWritten">The payload's length; 0 when <paramref name="destination"/> is too short.</param>
    /// <returns>True when the payload was written; false, with nothing written, when <paramref name="destination"/> is too short.</returns>
    /// <exception cref="ArgumentNullException">An argument is null.</exception>
    /// <exception cref="ArgumentException">An argument holds a zero character or is not valid UTF-16.</exception>
    /// <exception cref="HexFormatException">The text is not hex.</exception>
    /// <exception cref="VorelinException">A wrong password or a damaged text.</exception>
    /// <remarks>The same as <see cref="TryDecrypt(string, string, Span{byte}, out int, HexDecoding)"/> with <see cref="HexDecoding.Strict"/>.</remarks>
    public static bool TryDecrypt(string password, string hexText, Span<byte> destination, out int bytesWritten) =>
        TryDecrypt(password, hexText, destination, out bytesWritten, HexDecoding.Strict);

    /// <summary>Decrypts the hex bytes <paramref name="hexText"/> under the password bytes, read strictly, into <paramref name="destination"/>.</summary>
    /// <param name="password">The password's bytes. The empty password is accepted.</param>
    /// <param name="hexText">The hex ciphertext's bytes.</param>
    /// <param name="destination">Where the payload goes.</param>
    /// <param name="bytesWritten">The payload's length; 0 when <paramref name="destination"/> is too short.</param>
    /// <returns>True when the payload was written; false, with nothing written, when <paramref name="destination"/> is too short.</returns>
    /// <exception cref="ArgumentException">An argument holds a zero byte.</exception>
    /// <exception cref="ArgumentOutOfRangeException">An argument is longer than <see cref="MaxTextLength"/>.</exception>
    /// <exception cref="HexFormatException">The text is not hex.</exception>
    /// <exception cref="VorelinException">A wrong password or a damaged text.</exception>
    public static bool TryDecrypt(ReadOnlySpan<byte> password, ReadOnlySpan<byte> hexText, Span<byte> destination,
                                  out int bytesWritten) =>
        TryDecrypt(password, hexText, destination, out bytesWritten, HexDecoding.Strict);

    /// <summary>
    /// Decrypts <paramref name="hexText"/> under <paramref name="password"/> into
    /// <paramref name="destination"/>, as <see cref="Decrypt(string, string, HexDecoding)"/>
    /// does, allocating nothing: the hex text is decoded on the stack (a pooled array for
    /// texts over 511 bytes) and the payload copied out.
    /// </summary>
    /// <param name="password">The password; its UTF-8 bytes are used. The empty password is accepted.</param>
    /// <param name="hexText">The hex ciphertext.</param>
    /// <param name="destination">Where the payload goes.</param>
    /// <param name="bytesWritten">The payload's length; 0 when <paramref name="destination"/> is too short.</param>
    /// <param name="decoding">Strict or lenient, as for <c>Decrypt</c>.</param>
    /// <returns>True when the payload was written; false, with nothing written, when <paramref name="destination"/> is too short.</returns>
    /// <exception cref="ArgumentNullException">An argument is null.</exception>
    /// <exception cref="ArgumentException">An argument holds a zero character or is not valid UTF-16, or <paramref name="decoding"/> is unknown.</exception>
    /// <exception cref="HexFormatException">Strict decoding: the text is not hex.</exception>
    /// <exception cref="VorelinException">A wrong password or a damaged text.</exception>
    /// <remarks>Wraps <c>Vorelin_AESDecrypt</c>.</remarks>
    public static bool TryDecrypt(string password, string hexText, Span<byte> destination, out int bytesWritten,
                                  HexDecoding decoding)
    {
        CheckHexText(hexText, decoding);
        Library.EnsureLoaded();
        using NativeText key = NativeText.From(password, nameof(password), stackalloc byte[NativeText.StackSize]);
        using NativeText hex = HexInput(hexText.AsSpan(), decoding, stackalloc byte[StackOutput]);
        return CopyOut(hex.WithZero.Slice(0, DecryptNative(key.WithZero, hex.WithZero)), destination, out bytesWritten);
    }

    /// <summary>Decrypts the hex bytes <paramref name="hexText"/> under the password bytes into <paramref name="destination"/>, allocating nothing.</summary>
    /// <param name="password">The password's bytes. The empty password is accepted.</param>
    /// <param name="hexText">The hex ciphertext's bytes.</param>
    /// <param name="destination">Where the payload goes.</param>
    /// <param name="bytesWritten">The payload's length; 0 when <paramref name="destination"/> is too short.</param>
    /// <param name="decoding">Strict or lenient, as for <c>Decrypt</c>.</param>
    /// <returns>True when the payload was written; false, with nothing written, when <paramref name="destination"/> is too short.</returns>
    /// <exception cref="ArgumentException">An argument holds a zero byte, or <paramref name="decoding"/> is unknown.</exception>
    /// <exception cref="ArgumentOutOfRangeException">An argument is longer than <see cref="MaxTextLength"/>.</exception>
    /// <exception cref="HexFormatException">Strict decoding: the text is not hex.</exception>
    /// <exception cref="VorelinException">A wrong password or a damaged text.</exception>
    /// <remarks>Wraps <c>Vorelin_AESDecrypt</c>.</remarks>
    public static bool TryDecrypt(ReadOnlySpan<byte> password, ReadOnlySpan<byte> hexText, Span<byte> destination,
                                  out int bytesWritten, HexDecoding decoding)
    {
        CheckDecoding(decoding);
        Library.EnsureLoaded();
        using NativeText key = NativeText.From(password, nameof(password), stackalloc byte[NativeText.StackSize]);
        using NativeText hex = HexInput(hexText, decoding, stackalloc byte[StackOutput]);
        return CopyOut(hex.WithZero.Slice(0, DecryptNative(key.WithZero, hex.WithZero)), destination, out bytesWritten);
    }

    private static void CheckHexText(string hexText, HexDecoding decoding)
    {
        if (hexText is null)
        {
            throw new ArgumentNullException(nameof(hexText));
        }
        CheckDecoding(decoding);
    }

    private static void CheckDecoding(HexDecoding decoding)
    {
        if (decoding != HexDecoding.Strict && decoding != HexDecoding.Lenient)
        {
            throw new ArgumentException($"unknown decoding {(int)decoding}", nameof(decoding));
        }
    }

    // The zero-terminated text the library decrypts in place, less one final
    // line end: the digits alone when strict, the text itself when lenient.
    private static NativeText HexInput(ReadOnlySpan<char> hexText, HexDecoding decoding, Span<byte> scratch)
    {
        ReadOnlySpan<char> text = hexText.Slice(0, LineEnd.Without(hexText, '\r', '\n'));
        if (decoding == HexDecoding.Lenient)
        {
            return NativeText.From(text, nameof(hexText), scratch);
        }
        NativeText digits = NativeText.Working(text.Length, scratch);
        try
        {
            digits.Shorten(StrictHex.Digits(text, digits.WithZero, nameof(hexText)));
            return digits;
        }
        catch
        {
            digits.Dispose();
            throw;
        }
    }

    private static NativeText HexInput(ReadOnlySpan<byte> hexText, HexDecoding decoding, Span<byte> scratch)
    {
        ReadOnlySpan<byte> text = hexText.Slice(0, LineEnd.Without(hexText, (byte)'\r', (byte)'\n'));
        if (decoding == HexDecoding.Lenient)
        {
            return NativeText.From(text, nameof(hexText), scratch);
        }
        // Its length and zero bytes first, as for every text.
        NativeText.CheckBytes(text, nameof(hexText));
        NativeText digits = NativeText.Working(text.Length, scratch);
        try
        {
            digits.Shorten(StrictHex.Digits(text, digits.WithZero, nameof(hexText)));
            return digits;
        }
        catch
        {
            digits.Dispose();
            throw;
        }
    }

    // text: the zero-terminated hex text, which the library overwrites with
    // the payload; returns the payload's length.
    private static unsafe int DecryptNative(Span<byte> password, Span<byte> text)
    {
        int length;
        fixed (byte* passwordPointer = password)
        fixed (byte* hex = text)
        {
            length = Native.AesDecrypt(passwordPointer, 0, 0, hex, 0);
        }
        if (length < 0)
        {
            throw new VorelinException(DecryptionRefused);
        }
        return length;
    }

    // The Try shape: all of source or nothing.
    private static bool CopyOut(ReadOnlySpan<byte> source, Span<byte> destination, out int bytesWritten)
    {
        if (source.Length > destination.Length)
        {
            bytesWritten = 0;
            return false;
        }
        source.CopyTo(destination);
        bytesWritten = source.Length;
        return true;
    }

    /// <summary>
    /// Opens a device information record: comma-separated <c>name=value</c> fields whose
    /// <c>data</c> is the hex ciphertext of an inner record under the password in <c>nonce</c>.
    /// One final line end is left out.
    /// </summary>
    /// <param name="record">The record; its UTF-8 bytes are read.</param>
    /// <returns>The payload, the nonce and the fields the inner record has.</returns>
    /// <exception cref="ArgumentNullException"><paramref name="record"/> is null.</exception>
    /// <exception cref="ArgumentException"><paramref name="record"/> holds a zero character or is not valid UTF-16.</exception>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="record"/> is longer than <see cref="MaxRecordLength"/> in UTF-8.</exception>
    /// <exception cref="VorelinException">The record has no non-empty nonce, or its data does not decrypt under it.</exception>
    /// <remarks>Wraps <c>Vorelin_DecryptDeviceInfo</c>, in one call.</remarks>
    public static unsafe DeviceInfo OpenDeviceInfo(string record)
    {
        Library.EnsureLoaded();
        ReadOnlySpan<char> text = RecordChars(record);
        byte* block = stackalloc byte[SmallRecord.BlockSize];
        if (!SmallRecord.TryPlace(text, block, out SmallRecord small))
        {
            return OpenLarge(text);
        }
        try
        {
            small.Open(RecordRefused);
            return small.ToInfo();
        }
        finally
        {
            small.Dispose();
        }
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static DeviceInfo OpenLarge(ReadOnlySpan<char> record)
    {
        using NativeText native = NativeText.From(record, nameof(record), stackalloc byte[RecordStack]);
        return Open(native.WithZero);
    }

    /// <summary>Opens a device information record given as bytes. One final line end is left out.</summary>
    /// <param name="record">The record's bytes.</param>
    /// <returns>The payload, the nonce and the fields the inner record has.</returns>
    /// <exception cref="ArgumentException"><paramref name="record"/> holds a zero byte.</exception>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="record"/> is longer than <see cref="MaxRecordLength"/>.</exception>
    /// <exception cref="VorelinException">The record has no non-empty nonce, or its data does not decrypt under it.</exception>
    /// <remarks>Wraps <c>Vorelin_DecryptDeviceInfo</c>.</remarks>
    public static unsafe DeviceInfo OpenDeviceInfo(ReadOnlySpan<byte> record)
    {
        Library.EnsureLoaded();
        ReadOnlySpan<byte> text = RecordBytes(record);
        byte* block = stackalloc byte[SmallRecord.BlockSize];
        if (!SmallRecord.TryPlace(text, block, out SmallRecord small))
        {
            return OpenLarge(text);
        }
        try
        {
            small.Open(RecordRefused);
            return small.ToInfo();
        }
        finally
        {
            small.Dispose();
        }
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static DeviceInfo OpenLarge(ReadOnlySpan<byte> record)
    {
        using NativeText native = NativeText.From(record, nameof(record), stackalloc byte[RecordStack]);
        return Open(native.WithZero);
    }

    /// <summary>
    /// Opens a device information record into <paramref name="destination"/>, allocating
    /// nothing: the payload, the nonce, the MAC and the IP are written one after the other
    /// from its start, and <paramref name="info"/> is a view of them and the integers. One
    /// final line end is left out.
    /// </summary>
    /// <param name="record">The record; its UTF-8 bytes are read.</param>
    /// <param name="destination">
    /// Where the texts go. They total less than four times the record's length (the library's
    /// bound), in practice less than its length.
    /// </param>
    /// <param name="bytesWritten">The texts' total length; 0 when <paramref name="destination"/> is too short.</param>
    /// <param name="info">The record's fields, viewing <paramref name="destination"/>; empty when false is returned.</param>
    /// <returns>True when the texts were written; false, with nothing written, when <paramref name="destination"/> is too short.</returns>
    /// <exception cref="ArgumentNullException"><paramref name="record"/> is null.</exception>
    /// <exception cref="ArgumentException"><paramref name="record"/> holds a zero character or is not valid UTF-16.</exception>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="record"/> is longer than <see cref="MaxRecordLength"/> in UTF-8.</exception>
    /// <exception cref="VorelinException">The record has no non-empty nonce, or its data does not decrypt under it.</exception>
    /// <remarks>Wraps <c>Vorelin_DecryptDeviceInfo</c>; working memory on the stack for records up to about 340 bytes, else pooled.</remarks>
    public static unsafe bool TryOpenDeviceInfo(string record, Span<byte> destination, out int bytesWritten,
                                                out DeviceInfoView info)
    {
        Library.EnsureLoaded();
        ReadOnlySpan<char> text = RecordChars(record);
        byte* block = stackalloc byte[SmallRecord.BlockSize];
        if (!SmallRecord.TryPlace(text, block, out SmallRecord small))
        {
            return OpenLargeInto(text, destination, out bytesWritten, out info);
        }
        try
        {
            small.Open(RecordRefused);
            return small.Into(destination, out bytesWritten, out info);
        }
        finally
        {
            small.Dispose();
        }
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static bool OpenLargeInto(ReadOnlySpan<char> record, Span<byte> destination, out int bytesWritten,
                                      out DeviceInfoView info)
    {
        using NativeText native = NativeText.From(record, nameof(record), stackalloc byte[RecordStack]);
        return OpenInto(native.WithZero, destination, out bytesWritten, out info);
    }

    /// <summary>Opens a device information record given as bytes into <paramref name="destination"/>, allocating nothing.</summary>
    /// <param name="record">The record's bytes.</param>
    /// <param name="destination">Where the texts go, as for the string form.</param>
    /// <param name="bytesWritten">The texts' total length; 0 when <paramref name="destination"/> is too short.</param>
    /// <param name="info">The record's fields, viewing <paramref name="destination"/>; empty when false is returned.</param>
    /// <returns>True when the texts were written; false, with nothing written, when <paramref name="destination"/> is too short.</returns>
    /// <exception cref="ArgumentException"><paramref name="record"/> holds a zero byte.</exception>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="record"/> is longer than <see cref="MaxRecordLength"/>.</exception>
    /// <exception cref="VorelinException">The record has no non-empty nonce, or its data does not decrypt under it.</exception>
    /// <remarks>Wraps <c>Vorelin_DecryptDeviceInfo</c>.</remarks>
    public static unsafe bool TryOpenDeviceInfo(ReadOnlySpan<byte> record, Span<byte> destination, out int bytesWritten,
                                                out DeviceInfoView info)
    {
        Library.EnsureLoaded();
        ReadOnlySpan<byte> text = RecordBytes(record);
        byte* block = stackalloc byte[SmallRecord.BlockSize];
        if (!SmallRecord.TryPlace(text, block, out SmallRecord small))
        {
            return OpenLargeInto(text, destination, out bytesWritten, out info);
        }
        try
        {
            small.Open(RecordRefused);
            return small.Into(destination, out bytesWritten, out info);
        }
        finally
        {
            small.Dispose();
        }
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static bool OpenLargeInto(ReadOnlySpan<byte> record, Span<byte> destination, out int bytesWritten,
                                      out DeviceInfoView info)
    {
        using NativeText native = NativeText.From(record, nameof(record), stackalloc byte[RecordStack]);
        return OpenInto(native.WithZero, destination, out bytesWritten, out info);
    }

    // The record less one final line end.
    private static ReadOnlySpan<char> RecordChars(string record)
    {
        if (record is null)
        {
            throw new ArgumentNullException(nameof(record));
        }
        ReadOnlySpan<char> text = record.AsSpan(0, LineEnd.Without(record.AsSpan(), '\r', '\n'));
        CheckRecord(text.Length); // its UTF-8 form is at least as long
        return text;
    }

    private static ReadOnlySpan<byte> RecordBytes(ReadOnlySpan<byte> record)
    {
        ReadOnlySpan<byte> text = record.Slice(0, LineEnd.Without(record, (byte)'\r', (byte)'\n'));
        CheckRecord(text.Length);
        return text;
    }

    private static void CheckRecord(int record)
    {
        if (record > MaxRecordLength)
        {
            throw new ArgumentOutOfRangeException(nameof(record), record, $"a record is at most {MaxRecordLength} bytes");
        }
    }

    private static DeviceInfo Open(Span<byte> record)
    {
        var outputs = new RecordOutputs(record.Length, stackalloc byte[OutputStack]);
        try
        {
            outputs.Open(record, RecordRefused);
            return Info(ref outputs);
        }
        finally
        {
            outputs.Dispose();
        }
    }

    private static DeviceInfo Info(ref RecordOutputs outputs)
    {
        // One array holds the four texts the record gave.
        byte[] texts = new byte[outputs.Written.TextLength];
        int at = 0;
        at += Take(outputs.Payload, texts, at);
        at += Take(outputs.Nonce, texts, at);
        at += Take(outputs.Mac, texts, at);
        Take(outputs.Ip, texts, at);
        return new DeviceInfo(texts, outputs.Written);

        static int Take(ReadOnlySpan<byte> source, byte[] into, int at)
        {
            source.CopyTo(into.AsSpan(at));
            return source.Length;
        }
    }

    private static bool OpenInto(scoped Span<byte> record, Span<byte> destination, out int bytesWritten, out DeviceInfoView info)
    {
        var outputs = new RecordOutputs(record.Length, stackalloc byte[OutputStack]);
        try
        {
            outputs.Open(record, RecordRefused);
            info = default;
            bytesWritten = 0;
            if (outputs.Written.TextLength > destination.Length)
            {
                return false;
            }
            int at = 0;
            ReadOnlySpan<byte> payload = Take(outputs.Payload, destination, ref at);
            ReadOnlySpan<byte> nonce = Take(outputs.Nonce, destination, ref at);
            ReadOnlySpan<byte> mac = Take(outputs.Mac, destination, ref at);
            ReadOnlySpan<byte> ip = Take(outputs.Ip, destination, ref at);
            info = outputs.Written.View(payload, nonce, mac, ip);
            bytesWritten = at;
            return true;
        }
        finally
        {
            outputs.Dispose();
        }

        static ReadOnlySpan<byte> Take(scoped ReadOnlySpan<byte> source, Span<byte> into, scoped ref int at)
        {
            source.CopyTo(into.Slice(at));
            ReadOnlySpan<byte> taken = into.Slice(at, source.Length);
            at += source.Length;
            return taken;
        }
    }

    /// <summary>
    /// The file the native library was loaded from (the name it was loaded by where the
    /// platform does not tell the file).
    /// </summary>
    /// <exception cref="VorelinLoadException">The library cannot be loaded.</exception>
    public static string LibraryPath => Library.Loaded;

    /// <summary>
    /// A device information record, <c>data=&lt;hex&gt;,nonce=&lt;nonce&gt;</c>, whose data is
    /// <paramref name="payload"/> (an inner record such as <c>MAC=00:11:22:33:44:55,ssh=1</c>)
    /// encrypted under <paramref name="nonce"/>: what <c>vorelin seal-record</c> writes for the
    /// same nonce and payload, without its final line end.
    /// </summary>
    /// <param name="nonce">The nonce, the password of the data: not empty, no <c>,</c> or <c>=</c> (it could not be read back).</param>
    /// <param name="payload">The inner record, a text: its UTF-8 bytes are encrypted.</param>
    /// <returns>The record.</returns>
    /// <exception cref="ArgumentNullException">An argument is null.</exception>
    /// <exception cref="ArgumentException">
    /// <paramref name="nonce"/> is empty or holds <c>,</c> or <c>=</c>; an argument holds a zero
    /// character or is not valid UTF-16.
    /// </exception>
    /// <exception cref="ArgumentOutOfRangeException">
    /// <paramref name="payload"/> is over <see cref="MaxPayloadLength"/> bytes in UTF-8, or the
    /// record would be longer than the longest string (named <paramref name="nonce"/>).
    /// </exception>
    /// <exception cref="VorelinLoadException">The library cannot be loaded.</exception>
    /// <remarks>Wraps <c>Vorelin_AESEncrypt</c>.</remarks>
    public static string SealRecord(string nonce, string payload)
    {
        Library.EnsureLoaded();
        using NativeText key = NativeText.From(nonce, nameof(nonce), stackalloc byte[NativeText.StackSize]);
        CheckNonce(key.WithZero.Slice(0, key.Length));
        if (payload is null)
        {
            throw new ArgumentNullException(nameof(payload));
        }
        using NativeText plain = NativeText.From(payload, nameof(payload), stackalloc byte[StackOutput]);
        ReadOnlySpan<byte> bytes = plain.WithZero.Slice(0, plain.Length);
        CheckPayload(bytes, MaxPayloadLength);
        if (RecordPrefix.Length + AesHexLength(bytes.Length) + NonceField.Length + nonce.Length > MaxStringLength)
        {
            throw new ArgumentOutOfRangeException(nameof(nonce), nonce.Length, "the record would be longer than the longest string");
        }
        return RecordPrefix + EncryptToString(key.WithZero, bytes) + NonceField + nonce;
    }

    /// <summary>The device information record of the payload bytes under the nonce bytes, as bytes.</summary>
    /// <param name="nonce">The nonce's bytes: not empty, no <c>,</c> or <c>=</c>; they need not be UTF-8.</param>
    /// <param name="payload">The inner record's bytes.</param>
    /// <returns>The record's bytes: <c>data=&lt;hex&gt;,nonce=&lt;nonce&gt;</c>.</returns>
    /// <exception cref="ArgumentException"><paramref name="nonce"/> is empty or holds <c>,</c> or <c>=</c>; an argument holds a zero byte.</exception>
    /// <exception cref="ArgumentOutOfRangeException">
    /// <paramref name="payload"/> is longer than <see cref="MaxPayloadLength"/>, or the record would
    /// not fit the largest array (named <paramref name="nonce"/>).
    /// </exception>
    /// <exception cref="VorelinLoadException">The library cannot be loaded.</exception>
    /// <remarks>Wraps <c>Vorelin_AESEncrypt</c>.</remarks>
    public static byte[] SealRecord(ReadOnlySpan<byte> nonce, ReadOnlySpan<byte> payload)
    {
        Library.EnsureLoaded();
        using NativeText key = NativeText.From(nonce, nameof(nonce), stackalloc byte[NativeText.StackSize]);
        CheckNonce(nonce);
        CheckPayload(payload, MaxPayloadLength);
        NativeText.CheckBytes(payload, nameof(payload));
        long length = RecordPrefix.Length + AesHexLength(payload.Length) + NonceField.Length + nonce.Length;
        if (length > NativeText.MaxBytes + 1)
        {
            throw new ArgumentOutOfRangeException(nameof(nonce), nonce.Length, "the record would not fit the largest array");
        }
        byte[] record = new byte[length];
        int hex = (int)AesHexLength(payload.Length);
        Encoding.ASCII.GetBytes(RecordPrefix, 0, RecordPrefix.Length, record, 0);
        EncryptTo(key.WithZero, payload, record.AsSpan(RecordPrefix.Length, hex));
        Encoding.ASCII.GetBytes(NonceField, 0, NonceField.Length, record, RecordPrefix.Length + hex);
        nonce.CopyTo(record.AsSpan(RecordPrefix.Length + hex + NonceField.Length));
        return record;
    }

    private const string RecordPrefix = "data=";
    private const string NonceField = ",nonce=";

    // nonce: its UTF-8 bytes.
    private static void CheckNonce(ReadOnlySpan<byte> nonce)
    {
        if (nonce.IsEmpty)
        {
            throw new ArgumentException("nonce is empty: a record needs a nonce to open", nameof(nonce));
        }
        int at = nonce.IndexOfAny((byte)',', (byte)'=');
        if (at >= 0)
        {
            throw new ArgumentException(
                $"nonce holds '{(char)nonce[at]}' at byte offset {at}: a record's fields are split at ',' and '='", nameof(nonce));
        }
    }

    /// <summary>
    /// The version of the loaded library file, as <c>vorelin info</c> gives it: <c>1.0.0</c> of
    /// <c>libvorelin.so.1.0.0</c>; on Windows the file version of the DLL's version resource
    /// (major.minor.build). Null when the file does not say.
    /// </summary>
    /// <exception cref="VorelinLoadException">The library cannot be loaded.</exception>
    public static string? LibraryVersion => VersionOf(Library.Loaded, LibraryResolver.CurrentPlatform);

    internal static string? VersionOf(string file, LibraryResolver.Platform platform)
    {
        if (platform == LibraryResolver.Platform.Windows)
        {
            try
            {
                var info = System.Diagnostics.FileVersionInfo.GetVersionInfo(file);
                return info.FileMajorPart == 0 && info.FileMinorPart == 0 && info.FileBuildPart == 0
                    ? null
                    : $"{info.FileMajorPart}.{info.FileMinorPart}.{info.FileBuildPart}";
            }
            catch (System.IO.FileNotFoundException)
            {
                return null;
            }
        }
        int so = file.LastIndexOf(".so.", StringComparison.Ordinal);
        if (so < 0 || so + 4 == file.Length)
        {
            return null;
        }
        string version = file.Substring(so + 4);
        foreach (char c in version)
        {
            if (c != '.' && (c < '0' || c > '9'))
            {
                return null;
            }
        }
        return version;
    }

    /// <summary>
    /// The deployment constants that still have their development defaults in the loaded
    /// library, as <c>vorelin info</c> names them, in this order: <c>VORELIN_KEY_SALT</c>,
    /// <c>VORELIN_IV_SALT</c>, <c>VORELIN_SIGNING_KEY</c>. Empty for a deployment's library; a
    /// library with any of them is not for use with real devices, since the defaults are public.
    /// </summary>
    /// <remarks>
    /// Each is probed on its own through the exports: the signature of the fingerprint text
    /// depends on the signing key alone; in CBC a block after the first depends on the key,
    /// not the IV; a zero block put first reads back the IV.
    /// </remarks>
    /// <exception cref="VorelinLoadException">The library cannot be loaded.</exception>
    public static IReadOnlyList<string> DevelopmentConstants
    {
        get
        {
            var found = new List<string>(3);
            byte[] label = Encoding.ASCII.GetBytes(FingerprintLabel);
            byte[]? plain = DecryptOrNull(label, Encoding.ASCII.GetBytes(Development.Ciphertext));
            if (plain is not null && plain.Length == label.Length && plain.AsSpan(16).SequenceEqual(label.AsSpan(16)))
            {
                found.Add("VORELIN_KEY_SALT");
            }
            byte[] block = label.AsSpan(0, 16).ToArray();
            plain = DecryptOrNull(label, Encoding.ASCII.GetBytes(new string('0', 32) + Encrypt(label, block)));
            if (plain is not null && plain.Length == 32)
            {
                var iv = new StringBuilder(32);
                for (int i = 0; i < 16; i++)
                {
                    iv.Append((plain[16 + i] ^ block[i]).ToString("x2", System.Globalization.CultureInfo.InvariantCulture));
                }
                if (iv.ToString() == Development.Iv)
                {
                    found.Add("VORELIN_IV_SALT");
                }
            }
            if (Signature(FingerprintLabel, "", "").StartsWith(Development.SignatureHalf, StringComparison.Ordinal))
            {
                found.Add("VORELIN_SIGNING_KEY");
            }
            return found.AsReadOnly();
        }
    }

    // What the probes give under the development defaults, as the tool has
    // them (tools/dev_fingerprint.h; a test compares the two).
    internal static class Development
    {
        internal const string SignatureHalf = "5372c28cf1f3547e";
        internal const string Ciphertext = "91d6d773bdf474b1d41c976803345ec3495faddeadf5b887a04a4676db0218dd";
        internal const string Iv = "38727b220de60377249fdfb6e5130c83";
    }

    private static byte[]? DecryptOrNull(byte[] password, byte[] hexText)
    {
        try
        {
            return Decrypt(password, hexText, HexDecoding.Lenient);
        }
        catch (VorelinException)
        {
            return null;
        }
    }

    /// <summary>
    /// The deployment fingerprint of the loaded library's constants, as <c>vorelin info</c>
    /// prints it: the first 16 hex digits of the signature of
    /// <c>"vorelin deployment fingerprint"</c> (as part1, the other parts empty), a <c>-</c>, and
    /// the first 16 of the encryption of that text under itself as password. It reveals none
    /// of the constants.
    /// </summary>
    /// <exception cref="VorelinLoadException">The library cannot be loaded.</exception>
    public static string DeploymentFingerprint => Library.Fingerprint;

    /// <summary>
    /// States the deployment fingerprint the host expects of the library, as <c>vorelin info</c>
    /// prints it. It takes the place of <c>VORELIN_EXPECTED_FINGERPRINT</c> and of the
    /// fingerprint the Vorelin.Native package records for the library it carries. When the
    /// library in use, or the one loaded at the first call, has another, every call raises
    /// <see cref="VorelinLoadException"/> naming both until the host states the library's own.
    /// </summary>
    /// <param name="fingerprint">16 and 16 lowercase hex digits joined by <c>-</c>.</param>
    /// <exception cref="ArgumentNullException"><paramref name="fingerprint"/> is null.</exception>
    /// <exception cref="ArgumentException"><paramref name="fingerprint"/> is not a fingerprint.</exception>
    public static void ExpectFingerprint(string fingerprint)
    {
        if (fingerprint is null)
        {
            throw new ArgumentNullException(nameof(fingerprint));
        }
        if (!IsFingerprint(fingerprint))
        {
            throw new ArgumentException(
                $"a fingerprint is 16 and 16 lowercase hex digits joined by '-', as `vorelin info` prints it, not \"{fingerprint}\"",
                nameof(fingerprint));
        }
        Library.Expect(fingerprint);
    }

    /// <summary>
    /// The deployment fingerprint the library must have, or null when nothing states one:
    /// <see cref="ExpectFingerprint"/>'s, else <c>VORELIN_EXPECTED_FINGERPRINT</c> (empty counts
    /// as unset), else the one the Vorelin.Native package records for the library it carries
    /// (<c>vorelin.fingerprint</c> beside it). Loads no library.
    /// </summary>
    public static string? ExpectedFingerprint => Library.Expectation().Fingerprint;

    private static bool IsFingerprint(string text)
    {
        if (text.Length != 33 || text[16] != '-')
        {
            return false;
        }
        for (int i = 0; i < text.Length; i++)
        {
            char c = text[i];
            if (i != 16 && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'f'))
            {
                return false;
            }
        }
        return true;
    }

    private static void Check(int result, int expected, string export)
    {
        if (result != expected)
        {
            throw new VorelinException($"{export} refused the call (returned {result}): memory may have run out");
        }
    }

    private static unsafe string Ascii(Span<byte> bytes)
    {
        if (bytes.IsEmpty)
        {
            return string.Empty;
        }
        fixed (byte* pointer = bytes)
        {
            return Encoding.ASCII.GetString(pointer, bytes.Length);
        }
    }
}

// Equal-length byte strings compared in time that does not depend on where
// they differ.
internal static class FixedTime
{
#if VORELIN_NATIVE_LIBRARY && !VORELIN_OWN_FIXED_TIME
    internal static bool AreEqual(ReadOnlySpan<byte> left, ReadOnlySpan<byte> right) =>
        System.Security.Cryptography.CryptographicOperations.FixedTimeEquals(left, right);
#else
    [MethodImpl(MethodImplOptions.NoInlining | MethodImplOptions.NoOptimization)]
    internal static bool AreEqual(ReadOnlySpan<byte> left, ReadOnlySpan<byte> right)
    {
        if (left.Length != right.Length)
        {
            return false;
        }
        int difference = 0;
        for (int i = 0; i < left.Length; i++)
        {
            difference |= left[i] ^ right[i];
        }
        return difference == 0;
    }
#endif
}
