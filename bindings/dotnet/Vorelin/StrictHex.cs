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

    // One final line end, as a text read from a file or a terminal has.
    internal static int WithoutLineEnd<T>(ReadOnlySpan<T> text, T cr, T lf) where T : IEquatable<T>
    {
        int length = text.Length;
        if (length > 0 && text[length - 1].Equals(lf))
        {
            length--;
            if (length > 0 && text[length - 1].Equals(cr))
            {
                length--;
            }
        }
        return length;
    }
}
