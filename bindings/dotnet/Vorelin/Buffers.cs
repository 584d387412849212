// SPDX-License-Identifier: MIT
using System;
using System.Buffers;

namespace Vorelin;

// Working memory for outputs: the stack for small sizes, else the pool.
internal static class Buffers
{
    internal static Span<byte> Rent(int length, Span<byte> scratch, out byte[]? rented)
    {
        if (length <= scratch.Length)
        {
            rented = null;
            return scratch.Slice(0, length);
        }
        rented = ArrayPool<byte>.Shared.Rent(length);
        return rented.AsSpan(0, length);
    }

    internal static void Return(Span<byte> used, byte[]? rented)
    {
        Wipe(used);
        if (rented is not null)
        {
            ArrayPool<byte>.Shared.Return(rented);
        }
    }

    internal static void Wipe(Span<byte> bytes)
    {
#if VORELIN_NATIVE_LIBRARY
        System.Security.Cryptography.CryptographicOperations.ZeroMemory(bytes);
#else
        bytes.Clear();
#endif
    }
}
