// SPDX-License-Identifier: MIT
using System;

namespace Vorelin;

// The strict reading of a ciphertext, as the tool reads one: hex digits in
// either case, white space and line breaks left out, anything else an error
// that names the character and where it is.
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
                string shown = c >= 0x20 && c < 0x7F ? $"'{c}'" : $"U+{(int)c:X4}";
                throw new HexFormatException($"{paramName}: {shown} at index {i} is not a hex digit", i);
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
                string shown = c >= 0x20 && c < 0x7F ? $"'{(char)c}'" : $"byte 0x{c:x2}";
                throw new HexFormatException($"{paramName}: {shown} at byte offset {i} is not a hex digit", i);
            }
        }
        return Check(count, paramName);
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
