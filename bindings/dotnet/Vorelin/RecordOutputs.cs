// SPDX-License-Identifier: MIT
using System;
using System.Buffers;
#if VORELIN_NATIVE_LIBRARY
using System.Numerics;
using System.Runtime.Intrinsics;
#endif

namespace Vorelin;

// What the library wrote for one record that SmallRecord's block does not
// hold: its four text outputs, each as long as the record and its zero byte
// (quarters of the caller's stack scratch when they fit, else four pooled
// arrays), and the integers. Disposing wipes the outputs: on the stack every
// byte up to the end of the last text and its zero byte (all of them when the
// record did not open), in one pass; a pooled array over its whole used length.
internal ref struct RecordOutputs
{
    private const int Sentinel = unchecked((int)0xBAADF00D);

    // The digits of Sentinel's magnitude.
    private static ReadOnlySpan<byte> SentinelDigits => "1163005939"u8;

    // What one call read back: the texts' lengths and the integers.
    internal struct Fields
    {
        internal int PlainLength, NonceLength, MacLength, IpLength; // MAC, IP: -1 when absent
        internal int Ssh, Brd, Tsw, Ccp;
        internal int Present; // the integers written: bit 0 ssh, 1 brd, 2 tsw, 3 ccp

        // The four texts' bytes together.
        internal readonly int TextLength => PlainLength + NonceLength + Math.Max(MacLength, 0) + Math.Max(IpLength, 0);

        internal readonly int? Value(int value, int bit) => (Present & bit) != 0 ? value : null;

        internal readonly DeviceInfoView View(ReadOnlySpan<byte> payload, ReadOnlySpan<byte> nonce, ReadOnlySpan<byte> mac,
                                              ReadOnlySpan<byte> ip) =>
            new(payload, nonce, MacLength >= 0, mac, IpLength >= 0, ip, Value(Ssh, 1), Value(Brd, 2), Value(Tsw, 4),
                Value(Ccp, 8));
    }

    private Span<byte> plain, mac, nonce, ip;
    // On the stack: the four outputs, one after the other.
    private Span<byte> stack;
    private byte[]? plainArray, macArray, nonceArray, ipArray;
    private bool opened;
    private Fields fields;

    internal readonly Fields Written => fields;

    internal readonly ReadOnlySpan<byte> Payload => plain.Slice(0, fields.PlainLength);

    internal readonly ReadOnlySpan<byte> Nonce => nonce.Slice(0, fields.NonceLength);

    internal readonly ReadOnlySpan<byte> Mac => fields.MacLength >= 0 ? mac.Slice(0, fields.MacLength) : default;

    internal readonly ReadOnlySpan<byte> Ip => fields.IpLength >= 0 ? ip.Slice(0, fields.IpLength) : default;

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
        fixed (byte* recordPointer = record)
        fixed (byte* plainPointer = plain)
        fixed (byte* macPointer = mac)
        fixed (byte* noncePointer = nonce)
        fixed (byte* ipPointer = ip)
        {
            fields = Call(recordPointer, plainPointer, macPointer, noncePointer, ipPointer, record.Length, refused);
        }
        opened = true;
    }

    // Opens the zero-terminated record into the four outputs, each size
    // bytes, and reads back what was written.
    internal static unsafe Fields Call(byte* record, byte* plain, byte* mac, byte* nonce, byte* ip, int size, string refused)
    {
        int* numbers = stackalloc int[4] { Sentinel, Sentinel, Sentinel, Sentinel };
        try
        {
            // No field's value holds a comma: a text output that still starts
            // with one was not written.
            *mac = (byte)',';
            *ip = (byte)',';
            if (Native.DecryptDeviceInfo(record, plain, mac, nonce, numbers, numbers + 1, numbers + 2, numbers + 3, ip) != 1)
            {
                throw new VorelinException(refused);
            }
            Fields read = default;
            read.PlainLength = LengthToZero(plain, size);
            read.NonceLength = LengthToZero(nonce, size);
            read.MacLength = *mac == ',' ? -1 : LengthToZero(mac, size);
            read.IpLength = *ip == ',' ? -1 : LengthToZero(ip, size);
            // Which integers kept their start value, then which of those the
            // inner record names (bit i: numbers[i]).
            int kept = (numbers[0] == Sentinel ? 1 : 0) | (numbers[1] == Sentinel ? 2 : 0) |
                       (numbers[2] == Sentinel ? 4 : 0) | (numbers[3] == Sentinel ? 8 : 0);
            // Only a field with a minus sign gives a negative integer, as the
            // start value is: a typical record has none, and no field need be read.
            int named = kept == 0 || !Holds(plain, read.PlainLength, size, (byte)'-')
                            ? 0
                            : Named(new ReadOnlySpan<byte>(plain, read.PlainLength), kept);
            read.Present = 15 & ~(kept & ~named);
            read.Ssh = numbers[0];
            read.Brd = numbers[1];
            read.Tsw = numbers[2];
            read.Ccp = numbers[3];
            return read;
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
        // The library reads a field's decimal digits, after any zeros, into
        // its magnitude, and saturates past 32 bits: a field that gave the
        // start value spells its digits. Without them, as in a typical
        // record, every kept integer is absent and no field need be read.
        if (inner.IndexOf(SentinelDigits) < 0)
        {
            return 0;
        }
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

    // Whether text[0..length) holds b; the text is in an output of size bytes,
    // which the 32-byte blocks stay inside.
    private static unsafe bool Holds(byte* text, int length, int size, byte b)
    {
#if VORELIN_NATIVE_LIBRARY
        if (Vector256.IsHardwareAccelerated && size >= Vector256<byte>.Count)
        {
            for (int i = 0; i < length; i += Vector256<byte>.Count)
            {
                int at = Math.Min(i, size - Vector256<byte>.Count);
                // Bit k: the byte at i + k.
                uint found = Vector256.Equals(Vector256.Load(text + at), Vector256.Create(b)).ExtractMostSignificantBits() >>
                             (i - at);
                if (length - i < Vector256<byte>.Count)
                {
                    found &= (1u << (length - i)) - 1;
                }
                if (found != 0)
                {
                    return true;
                }
            }
            return false;
        }
#endif
        return new ReadOnlySpan<byte>(text, length).IndexOf(b) >= 0;
    }

    // The length of the text of up to length bytes up to its zero byte (all
    // of it without one). The texts are short: 32 bytes at a time, inline, in
    // blocks inside the output (the last one overlapping the one before).
    private static unsafe int LengthToZero(byte* text, int length)
    {
#if VORELIN_NATIVE_LIBRARY
        if (Vector256.IsHardwareAccelerated && length >= Vector256<byte>.Count)
        {
            int last = length - Vector256<byte>.Count;
            for (int i = 0;; i += Vector256<byte>.Count)
            {
                if (i > last)
                {
                    i = last;
                }
                uint zeros = Vector256.Equals(Vector256.Load(text + i), Vector256<byte>.Zero).ExtractMostSignificantBits();
                if (zeros != 0)
                {
                    return i + BitOperations.TrailingZeroCount(zeros);
                }
                if (i == last)
                {
                    return length;
                }
            }
        }
#endif
        int zero = new ReadOnlySpan<byte>(text, length).IndexOf((byte)0);
        return zero < 0 ? length : zero;
    }

    public void Dispose()
    {
        if (!stack.IsEmpty)
        {
            // In one pass, from the first output's start to the end of what
            // was written in the last (all of it when the record did not open).
            Buffers.Wipe(stack.Slice(0, stack.Length - ip.Length + (opened ? Math.Max(fields.IpLength + 1, 1) : ip.Length)));
            stack = default;
        }
        else
        {
            Wipe(plain, ref plainArray, fields.PlainLength);
            Wipe(mac, ref macArray, fields.MacLength);
            Wipe(nonce, ref nonceArray, fields.NonceLength);
            Wipe(ip, ref ipArray, fields.IpLength);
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
