// SPDX-License-Identifier: MIT
using System;
using System.Buffers;

namespace Vorelin;

// What the library wrote for one record: its four text outputs, each as long
// as the record and its zero byte (quarters of the caller's stack scratch for
// a typical record, else four pooled arrays), and the integers. Disposing
// wipes the outputs: on the stack every byte up to the end of the last text
// and its zero byte (all of them when the record did not open), in one pass;
// a pooled array over its whole used length.
internal ref struct RecordOutputs
{
    private const int Sentinel = unchecked((int)0xBAADF00D);

    private Span<byte> plain, mac, nonce, ip;
    // On the stack: the four outputs, one after the other.
    private Span<byte> stack;
    private byte[]? plainArray, macArray, nonceArray, ipArray;
    private bool opened;
    private int plainLength, macLength, nonceLength, ipLength; // MAC, IP: -1 when absent

    internal int? Ssh, Brd, Tsw, Ccp;

    internal readonly ReadOnlySpan<byte> Payload => plain.Slice(0, plainLength);

    internal readonly ReadOnlySpan<byte> Nonce => nonce.Slice(0, nonceLength);

    internal readonly bool HasMac => macLength >= 0;

    internal readonly ReadOnlySpan<byte> Mac => HasMac ? mac.Slice(0, macLength) : default;

    internal readonly bool HasIp => ipLength >= 0;

    internal readonly ReadOnlySpan<byte> Ip => HasIp ? ip.Slice(0, ipLength) : default;

    // The four texts' bytes together.
    internal readonly int TextLength => plainLength + nonceLength + Math.Max(macLength, 0) + Math.Max(ipLength, 0);

    // Outputs for a record of length bytes (its zero byte among them).
    internal RecordOutputs(int length, Span<byte> scratch)
    {
        this = default;
        if (length <= scratch.Length / 4)
        {
            stack = scratch.Slice(0, 4 * length);
            plain = scratch.Slice(0, length);
            mac = scratch.Slice(length, length);
            nonce = scratch.Slice(2 * length, length);
            ip = scratch.Slice(3 * length, length);
        }
        else
        {
            plain = Rent(length, out plainArray);
            mac = Rent(length, out macArray);
            nonce = Rent(length, out nonceArray);
            ip = Rent(length, out ipArray);
        }
    }

    private static Span<byte> Rent(int length, out byte[] array)
    {
        array = ArrayPool<byte>.Shared.Rent(length);
        return array.AsSpan(0, length);
    }

    // record: zero-terminated, as long as the outputs. A record that does not
    // open raises a VorelinException with the refusal's words.
    internal unsafe void Open(Span<byte> record, string refused)
    {
        int* numbers = stackalloc int[4] { Sentinel, Sentinel, Sentinel, Sentinel };
        try
        {
            // No field's value holds a comma: a text output that still starts
            // with one was not written.
            mac[0] = (byte)',';
            ip[0] = (byte)',';
            int result;
            fixed (byte* recordPointer = record)
            fixed (byte* plainPointer = plain)
            fixed (byte* macPointer = mac)
            fixed (byte* noncePointer = nonce)
            fixed (byte* ipPointer = ip)
            {
                result = Native.DecryptDeviceInfo(recordPointer, plainPointer, macPointer, noncePointer, numbers,
                                                  numbers + 1, numbers + 2, numbers + 3, ipPointer);
            }
            if (result != 1)
            {
                throw new VorelinException(refused);
            }
            opened = true;
            plainLength = LengthToZero(plain);
            nonceLength = LengthToZero(nonce);
            macLength = mac[0] == ',' ? -1 : LengthToZero(mac);
            ipLength = ip[0] == ',' ? -1 : LengthToZero(ip);
            // Which integers kept their start value, then which of those the
            // inner record names (bit i: numbers[i]).
            int kept = (numbers[0] == Sentinel ? 1 : 0) | (numbers[1] == Sentinel ? 2 : 0) |
                       (numbers[2] == Sentinel ? 4 : 0) | (numbers[3] == Sentinel ? 8 : 0);
            int named = kept == 0 ? 0 : Named(plain.Slice(0, plainLength), kept);
            Ssh = (kept & 1 & ~named) != 0 ? null : numbers[0];
            Brd = (kept & 2 & ~named) != 0 ? null : numbers[1];
            Tsw = (kept & 4 & ~named) != 0 ? null : numbers[2];
            Ccp = (kept & 8 & ~named) != 0 ? null : numbers[3];
        }
        finally
        {
            new Span<int>(numbers, 4).Clear();
        }
    }

    // An integer is written when it left its start value, or when it kept it
    // and the inner record (plainOut, the text the library read its fields
    // from) names it among the fields the library reads: the first 20,
    // comma-separated, each named up to its first '=' (vorelin.h). Returns
    // the bits of wanted (1 ssh, 2 brd, 4 tsw, 8 ccp) whose field is named.
    private const int FieldsRead = 20;

    private static int Named(ReadOnlySpan<byte> inner, int wanted)
    {
        int named = 0;
        for (int field = 0; field < FieldsRead; field++)
        {
            int comma = inner.IndexOf((byte)',');
            ReadOnlySpan<byte> piece = comma < 0 ? inner : inner.Slice(0, comma);
            // Every name asked for has three letters.
            if (piece.Length == 3 || (piece.Length > 3 && piece[3] == '='))
            {
                int bit = (piece[0], piece[1], piece[2]) switch
                {
                    ((byte)'s', (byte)'s', (byte)'h') => 1,
                    ((byte)'b', (byte)'r', (byte)'d') => 2,
                    ((byte)'t', (byte)'s', (byte)'w') => 4,
                    ((byte)'c', (byte)'c', (byte)'p') => 8,
                    _ => 0,
                };
                named |= bit & wanted;
            }
            if (comma < 0)
            {
                break;
            }
            inner = inner.Slice(comma + 1);
        }
        return named;
    }

    // The length of the text up to its zero byte (all of it without one).
    // The texts are short: eight bytes at a time, where the machine is
    // little-endian, finds the zero in a few steps.
    private static int LengthToZero(Span<byte> text)
    {
#if VORELIN_NATIVE_LIBRARY
        if (BitConverter.IsLittleEndian)
        {
            ref byte start = ref System.Runtime.InteropServices.MemoryMarshal.GetReference(text);
            int i = 0;
            for (; i + 8 <= text.Length; i += 8)
            {
                ulong word = System.Runtime.CompilerServices.Unsafe.ReadUnaligned<ulong>(
                    ref System.Runtime.CompilerServices.Unsafe.Add(ref start, i));
                // The high bit of each zero byte, and of none before the first.
                ulong zeros = (word - 0x0101010101010101UL) & ~word & 0x8080808080808080UL;
                if (zeros != 0)
                {
                    return i + System.Numerics.BitOperations.TrailingZeroCount(zeros) / 8;
                }
            }
            for (; i < text.Length; i++)
            {
                if (text[i] == 0)
                {
                    return i;
                }
            }
            return text.Length;
        }
#endif
        int zero = text.IndexOf((byte)0);
        return zero < 0 ? text.Length : zero;
    }

    public void Dispose()
    {
        if (!stack.IsEmpty)
        {
            // In one pass, from the first output's start to the end of what
            // was written in the last (all of it when the record did not open).
            Buffers.Wipe(stack.Slice(0, stack.Length - ip.Length + (opened ? Math.Max(ipLength + 1, 1) : ip.Length)));
            stack = default;
        }
        else
        {
            Wipe(plain, ref plainArray, plainLength);
            Wipe(mac, ref macArray, macLength);
            Wipe(nonce, ref nonceArray, nonceLength);
            Wipe(ip, ref ipArray, ipLength);
        }
        plain = mac = nonce = ip = default;
    }

    private readonly void Wipe(Span<byte> output, ref byte[]? array, int length)
    {
        if (array is not null)
        {
            Buffers.Return(output, array);
            array = null;
        }
        else
        {
            Buffers.Wipe(opened ? output.Slice(0, Math.Min(Math.Max(length + 1, 1), output.Length)) : output);
        }
    }
}
