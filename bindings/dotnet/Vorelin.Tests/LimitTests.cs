// SPDX-License-Identifier: MIT
using System.Runtime.InteropServices;

namespace Vorelin.Tests;

// Each form's largest input, and one more. The inputs live in memory that is
// reserved and never touched (the kernel maps its pages on first use), so a
// 2 GiB input costs nothing as long as the binding refuses it before reading:
// the limit checks come first, and the largest accepted input shows that it
// passed them by failing on the next check (the destination, a zero byte).
public unsafe class LimitTests
{
    private static void WithUntouched(long length, Action<IntPtr> use)
    {
        IntPtr memory = (IntPtr)NativeMemory.AllocZeroed((nuint)length);
        try
        {
            use(memory);
        }
        finally
        {
            NativeMemory.Free((void*)memory);
        }
    }

    private static ReadOnlySpan<byte> Span(IntPtr memory, int length) => new((void*)memory, length);

    [Theory]
    [InlineData(DeviceCrypto.MaxSpanPayloadLength, "destination")]
    [InlineData(DeviceCrypto.MaxSpanPayloadLength + 1, "payload")]
    public void Span_encryption_takes_its_largest_payload_and_no_more(int length, string refused)
    {
        WithUntouched(length, memory =>
        {
            var error = Assert.ThrowsAny<ArgumentException>(() =>
                DeviceCrypto.Encrypt("pw", Span(memory, length), new byte[32]));
            Assert.Equal(refused, error.ParamName);
        });
    }

    [Fact]
    public void String_encryption_refuses_one_byte_over_its_largest_payload()
    {
        int length = DeviceCrypto.MaxPayloadLength + 1;
        WithUntouched(length, memory =>
            Assert.Throws<ArgumentOutOfRangeException>("payload", () => DeviceCrypto.Encrypt("pw", Span(memory, length))));
        // The largest one's hex text is the longest string .NET makes.
        Assert.Equal(0x3FFFFFDF - 31, DeviceCrypto.AesHexLength(DeviceCrypto.MaxPayloadLength));
        Assert.True(DeviceCrypto.AesHexLength(length) > 0x3FFFFFDF);
    }

    [Theory]
    [InlineData(DeviceCrypto.MaxTextLength, typeof(ArgumentException))]
    [InlineData(DeviceCrypto.MaxTextLength + 1, typeof(ArgumentOutOfRangeException))]
    public void Byte_texts_take_the_largest_array_less_its_zero_byte(int length, Type expected)
    {
        // Zero-filled: a text that passes the length check fails on its first byte.
        WithUntouched(length, memory =>
        {
            Exception error = Assert.ThrowsAny<ArgumentException>(() => DeviceCrypto.CommKey(Span(memory, length)));
            Assert.Equal(expected, error.GetType());
            Exception decrypt = Assert.ThrowsAny<ArgumentException>(() =>
                DeviceCrypto.Decrypt(Span(memory, length), "00"u8));
            Assert.Equal(expected, decrypt.GetType());
        });
    }

    [Theory]
    [InlineData(DeviceCrypto.MaxRecordLength, typeof(ArgumentException))]
    [InlineData(DeviceCrypto.MaxRecordLength + 1, typeof(ArgumentOutOfRangeException))]
    public void Records_take_their_largest_length_and_no_more(int length, Type expected)
    {
        WithUntouched(length, memory =>
            Assert.Equal(expected, Assert.ThrowsAny<ArgumentException>(() => DeviceCrypto.OpenDeviceInfo(Span(memory, length))).GetType()));
        Assert.True(4L * (DeviceCrypto.MaxRecordLength + 1) <= 0x7FFFFFC7, "four outputs fit the largest array");
        Assert.True(4L * (DeviceCrypto.MaxRecordLength + 2) > 0x7FFFFFC7, "the limit is the largest that fits");
    }

    [Fact]
    public void A_string_text_over_the_limit_in_utf8_is_refused()
    {
        // 3 bytes per character in UTF-8: one character past a third of the limit.
        string text = new('\u20ac', DeviceCrypto.MaxTextLength / 3 + 1);
        Assert.Throws<ArgumentOutOfRangeException>("text", () => DeviceCrypto.CommKey(text));
    }
}
