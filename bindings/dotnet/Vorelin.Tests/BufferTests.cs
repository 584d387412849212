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
