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
    public void String_encryption_takes_its_largest_payload_and_no_more()
    {
        // The largest passes its check and fails on the password's zero.
        int largest = DeviceCrypto.MaxPayloadLength;
        WithUntouched(largest, memory =>
            Assert.Throws<ArgumentException>("password", () => DeviceCrypto.Encrypt("p\0", Span(memory, largest))));
        int length = DeviceCrypto.MaxPayloadLength + 1;
        WithUntouched(length, memory =>
            Assert.Throws<ArgumentOutOfRangeException>("payload", () => DeviceCrypto.Encrypt("pw", Span(memory, length))));
        // The largest one's hex text is the longest string .NET makes.
        Assert.Equal(0x3FFFFFDF - 31, DeviceCrypto.AesHexLength(DeviceCrypto.MaxPayloadLength));
        Assert.True(DeviceCrypto.AesHexLength(length) > 0x3FFFFFDF);
    }

    public static TheoryData<string, Func<IntPtr, int, Exception>> ByteTexts() => new()
    {
        { "text", (m, n) => Assert.ThrowsAny<ArgumentException>(() => DeviceCrypto.CommKey(Span(m, n))) },
        { "password", (m, n) => Assert.ThrowsAny<ArgumentException>(() => DeviceCrypto.Decrypt(Span(m, n), "00"u8)) },
        { "hexText", (m, n) => Assert.ThrowsAny<ArgumentException>(() => DeviceCrypto.Decrypt("pw"u8, Span(m, n))) },
        { "hexText", (m, n) => Assert.ThrowsAny<ArgumentException>(() => DeviceCrypto.Decrypt("pw"u8, Span(m, n), HexDecoding.Lenient)) },
        { "hexText", (m, n) => Assert.ThrowsAny<ArgumentException>(() => DeviceCrypto.TryDecrypt("pw"u8, Span(m, n), new byte[16], out _)) },
        { "record", (m, n) => Assert.ThrowsAny<ArgumentException>(() => DeviceCrypto.OpenDeviceInfo(Span(m, n))) },
        { "record", (m, n) => Assert.ThrowsAny<ArgumentException>(() => DeviceCrypto.TryOpenDeviceInfo(Span(m, n), new byte[16], out _, out _)) },
        { "nonce", (m, n) => Assert.ThrowsAny<ArgumentException>(() => DeviceCrypto.SealRecord(Span(m, n), "ssh=1"u8)) },
    };

    // A text and its zero byte fill the largest array (Array.MaxLength): the
    // largest of each kind (hex texts and records among them) passes the
    // length check and, zero-filled, fails on its first byte; one more is
    // over the limit.
    [Theory]
    [MemberData(nameof(ByteTexts))]
    public void Byte_texts_take_the_largest_array_less_its_zero_byte(string parameter, Func<IntPtr, int, Exception> call)
    {
        Assert.True(DeviceCrypto.MaxTextLength + 1 == Array.MaxLength, "a text and its zero byte fill the largest array");
        Assert.Equal(DeviceCrypto.MaxTextLength, DeviceCrypto.MaxRecordLength);
        foreach ((int length, Type expected) in new[]
                 {
                     (DeviceCrypto.MaxTextLength, typeof(ArgumentException)),
                     (DeviceCrypto.MaxTextLength + 1, typeof(ArgumentOutOfRangeException)),
                 })
        {
            WithUntouched(length, memory =>
            {
                var error = (ArgumentException)call(memory, length);
                Assert.Equal((expected, parameter), (error.GetType(), error.ParamName));
            });
        }
    }

    [Fact]
    public void A_sealed_payload_is_at_most_the_string_encryptions()
    {
        int largest = DeviceCrypto.MaxPayloadLength;
        WithUntouched(largest + 1, memory =>
        {
            // Zero-filled: the largest fails on its first byte, one more on its length.
            Assert.Throws<ArgumentException>("payload", () => DeviceCrypto.SealRecord("n"u8, Span(memory, largest)));
            Assert.Throws<ArgumentOutOfRangeException>("payload", () => DeviceCrypto.SealRecord("n"u8, Span(memory, largest + 1)));
        });
    }

    [Fact]
    public void A_string_text_over_the_limit_in_utf8_is_refused()
    {
        // 3 bytes per character in UTF-8: one character past a third of the limit.
        string text = new('\u20ac', DeviceCrypto.MaxTextLength / 3 + 1);
        Assert.Throws<ArgumentOutOfRangeException>("text", () => DeviceCrypto.CommKey(text));
    }
}
