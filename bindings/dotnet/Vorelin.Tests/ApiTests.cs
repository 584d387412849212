// SPDX-License-Identifier: MIT
using System.Text;

namespace Vorelin.Tests;

public class ApiTests
{
    private static readonly byte[] Payload = Encoding.ASCII.GetBytes("payload of twenty b");

    public static TheoryData<string, Action, Type, string> Errors() => new()
    {
        { "null text", () => DeviceCrypto.CommKey((string)null!), typeof(ArgumentNullException), "text" },
        { "null part2", () => DeviceCrypto.Signature("a", null!, "c"), typeof(ArgumentNullException), "part2" },
        { "null signature", () => DeviceCrypto.VerifySignature("a", "b", "c", null!), typeof(ArgumentNullException), "signature" },
        { "null password", () => DeviceCrypto.Encrypt((string)null!, Payload), typeof(ArgumentNullException), "password" },
        { "null hex text", () => DeviceCrypto.Decrypt("p", (string)null!), typeof(ArgumentNullException), "hexText" },
        { "null record", () => DeviceCrypto.OpenDeviceInfo((string)null!), typeof(ArgumentNullException), "record" },
        { "zero in a text", () => DeviceCrypto.CommKey("a\0b"), typeof(ArgumentException), "zero character at index 1" },
        { "zero in text bytes", () => DeviceCrypto.CommKey(new byte[] { 97, 0 }), typeof(ArgumentException), "zero byte at offset 1" },
        { "zero in part3", () => DeviceCrypto.Signature("a", "b", "\0"), typeof(ArgumentException), "part3" },
        { "zero in a password", () => DeviceCrypto.Encrypt("p\0", Payload), typeof(ArgumentException), "password" },
        { "zero in a record", () => DeviceCrypto.OpenDeviceInfo("nonce=a\0"), typeof(ArgumentException), "zero character at index 7 (Parameter 'record')" },
        { "zero in record bytes", () => DeviceCrypto.OpenDeviceInfo("nonce=\u00e9\0"u8), typeof(ArgumentException), "zero byte at offset 8 (Parameter 'record')" },
        { "zero in long record bytes", () => DeviceCrypto.TryOpenDeviceInfo(Encoding.ASCII.GetBytes(new string('a', 40) + "\0" + new string('b', 30)), new byte[8], out _, out _), typeof(ArgumentException), "zero byte at offset 40 (Parameter 'record')" },
        { "zero in a record opened into a span", () => DeviceCrypto.TryOpenDeviceInfo("n\0", new byte[8], out _, out _), typeof(ArgumentException), "zero character at index 1" },
        { "lone surrogate in a record", () => DeviceCrypto.OpenDeviceInfo("nonce=\u00e9\udc00"), typeof(ArgumentException), "lone surrogate at index 7, which has no UTF-8 form (Parameter 'record')" },
        { "lone surrogate", () => DeviceCrypto.CommKey("\ud800"), typeof(ArgumentException), "lone surrogate at index 0, which has no UTF-8 form (Parameter 'text')" },
        { "lone surrogate in a long text", () => DeviceCrypto.CommKey(new string('a', 300) + "\udc00"), typeof(ArgumentException), "lone surrogate at index 300" },
        { "lone surrogate in a password", () => DeviceCrypto.Encrypt("\ud800", Payload), typeof(ArgumentException), "password" },
        { "lone surrogate in a nonce", () => DeviceCrypto.SealRecord("n\ud800", "ssh=1"), typeof(ArgumentException), "nonce" },
        { "lone surrogate in hex", () => DeviceCrypto.Decrypt("p", "00\ud800"), typeof(ArgumentException), "hexText" },
        { "zero in hex", () => DeviceCrypto.Decrypt("p", "00\0"), typeof(ArgumentException), "hexText" },
        { "zero in hex bytes", () => DeviceCrypto.Decrypt("p"u8, "00\0"u8), typeof(ArgumentException), "hexText" },
        { "non-hex character", () => DeviceCrypto.Decrypt("p", new string('0', 10) + "z" + new string('0', 21)), typeof(HexFormatException), "hexText: 'z' at byte offset 10" },
        { "non-hex character outside ASCII", () => DeviceCrypto.Decrypt("p", "0 \u00e9"), typeof(HexFormatException), "hexText: byte 0xc3 at byte offset 2 is" },
        { "non-hex character of three bytes", () => DeviceCrypto.Decrypt("p", "\u20ac"), typeof(HexFormatException), "byte 0xe2 at byte offset 0 is" },
        { "non-hex pair of surrogates", () => DeviceCrypto.Decrypt("p", "0\ud83d\ude00"), typeof(HexFormatException), "byte 0xf0 at byte offset 1 is" },
        { "non-hex high byte", () => DeviceCrypto.Decrypt("p"u8, [.. "0"u8, 0xc3, 0xa9]), typeof(HexFormatException), "byte 0xc3 at byte offset 1" },
        { "0x prefix", () => DeviceCrypto.Decrypt("p", "0x" + new string('0', 30)), typeof(HexFormatException), "'x' at byte offset 1" },
        { "no digits", () => DeviceCrypto.Decrypt("p", " \n"), typeof(HexFormatException), "no hex digits" },
        { "odd digits", () => DeviceCrypto.Decrypt("p", new string('0', 33)), typeof(HexFormatException), "odd number of hex digits (33)" },
        { "partial block", () => DeviceCrypto.Decrypt("p", new string('0', 34)), typeof(HexFormatException), "17 bytes, not whole 16-byte blocks" },
        { "wrong password", () => DeviceCrypto.Decrypt("passw0rd", DeviceCrypto.Encrypt("password", Payload)), typeof(VorelinException), "decryption failed: wrong password or damaged ciphertext" },
        { "lenient empty", () => DeviceCrypto.Decrypt("p", "", HexDecoding.Lenient), typeof(VorelinException), "decryption failed" },
        { "unknown decoding", () => DeviceCrypto.Decrypt("p", "00", (HexDecoding)7), typeof(ArgumentException), "decoding" },
        { "record without nonce", () => DeviceCrypto.OpenDeviceInfo("data=00"), typeof(VorelinException), "the record did not open" },
        { "record with empty nonce", () => DeviceCrypto.OpenDeviceInfo("data=00,nonce="), typeof(VorelinException), "the record did not open" },
        { "empty nonce", () => DeviceCrypto.SealRecord("", "ssh=1"), typeof(ArgumentException), "nonce is empty" },
        { "comma in a nonce", () => DeviceCrypto.SealRecord("a,b", "ssh=1"), typeof(ArgumentException), "',' at byte offset 1" },
        { "equals sign in nonce bytes", () => DeviceCrypto.SealRecord("\u00e9="u8, "ssh=1"u8), typeof(ArgumentException), "'=' at byte offset 2" },
        { "zero in a sealed payload", () => DeviceCrypto.SealRecord("n", "a\0"), typeof(ArgumentException), "payload" },
        { "null sealed payload", () => DeviceCrypto.SealRecord("n", null!), typeof(ArgumentNullException), "payload" },
        { "negative length", () => DeviceCrypto.AesHexLength(-1), typeof(ArgumentOutOfRangeException), "payloadLength" },
    };

