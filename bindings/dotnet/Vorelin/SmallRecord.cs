// SPDX-License-Identifier: MIT
using System;
#if VORELIN_NATIVE_LIBRARY
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Runtime.Intrinsics;
#endif

namespace Vorelin;

// A record of up to MaxLength bytes, opened in one block on the caller's
// stack: the record's zero-terminated copy first, then its four text outputs,
// each as long as the copy. Disposing wipes the bytes written: the copy, and
// each text and its zero byte (the library writes no more), by 32-byte
// vector stores inline; all of the block, with ZeroMemory, when the record
// did not open or on netstandard2.0. A record that does not fit, or holds what
// the library cannot take, goes through NativeText and RecordOutputs, which
// say why.
//
// Every step stays in this one frame and few helpers: the library's own call
// is about 400 ns, and what runs between two calls competes with it for the
// caches, so a pass or a helper less shows more than its own time.
internal unsafe ref struct SmallRecord
{
    internal const int MaxLength = 340;

    // The block the caller makes on its stack.
    internal const int BlockSize = 5 * (MaxLength + 1) + WipeSlack;

    // Past the last output: the wipe's last 32-byte store may run this far.
    private const int WipeSlack = 32;

    private readonly byte* block;
    private readonly int size; // the copy with its zero byte
    private int used;
#if VORELIN_NATIVE_LIBRARY
    private bool opened;
#endif
    private RecordOutputs.Fields fields;

    private SmallRecord(byte* block, int size)
    {
        this.block = block;
        this.size = size;
        used = BlockSize;
        fields = default;
    }

    // The record's UTF-8 copy and a zero byte at the block's start; false
    // when it does not fit or holds a zero character or a lone surrogate
    // (the block wiped), and on netstandard2.0, which has no transcoder that
    // reports those without throwing.
    internal static bool TryPlace(ReadOnlySpan<char> record, byte* block, out SmallRecord placed)
    {
        placed = default;
#if VORELIN_NATIVE_LIBRARY
        if (record.Length > MaxLength)
        {
            return false;
        }
        if (Ascii(record, block))
        {
            block[record.Length] = 0;
            placed = new SmallRecord(block, record.Length + 1);
            return true;
        }
        var copy = new Span<byte>(block, MaxLength);
        if (System.Text.Unicode.Utf8.FromUtf16(record, copy, out _, out int written, replaceInvalidSequences: false) !=
                System.Buffers.OperationStatus.Done ||
            copy.Slice(0, written).IndexOf((byte)0) >= 0)
        {
            Buffers.Wipe(copy);
            return false;
        }
        block[written] = 0;
        placed = new SmallRecord(block, written + 1);
        return true;
#else
        return false;
#endif
    }

#if VORELIN_NATIVE_LIBRARY
    // Whether the text is ASCII without a zero character, written to into as
    // such: a record is, and this small loop is the transcoder's work for it.
    private static bool Ascii(ReadOnlySpan<char> text, byte* into)
    {
        ref ushort start = ref Unsafe.As<char, ushort>(ref MemoryMarshal.GetReference(text));
        int length = text.Length, i = 0;
        if (Vector256.IsHardwareAccelerated && length >= 2 * Vector256<ushort>.Count)
        {
            // A character c is ASCII and not zero when c - 1 is below 0x7F;
            // the last block overlaps the one before.
            Vector256<ushort> one = Vector256.Create((ushort)1), top = Vector256.Create((ushort)0x7E);
            int last = length - 2 * Vector256<ushort>.Count;
            for (;; i += 2 * Vector256<ushort>.Count)
            {
                if (i > last)
                {
                    i = last;
                }
                Vector256<ushort> low = Vector256.LoadUnsafe(ref start, (nuint)i);
                Vector256<ushort> high = Vector256.LoadUnsafe(ref start, (nuint)(i + Vector256<ushort>.Count));
                if (Vector256.GreaterThanAny(Vector256.Max(low - one, high - one), top))
                {
                    return false;
                }
                Vector256.Narrow(low, high).Store(into + i);
                if (i == last)
                {
                    return true;
                }
            }
        }
        for (; i < length; i++)
        {
            ushort c = Unsafe.Add(ref start, i);
            if ((ushort)(c - 1) > 0x7E)
            {
                return false;
            }
            into[i] = (byte)c;
        }
        return true;
    }

    // Copies text to into, checking for a zero byte on the way (false at one):
    // one pass, 32 bytes at a time, the last block overlapping the one before.
    private static bool CopyWithoutZero(ReadOnlySpan<byte> text, byte* into)
    {
        ref byte start = ref MemoryMarshal.GetReference(text);
        int length = text.Length, i = 0;
        if (Vector256.IsHardwareAccelerated && length >= Vector256<byte>.Count)
        {
            int last = length - Vector256<byte>.Count;
            for (;; i += Vector256<byte>.Count)
            {
                if (i > last)
                {
                    i = last;
                }
                Vector256<byte> bytes = Vector256.LoadUnsafe(ref start, (nuint)i);
                if (Vector256.EqualsAny(bytes, Vector256<byte>.Zero))
                {
                    return false;
                }
                bytes.Store(into + i);
                if (i == last)
                {
                    return true;
                }
            }
        }
        for (; i < length; i++)
        {
            byte b = Unsafe.Add(ref start, i);
            if (b == 0)
            {
                return false;
            }
            into[i] = b;
        }
        return true;
    }
#endif

    // The record's copy and a zero byte at the block's start; false when it
    // does not fit or holds a zero byte (the block wiped).
    internal static bool TryPlace(ReadOnlySpan<byte> record, byte* block, out SmallRecord placed)
    {
        placed = default;
        if (record.Length > MaxLength)
        {
            return false;
        }
#if VORELIN_NATIVE_LIBRARY
        if (!CopyWithoutZero(record, block))
        {
            Buffers.Wipe(new Span<byte>(block, record.Length));
            return false;
        }
#else
        if (record.IndexOf((byte)0) >= 0)
        {
            return false;
        }
        record.CopyTo(new Span<byte>(block, record.Length));
#endif
        block[record.Length] = 0;
        placed = new SmallRecord(block, record.Length + 1);
        return true;
    }

    private readonly byte* Plain => block + size;
    private readonly byte* Mac => block + 2 * size;
    private readonly byte* Nonce => block + 3 * size;
    private readonly byte* Ip => block + 4 * size;

    // A record that does not open raises a VorelinException with the refusal's words.
    internal void Open(string refused)
    {
        fields = RecordOutputs.Call(block, Plain, Mac, Nonce, Ip, size, refused);
        // From the copy's start to the end of the IP text and its zero byte
        // (or the comma that says it was not written).
        used = 4 * size + Math.Max(fields.IpLength, 0) + 1;
#if VORELIN_NATIVE_LIBRARY
        opened = true;
#endif
    }

    internal readonly DeviceInfo ToInfo()
    {
        byte[] texts = new byte[fields.TextLength];
        fixed (byte* into = texts)
        {
            Gather(into);
        }
        return new DeviceInfo(texts, fields);
    }

    // Writes the texts to into, one after the other (TextLength bytes): the
    // payload, the nonce, the MAC and the IP where present.
    private readonly void Gather(byte* into)
    {
        int plain = fields.PlainLength, nonce = fields.NonceLength;
        int mac = Math.Max(fields.MacLength, 0), ip = Math.Max(fields.IpLength, 0);
#if VORELIN_NATIVE_LIBRARY
        if (Vector256.IsHardwareAccelerated && plain >= Vector256<byte>.Count)
        {
            // 32 bytes at a time, inline: the IP, the MAC and the nonce each
            // from its end backwards, a block that starts before the text
            // taking bytes from before it in the block (the block's start is
            // more than 32 bytes before any of them, as the payload's copy
            // is) and writing them over the end of the text before, which
            // is written after it; then the payload from the start, its last
            // block overlapping the one before. Nothing lands outside the
            // texts' bytes.
            int at = plain + nonce + mac;
            Backwards(Ip, ip, into + at);
            Backwards(Mac, mac, into + (at -= mac));
            Backwards(Nonce, nonce, into + (at - nonce));
            int last = plain - Vector256<byte>.Count;
            for (int i = 0;; i += Vector256<byte>.Count)
            {
                if (i > last)
                {
                    i = last;
                }
                Vector256.Load(Plain + i).Store(into + i);
                if (i == last)
                {
                    return;
                }
            }
        }
#endif
        Buffer.MemoryCopy(Plain, into, plain, plain);
        into += plain;
        Buffer.MemoryCopy(Nonce, into, nonce, nonce);
        into += nonce;
        Buffer.MemoryCopy(Mac, into, mac, mac);
        into += mac;
        Buffer.MemoryCopy(Ip, into, ip, ip);
    }

#if VORELIN_NATIVE_LIBRARY
    // Copies length bytes from text to into in 32-byte blocks from the end.
    [MethodImpl(MethodImplOptions.AggressiveInlining)]
    private static void Backwards(byte* text, int length, byte* into)
    {
        for (int end = length; end > 0; end -= Vector256<byte>.Count)
        {
            Vector256.Load(text + end - Vector256<byte>.Count).Store(into + end - Vector256<byte>.Count);
        }
    }
#endif

    // The Try shape: all of the texts, one after the other, or nothing.
    internal readonly bool Into(Span<byte> destination, out int bytesWritten, out DeviceInfoView info)
    {
        int mac = Math.Max(fields.MacLength, 0), ip = Math.Max(fields.IpLength, 0);
        int total = fields.PlainLength + fields.NonceLength + mac + ip;
        if (total > destination.Length)
        {
            bytesWritten = 0;
            info = default;
            return false;
        }
        int at = 0;
        Span<byte> payload = Take(Plain, fields.PlainLength, destination, ref at);
        Span<byte> nonce = Take(Nonce, fields.NonceLength, destination, ref at);
        Span<byte> macText = Take(Mac, mac, destination, ref at);
        Span<byte> ipText = Take(Ip, ip, destination, ref at);
        info = fields.View(payload, nonce, macText, ipText);
        bytesWritten = total;
        return true;

        static Span<byte> Take(byte* source, int length, Span<byte> into, scoped ref int at)
        {
            Span<byte> taken = into.Slice(at, length);
            new ReadOnlySpan<byte>(source, length).CopyTo(taken);
            at += length;
            return taken;
        }
    }

    public void Dispose()
    {
#if VORELIN_NATIVE_LIBRARY
        if (opened && Vector256.IsHardwareAccelerated)
        {
            WipeWritten(block, size + fields.PlainLength + 1, Mac, Math.Max(fields.MacLength, 0) + 1, Nonce,
                        fields.NonceLength + 1, Ip, Math.Max(fields.IpLength, 0) + 1);
            opened = false;
            used = 0;
            return;
        }
#endif
        Buffers.Wipe(new Span<byte>(block, used));
        used = 0;
    }

#if VORELIN_NATIVE_LIBRARY
    // The bytes written: the copy, each text and its zero byte (a MAC or IP
    // not written: the comma put there). Never inlined, as ZeroMemory is not:
    // the block dies when the caller returns, and stores into memory that is
    // read no more are what an optimiser may drop; through pointers handed to
    // a call it cannot.
    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void WipeWritten(byte* copy, int copyLength, byte* mac, int macLength, byte* nonce, int nonceLength,
                                    byte* ip, int ipLength)
    {
        Zero(copy, copyLength);
        Zero(mac, macLength);
        Zero(nonce, nonceLength);
        Zero(ip, ipLength);
    }
#endif

#if VORELIN_NATIVE_LIBRARY
    // Zeroes length bytes at at in 32-byte stores, inline; the last may run
    // up to 31 bytes past them, inside the block.
    [MethodImpl(MethodImplOptions.AggressiveInlining)]
    private static void Zero(byte* at, int length)
    {
        for (int i = 0; i < length; i += Vector256<byte>.Count)
        {
            Vector256<byte>.Zero.Store(at + i);
        }
    }
#endif
}
