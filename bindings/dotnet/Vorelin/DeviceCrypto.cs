// SPDX-License-Identifier: MIT
using System;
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
/// <c>libvorelin.so.1</c> or <c>vorelin.dll</c>.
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
    /// The longest device record in bytes: the four text outputs of the library, each as long
    /// as the record and its zero byte, fit the largest array.
    /// </summary>
    public const int MaxRecordLength = 536_870_896;

    /// <summary>The longest text argument in UTF-8 bytes: it and a zero byte fit the largest array.</summary>
    public const int MaxTextLength = NativeText.MaxBytes;

    private const int StackOutput = 512;

    // A typical record is about 200 characters; its copy and its four outputs
    // fit the stack up to about 340.
    private const int RecordStack = 1024;
    private const string FingerprintLabel = "vorelin deployment fingerprint";
    private const int DeviceSentinel = unchecked((int)0xBAADF00D);

    private static string? fingerprint;

    /// <summary>The communication key of <paramref name="text"/>: the Base64 form of its MD5 digest.</summary>
    /// <param name="text">The text; its UTF-8 bytes are keyed.</param>
    /// <returns>24 characters ending in <c>==</c>.</returns>
    /// <exception cref="ArgumentNullException"><paramref name="text"/> is null.</exception>
    /// <exception cref="ArgumentException"><paramref name="text"/> holds a zero character or is not valid UTF-16.</exception>
    /// <exception cref="VorelinException">The library cannot be loaded.</exception>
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
    /// <exception cref="VorelinException">The library cannot be loaded.</exception>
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
    /// <exception cref="VorelinException">The library cannot be loaded.</exception>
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
    /// <exception cref="VorelinException">The library cannot be loaded.</exception>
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
    /// constant time. Hex digits are compared without regard to case; a signature of any other
    /// length than 64 does not match.
    /// </summary>
    /// <param name="part1">The first text of the message.</param>
    /// <param name="part2">The last text of the message.</param>
    /// <param name="part3">The middle text of the message.</param>
    /// <param name="signature">The signature received.</param>
    /// <returns>True when it matches.</returns>
    /// <exception cref="ArgumentNullException">An argument is null.</exception>
    /// <exception cref="ArgumentException">A part holds a zero character or is not valid UTF-16.</exception>
    /// <exception cref="VorelinException">The library cannot be loaded.</exception>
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
        if (signature.Length != SignatureLength)
        {
            return false;
        }
        // A character outside ASCII is no hex digit: it becomes a byte that matches none.
        Span<byte> given = stackalloc byte[SignatureLength];
        for (int i = 0; i < SignatureLength; i++)
        {
            given[i] = signature[i] < 0x80 ? (byte)signature[i] : (byte)0;
        }
        return Matches(p1.WithZero, p2.WithZero, p3.WithZero, given);
    }

    /// <summary>Whether <paramref name="signature"/> is the signature of the three byte texts, in constant time.</summary>
    /// <param name="part1">The first text of the message.</param>
    /// <param name="part2">The last text of the message.</param>
    /// <param name="part3">The middle text of the message.</param>
    /// <param name="signature">The signature received, as ASCII hex digits in either case.</param>
    /// <returns>True when it matches.</returns>
    /// <exception cref="ArgumentException">A part holds a zero byte.</exception>
    /// <exception cref="ArgumentOutOfRangeException">A part is longer than <see cref="MaxTextLength"/>.</exception>
    /// <exception cref="VorelinException">The library cannot be loaded.</exception>
    public static bool VerifySignature(ReadOnlySpan<byte> part1, ReadOnlySpan<byte> part2, ReadOnlySpan<byte> part3,
                                       ReadOnlySpan<byte> signature)
    {
        Library.EnsureLoaded();
        using NativeText p1 = NativeText.From(part1, nameof(part1), stackalloc byte[NativeText.StackSize]);
        using NativeText p2 = NativeText.From(part2, nameof(part2), stackalloc byte[NativeText.StackSize]);
        using NativeText p3 = NativeText.From(part3, nameof(part3), stackalloc byte[NativeText.StackSize]);
        return Matches(p1.WithZero, p2.WithZero, p3.WithZero, signature);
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
    /// <exception cref="VorelinException">The library refused (memory ran out) or cannot be loaded.</exception>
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
    /// <exception cref="VorelinException">The library refused (memory ran out) or cannot be loaded.</exception>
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
    /// <exception cref="VorelinException">The library refused (memory ran out) or cannot be loaded.</exception>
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
    /// <exception cref="VorelinException">The library refused (memory ran out) or cannot be loaded.</exception>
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
        if (hexText is null)
        {
            throw new ArgumentNullException(nameof(hexText));
        }
        CheckDecoding(decoding);
        Library.EnsureLoaded();
        using NativeText key = NativeText.From(password, nameof(password), stackalloc byte[NativeText.StackSize]);
        ReadOnlySpan<char> text = hexText.AsSpan(0, StrictHex.WithoutLineEnd(hexText.AsSpan(), '\r', '\n'));
        if (decoding == HexDecoding.Lenient)
        {
            using NativeText native = NativeText.From(text, nameof(hexText), stackalloc byte[StackOutput]);
            return DecryptNative(key.WithZero, native.WithZero);
        }
        Span<byte> digits = Buffers.Rent(text.Length + 1, stackalloc byte[StackOutput], out byte[]? rented);
        try
        {
            int count = StrictHex.Digits(text, digits, nameof(hexText));
            digits[count] = 0;
            return DecryptNative(key.WithZero, digits.Slice(0, count + 1));
        }
        finally
        {
            Buffers.Return(digits, rented);
        }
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
        ReadOnlySpan<byte> text = hexText.Slice(0, StrictHex.WithoutLineEnd(hexText, (byte)'\r', (byte)'\n'));
        if (decoding == HexDecoding.Lenient)
        {
            using NativeText native = NativeText.From(text, nameof(hexText), stackalloc byte[StackOutput]);
            return DecryptNative(key.WithZero, native.WithZero);
        }
        if (text.Length > MaxTextLength)
        {
            throw new ArgumentOutOfRangeException(nameof(hexText), text.Length, $"{nameof(hexText)} is longer than {MaxTextLength} bytes");
        }
        Span<byte> digits = Buffers.Rent(text.Length + 1, stackalloc byte[StackOutput], out byte[]? rented);
        try
        {
            int count = StrictHex.Digits(text, digits, nameof(hexText));
            digits[count] = 0;
            return DecryptNative(key.WithZero, digits.Slice(0, count + 1));
        }
        finally
        {
            Buffers.Return(digits, rented);
        }
    }

    private static void CheckDecoding(HexDecoding decoding)
    {
        if (decoding != HexDecoding.Strict && decoding != HexDecoding.Lenient)
        {
            throw new ArgumentException($"unknown decoding {(int)decoding}", nameof(decoding));
        }
    }

    // text: the zero-terminated hex text, which the library overwrites with the plaintext.
    private static unsafe byte[] DecryptNative(Span<byte> password, Span<byte> text)
    {
        int length;
        fixed (byte* passwordPointer = password)
        fixed (byte* hex = text)
        {
            length = Native.AesDecrypt(passwordPointer, 0, 0, hex, 0);
        }
        if (length < 0)
        {
            throw new VorelinException("decryption refused: wrong password or damaged text");
        }
        return text.Slice(0, length).ToArray();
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
    /// <exception cref="VorelinException">The record has no non-empty nonce, or cannot be loaded.</exception>
    /// <remarks>Wraps <c>Vorelin_DecryptDeviceInfo</c>, in one call unless an integer field holds the binding's start value.</remarks>
    public static DeviceInfo OpenDeviceInfo(string record)
    {
        if (record is null)
        {
            throw new ArgumentNullException(nameof(record));
        }
        Library.EnsureLoaded();
        ReadOnlySpan<char> text = record.AsSpan(0, StrictHex.WithoutLineEnd(record.AsSpan(), '\r', '\n'));
        CheckRecord(text.Length); // its UTF-8 form is at least as long
        using NativeText native = NativeText.From(text, nameof(record), stackalloc byte[RecordStack]);
        return Open(native.WithZero);
    }

    /// <summary>Opens a device information record given as bytes. One final line end is left out.</summary>
    /// <param name="record">The record's bytes.</param>
    /// <returns>The payload, the nonce and the fields the inner record has.</returns>
    /// <exception cref="ArgumentException"><paramref name="record"/> holds a zero byte.</exception>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="record"/> is longer than <see cref="MaxRecordLength"/>.</exception>
    /// <exception cref="VorelinException">The record has no non-empty nonce, or cannot be loaded.</exception>
    /// <remarks>Wraps <c>Vorelin_DecryptDeviceInfo</c>.</remarks>
    public static DeviceInfo OpenDeviceInfo(ReadOnlySpan<byte> record)
    {
        Library.EnsureLoaded();
        ReadOnlySpan<byte> text = record.Slice(0, StrictHex.WithoutLineEnd(record, (byte)'\r', (byte)'\n'));
        CheckRecord(text.Length);
        using NativeText native = NativeText.From(text, nameof(record), stackalloc byte[RecordStack]);
        return Open(native.WithZero);
    }

    private static void CheckRecord(int record)
    {
        if (record > MaxRecordLength)
        {
            throw new ArgumentOutOfRangeException(nameof(record), record, $"a record is at most {MaxRecordLength} bytes");
        }
    }

    private static unsafe DeviceInfo Open(Span<byte> record)
    {
        // Each text output holds strlen(record) + 1 bytes.
        CheckRecord(record.Length - 1);
        int each = record.Length;
        Span<byte> outputs = Buffers.Rent(4 * each, stackalloc byte[4 * RecordStack / 3], out byte[]? rented);
        // The bytes each text output holds once written: its text and zero byte (a
        // comma where MAC and IP are not written).
        int plainUsed = 0, macUsed = 1, nonceUsed = 0, ipUsed = 1;
        int* numbers = stackalloc int[8]
        {
            DeviceSentinel, DeviceSentinel, DeviceSentinel, DeviceSentinel, ~DeviceSentinel, ~DeviceSentinel,
            ~DeviceSentinel, ~DeviceSentinel,
        };
        try
        {
            Span<byte> plain = outputs.Slice(0, each);
            Span<byte> mac = outputs.Slice(each, each);
            Span<byte> nonce = outputs.Slice(2 * each, each);
            Span<byte> ip = outputs.Slice(3 * each, each);
            // No field's value holds a comma: a text output that still starts
            // with one was not written.
            mac[0] = (byte)',';
            ip[0] = (byte)',';
            int* again = numbers + 4;
            int opened;
            fixed (byte* recordPointer = record)
            fixed (byte* plainPointer = plain)
            fixed (byte* macPointer = mac)
            fixed (byte* noncePointer = nonce)
            fixed (byte* ipPointer = ip)
            {
                opened = Native.DecryptDeviceInfo(recordPointer, plainPointer, macPointer, noncePointer, numbers,
                                                  numbers + 1, numbers + 2, numbers + 3, ipPointer);
                // An integer that reads back as the start value may have been
                // left alone: a second call from another start value tells,
                // writing the integers only (a record always gives the same).
                if (opened == 1 && (numbers[0] == DeviceSentinel || numbers[1] == DeviceSentinel ||
                                    numbers[2] == DeviceSentinel || numbers[3] == DeviceSentinel))
                {
                    opened = Native.DecryptDeviceInfo(recordPointer, null, null, null, again, again + 1, again + 2,
                                                      again + 3, null);
                }
            }
            if (opened != 1)
            {
                throw new VorelinException("the device record does not open: no non-empty nonce among its first 20 fields");
            }
            // One array holds the four texts the record gave.
            int plainLength = LengthToZero(plain), nonceLength = LengthToZero(nonce);
            int macLength = mac[0] == ',' ? -1 : LengthToZero(mac), ipLength = ip[0] == ',' ? -1 : LengthToZero(ip);
            plainUsed = Math.Min(plainLength + 1, each);
            nonceUsed = Math.Min(nonceLength + 1, each);
            macUsed = Math.Min(Math.Max(macLength + 1, 1), each);
            ipUsed = Math.Min(Math.Max(ipLength + 1, 1), each);
            byte[] texts = new byte[plainLength + nonceLength + Math.Max(macLength, 0) + Math.Max(ipLength, 0)];
            int at = 0;
            ReadOnlyMemory<byte>? Take(Span<byte> source, int length)
            {
                if (length < 0)
                {
                    return null;
                }
                source.Slice(0, length).CopyTo(texts.AsSpan(at));
                var taken = new ReadOnlyMemory<byte>(texts, at, length);
                at += length;
                return taken;
            }
            ReadOnlyMemory<byte> payload = Take(plain, plainLength)!.Value, nonceBytes = Take(nonce, nonceLength)!.Value;
            return new DeviceInfo(payload, nonceBytes, Take(mac, macLength), Take(ip, ipLength), Present(numbers, 0),
                                  Present(numbers, 1), Present(numbers, 2), Present(numbers, 3));
        }
        finally
        {
            // A pooled array goes back wiped, for other code to rent; on the
            // stack only the bytes written are zeroed, the texts and what the
            // binding put there.
            if (rented is not null)
            {
                Buffers.Return(outputs, rented);
            }
            else
            {
                Buffers.Wipe(outputs.Slice(0, plainUsed));
                Buffers.Wipe(outputs.Slice(each, macUsed));
                Buffers.Wipe(outputs.Slice(2 * each, nonceUsed));
                Buffers.Wipe(outputs.Slice(3 * each, ipUsed));
            }
            new Span<int>(numbers, 8).Clear();
        }
    }

    // An integer is written when it left its start value, or when it kept it
    // and the second call, from another start value, wrote it too.
    private static unsafe int? Present(int* numbers, int i) =>
        numbers[i] != DeviceSentinel || numbers[i + 4] == DeviceSentinel ? numbers[i] : null;

    private static int LengthToZero(Span<byte> text)
    {
        int zero = text.IndexOf((byte)0);
        return zero < 0 ? text.Length : zero;
    }

    /// <summary>
    /// The file the native library was loaded from (the name it was loaded by where the
    /// platform does not tell the file).
    /// </summary>
    /// <exception cref="VorelinException">The library cannot be loaded.</exception>
    public static string LibraryPath => Library.Loaded;

    /// <summary>
    /// The deployment fingerprint of the loaded library's constants, as <c>vorelin info</c>
    /// prints it: the first 16 hex digits of the signature of
    /// <c>"vorelin deployment fingerprint"</c> (as part1, the other parts empty), a <c>-</c>, and
    /// the first 16 of the encryption of that text under itself as password. It reveals none
    /// of the constants.
    /// </summary>
    /// <exception cref="VorelinException">The library cannot be loaded.</exception>
    public static string DeploymentFingerprint
    {
        get
        {
            if (fingerprint is null)
            {
                string signature = Signature(FingerprintLabel, "", "");
                string cipher = Encrypt(FingerprintLabel, Encoding.ASCII.GetBytes(FingerprintLabel));
                fingerprint = new StringBuilder(33).Append(signature, 0, 16).Append('-').Append(cipher, 0, 16).ToString();
            }
            return fingerprint;
        }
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