    [Theory]
    [MemberData(nameof(Errors))]
    public void Bad_input_raises_its_documented_exception(string name, Action call, Type expected, string fragment)
    {
        Exception error = Assert.ThrowsAny<Exception>(call);
        Assert.True(error.GetType() == expected, $"{name}: {error.GetType().Name}: {error.Message}");
        Assert.Contains(fragment, error.Message + " " + (error as ArgumentException)?.ParamName, StringComparison.Ordinal);
    }

    [Fact]
    public void Hex_format_errors_name_the_offset_and_are_library_errors()
    {
        var error = Assert.Throws<HexFormatException>(() => DeviceCrypto.Decrypt("p", "0011 22-"));
        Assert.Equal(7, error.Offset);
        Assert.IsAssignableFrom<VorelinException>(error);
        // As the platform's ciphers report a failed decryption.
        Assert.IsAssignableFrom<System.Security.Cryptography.CryptographicException>(error);
        Assert.Null(Assert.Throws<HexFormatException>(() => DeviceCrypto.Decrypt("p", "00")).Offset);
    }

    // Strict reading: white space, wrapped lines and either case; one final
    // line end left out in lenient reading and in records too.
    [Theory]
    [InlineData("lower", false)]
    [InlineData("upper", false)]
    [InlineData("wrapped", false)]
    [InlineData("crlf", true)]
    [InlineData("lf", true)]
    public void Ciphertext_reads_as_the_tool_reads_it(string form, bool lenientToo)
    {
        string hex = DeviceCrypto.Encrypt("pw", Payload);
        string text = form switch
        {
            "upper" => hex.ToUpperInvariant(),
            "wrapped" => " " + hex[..32] + "\n\t" + hex[32..] + "\r\n",
            "crlf" => hex + "\r\n",
            "lf" => hex + "\n",
            _ => hex,
        };
        Assert.Equal(Payload, DeviceCrypto.Decrypt("pw", text));
        Assert.Equal(Payload, DeviceCrypto.Decrypt("pw"u8, Encoding.ASCII.GetBytes(text)));
        if (lenientToo)
        {
            Assert.Equal(Payload, DeviceCrypto.Decrypt("pw", text, HexDecoding.Lenient));
        }
    }

