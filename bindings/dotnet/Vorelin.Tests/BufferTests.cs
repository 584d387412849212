// SPDX-License-Identifier: MIT
namespace Vorelin.Tests;

// Destinations carved from a larger array: the binding writes the hex text
// inside the destination and nothing around it, at the exact documented size
// and above it, and refuses one byte less with nothing written.
public class BufferTests
{
    private const int Guard = 64;
    private const byte GuardByte = 0xA5;

    [Theory]
    [InlineData(0)]
    [InlineData(15)]
    [InlineData(16)]
    [InlineData(17)]
    [InlineData(1000)]
    public void Encrypt_writes_only_inside_its_destination(int plainLength)
    {
        byte[] payload = Enumerable.Range(0, plainLength).Select(i => (byte)(i * 7)).ToArray();
        string expected = DeviceCrypto.Encrypt("pw", payload);
        int hexLength = (int)DeviceCrypto.AesHexLength(plainLength);
        Assert.Equal(hexLength, expected.Length);
        foreach (int size in new[] { hexLength, hexLength + 1, hexLength + 40 })
        {
            byte[] whole = Enumerable.Repeat(GuardByte, Guard + size + Guard).ToArray();
            Span<byte> destination = whole.AsSpan(Guard, size);
            Assert.Equal(hexLength, DeviceCrypto.Encrypt("pw", payload, destination));
            Assert.Equal(expected, System.Text.Encoding.ASCII.GetString(destination[..hexLength]));
            AssertGuards(whole, size, $"size {size}");
            // Past the text only the library's zero byte, where there is room.
            if (size > hexLength)
            {
                Assert.Equal(0, destination[hexLength]);
                Assert.All(destination[(hexLength + 1)..].ToArray(), b => Assert.Equal(GuardByte, b));
            }
        }
        byte[] tooShort = Enumerable.Repeat(GuardByte, Guard + hexLength - 1 + Guard).ToArray();
        Assert.Throws<ArgumentException>("destination", () =>
            DeviceCrypto.Encrypt("pw"u8, payload, tooShort.AsSpan(Guard, hexLength - 1)));
        Assert.All(tooShort, b => Assert.Equal(GuardByte, b));
    }

    private static void AssertGuards(byte[] whole, int size, string what)
    {
        for (int i = 0; i < Guard; i++)
        {
            Assert.True(whole[i] == GuardByte, $"{what}: byte {i - Guard} before the destination changed");
            Assert.True(whole[Guard + size + i] == GuardByte, $"{what}: byte {i} after the destination changed");
        }
    }
}

// The Try forms write their output from the destination's start and nothing
// else: all of it when it fits (true), nothing when it does not (false).
public class TryFormTests
{
    private const int Guard = 64;
    private const byte GuardByte = 0xA5;

    private static byte[] Guarded(int size) => Enumerable.Repeat(GuardByte, Guard + size + Guard).ToArray();

    // Everything but [Guard, Guard + written) still holds the guard byte.
    private static void AssertOnlyWritten(byte[] whole, int written, string what)
    {
        for (int i = 0; i < whole.Length; i++)
        {
            if (i < Guard || i >= Guard + written)
            {
                Assert.True(whole[i] == GuardByte, $"{what}: byte {i - Guard} of the destination changed");
            }
        }
    }

    [Theory]
    [InlineData(0)]
    [InlineData(15)]
    [InlineData(16)]
    [InlineData(300)] // its hex goes through a pooled array
    public void TryDecrypt_writes_the_payload_or_nothing(int plainLength)
    {
        byte[] payload = Enumerable.Range(0, plainLength).Select(i => (byte)(i * 7 + 1)).ToArray();
        string hex = DeviceCrypto.Encrypt("pw", payload);
        foreach (int size in new[] { plainLength, plainLength + 1, plainLength + 40 })
        {
            byte[] whole = Guarded(size), bytesWhole = Guarded(size);
            Assert.True(DeviceCrypto.TryDecrypt("pw", hex + "\n", whole.AsSpan(Guard, size), out int written));
            Assert.True(DeviceCrypto.TryDecrypt("pw"u8, System.Text.Encoding.ASCII.GetBytes(hex), bytesWhole.AsSpan(Guard, size),
                                                out int bytesWritten, HexDecoding.Lenient));
            Assert.Equal((plainLength, plainLength), (written, bytesWritten));
            Assert.Equal(payload, whole.AsSpan(Guard, written).ToArray());
            Assert.Equal(payload, bytesWhole.AsSpan(Guard, written).ToArray());
            AssertOnlyWritten(whole, written, $"size {size}");
            AssertOnlyWritten(bytesWhole, written, $"size {size}, bytes");
        }
        if (plainLength > 0)
        {
            byte[] short1 = Guarded(plainLength - 1);
            Assert.False(DeviceCrypto.TryDecrypt("pw", hex, short1.AsSpan(Guard, plainLength - 1), out int none));
            Assert.Equal(0, none);
            AssertOnlyWritten(short1, 0, "one byte short");
        }
        // A refusal is an exception, as in the allocating form, with nothing written.
        byte[] refused = Guarded(400);
        Assert.Throws<VorelinException>(() => DeviceCrypto.TryDecrypt("pW", hex, refused.AsSpan(Guard, 400), out _));
        AssertOnlyWritten(refused, 0, "refused");
    }

    [Theory]
    [InlineData("MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1,tsw=-3")]
    [InlineData("ssh=5,ccp=0")]
    [InlineData("IP=,MAC=")]
    [InlineData("ssh=2,MAC=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")] // over the stack's outputs
    public void TryOpenDeviceInfo_writes_the_texts_or_nothing(string inner)
    {
        string record = DeviceCrypto.SealRecord("a1b2c3", inner);
        DeviceInfo info = DeviceCrypto.OpenDeviceInfo(record);
        int total = info.Payload.Length + info.Nonce.Length + (info.Mac?.Length ?? 0) + (info.Ip?.Length ?? 0);
        foreach (int size in new[] { total, total + 1, total + 40 })
        {
            byte[] whole = Guarded(size);
            Assert.True(DeviceCrypto.TryOpenDeviceInfo(record + "\r\n", whole.AsSpan(Guard, size), out int written,
                                                       out DeviceInfoView view));
            Assert.Equal(total, written);
            Assert.Equal(info.Payload.ToArray(), view.Payload.ToArray());
            Assert.Equal(info.Nonce.ToArray(), view.Nonce.ToArray());
            Assert.Equal((info.Mac.HasValue, info.Ip.HasValue), (view.HasMac, view.HasIp));
            Assert.Equal(info.Mac?.ToArray() ?? [], view.Mac.ToArray());
            Assert.Equal(info.Ip?.ToArray() ?? [], view.Ip.ToArray());
            Assert.Equal((info.Ssh, info.Brd, info.Tsw, info.Ccp), (view.Ssh, view.Brd, view.Tsw, view.Ccp));
            AssertOnlyWritten(whole, written, $"size {size}");
            // The view's texts are the destination's bytes.
            Assert.True(view.Payload.Overlaps(whole.AsSpan(Guard, size)));
        }
        byte[] short1 = Guarded(total - 1);
        Assert.False(DeviceCrypto.TryOpenDeviceInfo(System.Text.Encoding.ASCII.GetBytes(record), short1.AsSpan(Guard, total - 1),
                                                    out int none, out DeviceInfoView empty));
        Assert.Equal(0, none);
        Assert.True(empty.Payload.IsEmpty && !empty.HasMac && empty.Ssh is null);
        AssertOnlyWritten(short1, 0, "one byte short");
    }
}
