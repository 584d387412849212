// SPDX-License-Identifier: MIT
using System;

namespace Vorelin;

// The strict reading of a ciphertext, as the tool reads one: hex digits in
// either case, white space and line breaks left out, anything else an error
// that names the first byte of the character's UTF-8 and that byte's offset.
internal static class StrictHex
{
    internal static bool IsDigit(int c) => (uint)(c - '0') < 10 || (uint)((c | 0x20) - 'a') < 6;

    internal static bool IsSpace(int c) => c == ' ' || (uint)(c - '\t') < 5; // \t \n \v \f \r

#if VORELIN_NATIVE_LIBRARY
    // A ciphertext is a run of digits, at most a line break here and there:
    // each run is found and copied with vector instructions, and only the
    // character after it is looked at alone.
    private static readonly System.Buffers.SearchValues<char> DigitChars =
        System.Buffers.SearchValues.Create("0123456789ABCDEFabcdef");
    private static readonly System.Buffers.SearchValues<byte> DigitBytes =
        System.Buffers.SearchValues.Create("0123456789ABCDEFabcdef"u8);

    // Writes the digits of text to digits (as long as text) and returns their count.
    internal static int Digits(ReadOnlySpan<char> text, Span<byte> digits, string paramName)
    {
        int count = 0, i = 0;
        while (true)
        {
            int run = text.Slice(i).IndexOfAnyExcept(DigitChars);
            int length = run < 0 ? text.Length - i : run;
            System.Text.Ascii.FromUtf16(text.Slice(i, length), digits.Slice(count), out _);
            count += length;
            i += length;
            if (i == text.Length)
            {
                return Check(count, paramName);
            }
            if (!IsSpace(text[i]))
            {
                throw NotHex(text, i, paramName);
            }
            i++;
        }
    }

    internal static int Digits(ReadOnlySpan<byte> text, Span<byte> digits, string paramName)
    {
        int count = 0, i = 0;
        while (true)
        {
            int run = text.Slice(i).IndexOfAnyExcept(DigitBytes);
            int length = run < 0 ? text.Length - i : run;
            text.Slice(i, length).CopyTo(digits.Slice(count));
            count += length;
            i += length;
            if (i == text.Length)
            {
                return Check(count, paramName);
            }
            if (!IsSpace(text[i]))
            {
                throw NotHex(text[i], i, paramName);
            }
            i++;
        }
    }
#else
    // Writes the digits of text to digits (as long as text) and returns their count.
    internal static int Digits(ReadOnlySpan<char> text, Span<byte> digits, string paramName)
    {
        int count = 0;
        for (int i = 0; i < text.Length; i++)
        {
            char c = text[i];
            if (IsDigit(c))
            {
                digits[count++] = (byte)c;
            }
            else if (!IsSpace(c))
            {
                throw NotHex(text, i, paramName);
            }
        }
        return Check(count, paramName);
    }

    internal static int Digits(ReadOnlySpan<byte> text, Span<byte> digits, string paramName)
    {
        int count = 0;
        for (int i = 0; i < text.Length; i++)
        {
            byte c = text[i];
            if (IsDigit(c))
            {
                digits[count++] = c;
            }
            else if (!IsSpace(c))
            {
                throw NotHex(c, i, paramName);
            }
        }
        return Check(count, paramName);
    }
#endif

    // The character at index is the first that is neither a digit nor white
    // space, so every one before it is ASCII: index is its byte offset too. A
    // text that is not Unicode or holds a zero is refused as an argument
    // first, as every text is.
    private static HexFormatException NotHex(ReadOnlySpan<char> text, int index, string paramName)
    {
        NativeText.CheckChars(text, paramName);
        int c = text[index];
        int first = c < 0x80 ? c
            : c < 0x800 ? 0xC0 | (c >> 6)
            : char.IsHighSurrogate((char)c) ? 0xF0 | (char.ConvertToUtf32((char)c, text[index + 1]) >> 18)
            : 0xE0 | (c >> 12);
        return NotHex(first, index, paramName);
    }

    private static HexFormatException NotHex(int first, int offset, string paramName)
    {
        string shown = first >= 0x20 && first < 0x7F ? $"'{(char)first}'" : $"byte 0x{first:x2}";
        return new HexFormatException($"{paramName}: {shown} at byte offset {offset} is not a hex digit", offset);
    }

    private static int Check(int count, string paramName)
    {
        if (count == 0)
        {
            throw new HexFormatException($"{paramName}: no hex digits");
        }
        if (count % 2 != 0)
        {
            throw new HexFormatException($"{paramName}: an odd number of hex digits ({count})");
        }
        if (count % 32 != 0)
        {
            throw new HexFormatException($"{paramName}: {count / 2} bytes, not whole 16-byte blocks");
        }
        return count;
    }
}