    [Fact]
    public void Lenient_reading_is_the_librarys_own()
    {
        // "0x" reads as the byte 0 in the library's decoding, so the first
        // block changes and the padding check still passes on the last.
        string hex = DeviceCrypto.Encrypt("pw", new byte[20]);
        byte[] plain = DeviceCrypto.Decrypt("pw", "0x" + hex[2..], HexDecoding.Lenient);
        Assert.Equal(20, plain.Length);
        Assert.Throws<HexFormatException>(() => DeviceCrypto.Decrypt("pw", "0x" + hex[2..]));
    }

    [Fact]
    public void Texts_are_utf8_on_every_platform()
    {
        Assert.Equal(DeviceCrypto.CommKey("h\u00e9llo"), DeviceCrypto.CommKey(Convert.FromHexString("68c3a96c6c6f")));
        Assert.Equal(DeviceCrypto.Signature("\u20ac", "b", "c"), DeviceCrypto.Signature(Convert.FromHexString("e282ac"), "b"u8, "c"u8));
        Assert.Equal(DeviceCrypto.Encrypt("p\u00e4", Payload), DeviceCrypto.Encrypt(Convert.FromHexString("70c3a4"), Payload));
        Assert.Equal("kAFQmDzST7DWlj99KOF/cg==", DeviceCrypto.CommKey("abc"));
        Assert.Equal("1B2M2Y8AsgTpgAmY7PhCfg==", DeviceCrypto.CommKey(""));
    }

    [Fact]
    public void Empty_password_and_empty_payload_are_accepted()
    {
        string hex = DeviceCrypto.Encrypt("", ReadOnlySpan<byte>.Empty);
        Assert.Equal(32, hex.Length);
        Assert.Empty(DeviceCrypto.Decrypt("", hex));
        Assert.Empty(DeviceCrypto.Decrypt(ReadOnlySpan<byte>.Empty, Encoding.ASCII.GetBytes(hex)));
    }

