// SPDX-License-Identifier: MIT
using System;
using System.Buffers;
using System.Text;

namespace Vorelin;

// A text argument as the library reads it: its UTF-8 bytes and a zero byte,
// on the stack when small, else in a pooled array, wiped when disposed (texts
// are passwords and records as often as not).
internal ref struct NativeText
{
    internal const int StackSize = 256;

    // The largest array .NET makes (Array.MaxLength), less the zero byte.
    internal const int MaxBytes = 0x7FFFFFC7 - 1;

    private static readonly UTF8Encoding Utf8 = new(encoderShouldEmitUTF8Identifier: false, throwOnInvalidBytes: true);

    private byte[]? rented;
    private Span<byte> bytes;

    internal readonly Span<byte> WithZero => bytes;

    internal readonly int Length => bytes.Length - 1;

    internal static NativeText From(string? value, string paramName, Span<byte> scratch)
    {
        if (value is null)
        {
            throw new ArgumentNullException(paramName);
        }
        return From(value.AsSpan(), paramName, scratch);
    }

    // Refuses a text with a zero character or a lone surrogate, as From does.
    internal static void CheckChars(ReadOnlySpan<char> value, string paramName)
    {
        int zero = value.IndexOf('\0');
        if (zero >= 0)
        {
            throw new ArgumentException($"{paramName} holds a zero character at index {zero}", paramName);
        }
        int lone = LoneSurrogate(value);
        if (lone >= 0)
        {
            throw NotUnicode(paramName, lone, null);
        }
    }

    // The index of the first surrogate that is not half of a pair, or -1.
    private static int LoneSurrogate(ReadOnlySpan<char> value)
    {
        for (int i = 0; i < value.Length; i++)
        {
            if (char.IsHighSurrogate(value[i]) && i + 1 < value.Length && char.IsLowSurrogate(value[i + 1]))
            {
                i++;
            }
            else if (char.IsSurrogate(value[i]))
            {
                return i;
            }
        }
        return -1;
    }

    // A lone surrogate has no UTF-8 form: replacing it would give two texts
    // one key, ciphertext or signature.
    private static ArgumentException NotUnicode(string paramName, int index, Exception? inner) =>
        new($"{paramName} holds a lone surrogate at index {index}, which has no UTF-8 form", paramName, inner);

    internal static NativeText From(ReadOnlySpan<char> value, string paramName, Span<byte> scratch)
    {
        int zero = value.IndexOf('\0');
        if (zero >= 0)
        {
            throw new ArgumentException($"{paramName} holds a zero character at index {zero}", paramName);
        }
        // A short text is encoded straight into the scratch, which holds its
        // longest UTF-8 form; a longer one is counted first.
        if (value.Length < scratch.Length / 3)
        {
            NativeText direct = default;
            int written = 0;
#if VORELIN_NATIVE_LIBRARY
            // No exception to catch on the common path: the transcoder reports a lone surrogate.
            if (System.Text.Unicode.Utf8.FromUtf16(value, scratch, out _, out written, replaceInvalidSequences: false) !=
                System.Buffers.OperationStatus.Done)
            {
                throw NotUnicode(paramName, LoneSurrogate(value), null);
            }
#else
            if (!value.IsEmpty)
            {
                try
                {
                    unsafe
                    {
                        fixed (char* chars = value)
                        fixed (byte* target = scratch)
                        {
                            written = Utf8.GetBytes(chars, value.Length, target, scratch.Length);
                        }
                    }
                }
                catch (EncoderFallbackException error)
                {
                    throw NotUnicode(paramName, LoneSurrogate(value), error);
                }
            }
#endif
            scratch[written] = 0;
            direct.bytes = scratch.Slice(0, written + 1);
            return direct;
        }
        try
        {
            return Encode(value, paramName, scratch);
        }
        catch (EncoderFallbackException error)
        {
            throw NotUnicode(paramName, LoneSurrogate(value), error);
        }
    }

    // A text too long for the scratch's direct encoding: counted, then encoded.
    private static NativeText Encode(ReadOnlySpan<char> value, string paramName, Span<byte> scratch)
    {
        int length = Utf8ByteCount(value, paramName);
        NativeText text = Make(length, scratch);
        if (length == 0)
        {
            text.bytes[0] = 0;
            return text;
        }
        unsafe
        {
            fixed (char* chars = value)
            fixed (byte* target = text.bytes)
            {
                target[Utf8.GetBytes(chars, value.Length, target, length)] = 0;
            }
        }
        return text;
    }

    // Refuses a text over the limit or with a zero byte, as From does.
    internal static void CheckBytes(ReadOnlySpan<byte> value, string paramName)
    {
        if (value.Length > MaxBytes)
        {
            throw new ArgumentOutOfRangeException(paramName, value.Length, $"{paramName} is longer than {MaxBytes} bytes");
        }
        int zero = value.IndexOf((byte)0);
        if (zero >= 0)
        {
            throw new ArgumentException($"{paramName} holds a zero byte at offset {zero}", paramName);
        }
    }

    internal static NativeText From(ReadOnlySpan<byte> value, string paramName, Span<byte> scratch)
    {
        CheckBytes(value, paramName);
        NativeText text = Make(value.Length, scratch);
        value.CopyTo(text.bytes);
        text.bytes[value.Length] = 0;
        return text;
    }

    // The UTF-8 length of value, which a string of 2^30 characters can make
    // longer than any array.
    internal static unsafe int Utf8ByteCount(ReadOnlySpan<char> value, string paramName)
    {
        if (value.IsEmpty)
        {
            return 0;
        }
        if (value.Length <= MaxBytes / 3)
        {
            fixed (char* chars = value)
            {
                return Utf8.GetByteCount(chars, value.Length);
            }
        }
        // Counted in pieces whose UTF-8 form fits an int, none ending
        // between the two halves of a surrogate pair.
        long count = 0;
        fixed (char* chars = value)
        {
            for (int start = 0; start < value.Length;)
            {
                int piece = Math.Min(1 << 28, value.Length - start);
                if (start + piece < value.Length && char.IsHighSurrogate(chars[start + piece - 1]))
                {
                    piece--;
                }
                count += Utf8.GetByteCount(chars + start, piece);
                start += piece;
            }
        }
        if (count > MaxBytes)
        {
            throw new ArgumentOutOfRangeException(paramName, value.Length, $"{paramName} is longer than {MaxBytes} bytes in UTF-8");
        }
        fixed (char* chars = value)
        {
            return Utf8.GetByteCount(chars, value.Length);
        }
    }

    // Working memory for length bytes and a zero byte, wiped when disposed.
    internal static NativeText Working(int length, Span<byte> scratch) => Make(length, scratch);

    // Keeps the first length bytes, the only ones written, and a zero byte after them.
    internal void Shorten(int length)
    {
        bytes[length] = 0;
        bytes = bytes.Slice(0, length + 1);
    }

    private static NativeText Make(int length, Span<byte> scratch)
    {
        NativeText text = default;
        if (length < scratch.Length)
        {
            text.bytes = scratch.Slice(0, length + 1);
        }
        else
        {
            text.rented = ArrayPool<byte>.Shared.Rent(length + 1);
            text.bytes = text.rented.AsSpan(0, length + 1);
        }
        return text;
    }

    public void Dispose()
    {
        Buffers.Wipe(bytes);
        if (rented is not null)
        {
            ArrayPool<byte>.Shared.Return(rented);
            rented = null;
        }
        bytes = default;
    }
}
