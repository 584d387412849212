// SPDX-License-Identifier: MIT
using System;

namespace Vorelin;

// The rule every binding keeps: one final line end (\n or \r\n) is left out
// of a hex text, a signature or a record, as the tool leaves it out of a
// text read from a file.
internal static class LineEnd
{
    // One final line end, as a text read from a file or a terminal has.
    internal static int Without<T>(ReadOnlySpan<T> text, T cr, T lf) where T : IEquatable<T>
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