    [Fact]
    public void Signature_joins_part1_part3_part2_and_verifies_in_either_case()
    {
        string signature = DeviceCrypto.Signature("ab", "c", "");
        Assert.Equal(signature, DeviceCrypto.Signature("a", "", "bc"));
        Assert.NotEqual(DeviceCrypto.Signature("a", "b", "c"), DeviceCrypto.Signature("a", "c", "b"));
        Assert.True(DeviceCrypto.VerifySignature("ab", "c", "", signature));
        Assert.True(DeviceCrypto.VerifySignature("ab", "c", "", signature.ToUpperInvariant()));
        Assert.True(DeviceCrypto.VerifySignature("ab"u8, "c"u8, ""u8, Encoding.ASCII.GetBytes(signature)));
        string changed = signature[..63] + (signature[63] == '0' ? '1' : '0');
        Assert.False(DeviceCrypto.VerifySignature("ab", "c", "", changed));
        Assert.False(DeviceCrypto.VerifySignature("ab", "c", "", signature[..63]));
        Assert.False(DeviceCrypto.VerifySignature("ab", "c", "", signature + "0"));
        // A character whose low byte is a hex digit is still not one.
        int digit = 0;
        while (signature[digit] < 'a')
        {
            digit++;
        }
        Assert.False(DeviceCrypto.VerifySignature("ab", "c", "",
            signature[..digit] + (char)(signature[digit] + 0x100) + signature[(digit + 1)..]));
        Assert.False(DeviceCrypto.VerifySignature("a", "c", "b", DeviceCrypto.Signature("a", "b", "c")));
    }

    [Theory]
    [InlineData(0, 32)]
    [InlineData(15, 32)]
    [InlineData(16, 64)]
    [InlineData(17, 64)]
    [InlineData(int.MaxValue, 4294967296)]
    public void Hex_length_follows_the_header(long payload, long hex) => Assert.Equal(hex, DeviceCrypto.AesHexLength(payload));

    // The binding opens a record in one call; an integer that reads back as
    // its start value is present when the inner record names it among the
    // first 20 fields the library reads. Fields holding that value and its
    // complement, beside absent ones and names the library does not read
    // (the 21st field, a longer name), tell whether they are sorted right.
    [Theory]
    [InlineData("ssh=-1163005939,tsw=1163005938", -1163005939, null, 1163005938, null)]
    [InlineData("brd=-1163005939,ccp=-1163005939", null, -1163005939, null, -1163005939)]
    [InlineData("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,ssh=-1163005939", null, null, null, null)]
    [InlineData("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,ssh=-1163005939", -1163005939, null, null, null)]
    [InlineData("sshx=-1163005939,xbrd=-1163005939,ts=-1163005939,ccp=-1163005939=1", null, null, null, -1163005939)]
    [InlineData("tsw,ccp=,brd==-1163005939", null, 0, 0, 0)]
    [InlineData("MAC=m,ssh=0,brd=-1,tsw=2147483647,ccp=-2147483648", 0, -1, int.MaxValue, int.MinValue)]
    [InlineData("IP=", null, null, null, null)]
    [InlineData("ssh=-01163005939,brd=1163005939", -1163005939, 1163005939, null, null)]
    public void Device_record_integers_are_present_only_when_written(string inner, int? ssh, int? brd, int? tsw, int? ccp)
    {
        string record = "data=" + DeviceCrypto.Encrypt("nonce1", Encoding.ASCII.GetBytes(inner)) + ",nonce=nonce1\n";
        DeviceInfo info = DeviceCrypto.OpenDeviceInfo(record);
        Assert.Equal(inner, Encoding.ASCII.GetString(info.Payload.Span));
        Assert.Equal("nonce1", Encoding.ASCII.GetString(info.Nonce.Span));
        Assert.Equal((ssh, brd, tsw, ccp), (info.Ssh, info.Brd, info.Tsw, info.Ccp));
        Assert.Equal(inner.Contains("MAC=", StringComparison.Ordinal), info.Mac.HasValue);
        Assert.Equal(inner.Contains("IP=", StringComparison.Ordinal), info.Ip.HasValue);
    }

    // Each text output is read up to its zero byte: every length around the
    // eight-byte steps the binding reads in, with bytes of every high bit.
    [Fact]
    public void Device_record_texts_keep_their_length()
    {
        for (int n = 0; n <= 40; n++)
        {
            string mac = string.Concat(Enumerable.Range(0, n).Select(i => "0123456789abcdef:ABCDEF-xyz"[i % 27]));
            string nonce = "n" + new string('9', n);
            byte[] inner = Encoding.UTF8.GetBytes($"MAC={mac},IP=\u00ff{mac}");
            DeviceInfo info = DeviceCrypto.OpenDeviceInfo(Encoding.UTF8.GetBytes(
                "data=" + DeviceCrypto.Encrypt(nonce, inner) + ",nonce=" + nonce));
            Assert.Equal(inner, info.Payload.ToArray());
            Assert.Equal(nonce, Encoding.ASCII.GetString(info.Nonce.Span));
            Assert.Equal(mac, info.MacString);
            Assert.Equal("\u00ff" + mac, info.IpString);
        }
    }

    // A record of up to 340 bytes opens in one block on the stack, a longer
    // one in pooled memory: on either side of the line, in every form, as
    // ASCII and with a character that takes two bytes in UTF-8, it gives the
    // same fields (an integer of the start value among them).
    [Theory]
    [InlineData(339)]
    [InlineData(340)]
    [InlineData(341)]
    public void Records_open_alike_either_side_of_the_stack_block(int length)
    {
        string inner = "MAC=aa:bb,IP=10.1.2.3,ssh=7,ccp=-1163005939";
        string sealedRecord = DeviceCrypto.SealRecord("n0nce", inner);
        foreach (string first in new[] { "x", "\u00e9" })
        {
            string record = "pad=" + first + new string('x', length - 5 - sealedRecord.Length - Encoding.UTF8.GetByteCount(first)) +
                            "," + sealedRecord;
            byte[] bytes = Encoding.UTF8.GetBytes(record);
            Assert.Equal(length, bytes.Length);
            var opened = new List<(string, string, string?, string?, int?, int?, int?, int?)>();
            foreach (DeviceInfo info in new[] { DeviceCrypto.OpenDeviceInfo(record), DeviceCrypto.OpenDeviceInfo(bytes) })
            {
                opened.Add((Encoding.ASCII.GetString(info.Payload.Span), Encoding.ASCII.GetString(info.Nonce.Span), info.MacString,
                            info.IpString, info.Ssh, info.Brd, info.Tsw, info.Ccp));
            }
            var texts = new byte[length];
            Assert.True(DeviceCrypto.TryOpenDeviceInfo(record, texts, out int written, out DeviceInfoView view));
            Assert.Equal(inner.Length + 5 + 5 + 8, written);
            opened.Add((Encoding.ASCII.GetString(view.Payload), Encoding.ASCII.GetString(view.Nonce),
                        Encoding.ASCII.GetString(view.Mac), Encoding.ASCII.GetString(view.Ip), view.Ssh, view.Brd, view.Tsw,
                        view.Ccp));
            Assert.True(DeviceCrypto.TryOpenDeviceInfo(bytes, texts, out written, out view));
            opened.Add((Encoding.ASCII.GetString(view.Payload), Encoding.ASCII.GetString(view.Nonce),
                        Encoding.ASCII.GetString(view.Mac), Encoding.ASCII.GetString(view.Ip), view.Ssh, view.Brd, view.Tsw,
                        view.Ccp));
            Assert.All(opened, fields => Assert.Equal((inner, "n0nce", "aa:bb", "10.1.2.3", 7, null, null, -1163005939), fields));
        }
    }

    // The tool's record for the same nonce and payload is in the vectors'
    // table; here the two forms agree and open back to what was sealed.
    [Theory]
    [InlineData("n\u00e9", "MAC=aa:bb,IP=10.0.0.1,ssh=3")]
    [InlineData("nonce9", "")]
    public void A_sealed_record_opens_to_its_payload_in_either_form(string nonce, string payload)
    {
        string record = DeviceCrypto.SealRecord(nonce, payload);
        Assert.Equal(Encoding.UTF8.GetBytes(record), DeviceCrypto.SealRecord(Encoding.UTF8.GetBytes(nonce), Encoding.UTF8.GetBytes(payload)));
        Assert.Matches("^data=([0-9a-f]{32})+,nonce=" + nonce + "$", record);
        DeviceInfo info = DeviceCrypto.OpenDeviceInfo(record);
        Assert.Equal(payload, Encoding.UTF8.GetString(info.Payload.Span));
        Assert.Equal(nonce, Encoding.UTF8.GetString(info.Nonce.Span));
        Assert.Equal(payload.Length > 0 ? "aa:bb" : null, info.MacString);
        Assert.Equal(payload.Length > 0 ? "10.0.0.1" : null, info.IpString);
    }

    [Theory]
    [InlineData("/usr/lib/x86_64-linux-gnu/libvorelin.so.1.0.0", "1.0.0")]
    [InlineData("/opt/libvorelin.so.1", "1")]
    [InlineData("/opt/libvorelin.so", null)]
    [InlineData("/opt/libvorelin.so.", null)]
    [InlineData("/opt/libvorelin.so.1.0.0-dev", null)]
    [InlineData("/opt/a.so.2/libvorelin.dylib", null)]
    public void The_library_version_is_the_files_names(string file, string? version) =>
        Assert.Equal(version, DeviceCrypto.VersionOf(file, LibraryResolver.Platform.Linux));

    [Fact]
    public void The_library_version_is_the_one_the_tool_reports()
    {
        string expected = Vectors.Load()["library_version"]!.GetValue<string>();
        Assert.Equal(expected == "unknown" ? null : expected, DeviceCrypto.LibraryVersion);
    }

    // The reference values of the development probes are the tool's.
    [Fact]
    public void The_development_probes_are_the_tools()
    {
        string? directory = AppContext.BaseDirectory;
        while (directory is not null && !File.Exists(Path.Combine(directory, "tools", "dev_fingerprint.h")))
        {
            directory = Path.GetDirectoryName(directory);
        }
        Assert.True(directory is not null, "the suite runs inside the source tree");
        string header = File.ReadAllText(Path.Combine(directory!, "tools", "dev_fingerprint.h"));
        foreach ((string name, string value) in new[]
                 {
                     ("developmentSignatureHalf", DeviceCrypto.Development.SignatureHalf),
                     ("developmentCiphertext", DeviceCrypto.Development.Ciphertext),
                     ("developmentIv", DeviceCrypto.Development.Iv),
                 })
        {
            Assert.Matches(name + @"\[\] =\s*""" + value + @"""", header);
        }
        // The vectors say whether the build has any development default.
        Assert.Equal(Vectors.Load()["development_constants"]!.GetValue<bool>(), DeviceCrypto.DevelopmentConstants.Count > 0);
    }

    [Fact]
    public void Fingerprint_is_the_one_the_tool_reports()
    {
        string expected = Vectors.Load()["fingerprint"]!.GetValue<string>();
        Assert.Equal(expected, DeviceCrypto.DeploymentFingerprint);
        Assert.Matches("^[0-9a-f]{16}-[0-9a-f]{16}$", DeviceCrypto.DeploymentFingerprint);
        Assert.True(File.Exists(DeviceCrypto.LibraryPath), DeviceCrypto.LibraryPath);
    }

    [Fact]
    public async Task Calls_from_parallel_tasks_get_the_answers_they_get_alone()
    {
        string[] passwords = Enumerable.Range(0, 16).Select(i => "password " + i).ToArray();
        byte[] payload = Enumerable.Range(0, 100).Select(i => (byte)i).ToArray();
        string[] alone = passwords.Select(p => DeviceCrypto.Encrypt(p, payload)).ToArray();
        string[] signatures = passwords.Select(p => DeviceCrypto.Signature(p, "x", "y")).ToArray();
        var tasks = passwords.Select((password, i) => Task.Run(() =>
        {
            for (int round = 0; round < 300; round++)
            {
                Assert.Equal(alone[i], DeviceCrypto.Encrypt(password, payload));
                Assert.Equal(payload, DeviceCrypto.Decrypt(password, alone[i]));
                Assert.Equal(signatures[i], DeviceCrypto.Signature(password, "x", "y"));
                Assert.Equal(i, DeviceCrypto.OpenDeviceInfo(
                    "data=" + DeviceCrypto.Encrypt(password, Encoding.ASCII.GetBytes("ssh=" + i)) + ",nonce=" + password).Ssh);
            }
        }));
        await Task.WhenAll(tasks);
    }
}
