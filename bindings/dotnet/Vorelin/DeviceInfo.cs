// SPDX-License-Identifier: MIT
using System;

namespace Vorelin;

/// <summary>
/// What an opened device information record holds. <see cref="Payload"/> is the decrypted
/// inner record and <see cref="Nonce"/> the password it was encrypted under; every other
/// property is null when the inner record does not have its field. Texts are bytes, since
/// the library assumes no encoding (the fields a device writes are ASCII).
/// </summary>
public sealed class DeviceInfo
{
    // One array holds the texts the record gave, one after the other: the
    // payload, the nonce, then the MAC and the IP where present (their
    // lengths -1 where absent). The memory of each is made when asked for (an
    // absent one as default(ReadOnlyMemory<byte>?): a bare null would convert
    // to an empty memory, a field present).
    private readonly byte[] texts;
    private readonly int payloadLength, nonceLength, macLength, ipLength;
    private readonly int ssh, brd, tsw, ccp;
    private readonly byte present; // bit 0 ssh, 1 brd, 2 tsw, 3 ccp

    internal DeviceInfo(byte[] texts, RecordOutputs.Fields fields)
    {
        this.texts = texts;
        payloadLength = fields.PlainLength;
        nonceLength = fields.NonceLength;
        macLength = fields.MacLength;
        ipLength = fields.IpLength;
        ssh = fields.Ssh;
        brd = fields.Brd;
        tsw = fields.Tsw;
        ccp = fields.Ccp;
        present = (byte)fields.Present;
    }

    /// <summary>The decrypted inner record, up to its first zero byte.</summary>
    public ReadOnlyMemory<byte> Payload => new(texts, 0, payloadLength);

    /// <summary>The value of the record's <c>nonce</c> field.</summary>
    public ReadOnlyMemory<byte> Nonce => new(texts, payloadLength, nonceLength);

    /// <summary>The inner record's <c>MAC</c> field, or null.</summary>
    public ReadOnlyMemory<byte>? Mac =>
        macLength < 0 ? default(ReadOnlyMemory<byte>?) : new ReadOnlyMemory<byte>(texts, payloadLength + nonceLength, macLength);

    /// <summary>The inner record's <c>IP</c> field, or null.</summary>
    public ReadOnlyMemory<byte>? Ip =>
        ipLength < 0 ? default(ReadOnlyMemory<byte>?) : new ReadOnlyMemory<byte>(texts, payloadLength + nonceLength + Math.Max(macLength, 0), ipLength);

    /// <summary>The <c>MAC</c> field as a string (its UTF-8 decoded, U+FFFD for a byte that is not), or null.</summary>
    public string? MacString => Mac is { } mac ? DeviceInfoView.Text(mac.Span) : null;

    /// <summary>The <c>IP</c> field as a string (its UTF-8 decoded, U+FFFD for a byte that is not), or null.</summary>
    public string? IpString => Ip is { } ip ? DeviceInfoView.Text(ip.Span) : null;

    /// <summary>The inner record's <c>ssh</c> field (decimal, saturated to 32 bits), or null.</summary>
    public int? Ssh => (present & 1) != 0 ? ssh : null;

    /// <summary>The inner record's <c>brd</c> field (decimal, saturated to 32 bits), or null.</summary>
    public int? Brd => (present & 2) != 0 ? brd : null;

    /// <summary>The inner record's <c>tsw</c> field (decimal, saturated to 32 bits), or null.</summary>
    public int? Tsw => (present & 4) != 0 ? tsw : null;

    /// <summary>The inner record's <c>ccp</c> field (decimal, saturated to 32 bits), or null.</summary>
    public int? Ccp => (present & 8) != 0 ? ccp : null;
}

/// <summary>
/// What an opened device information record holds, viewing the destination that
/// <c>DeviceCrypto.TryOpenDeviceInfo</c> wrote its texts to: valid while that memory is. The
/// texts are empty and <see cref="HasMac"/>, <see cref="HasIp"/> false where the inner record
/// does not have the field; the integers are null.
/// </summary>
public readonly ref struct DeviceInfoView
{
    internal DeviceInfoView(ReadOnlySpan<byte> payload, ReadOnlySpan<byte> nonce, bool hasMac, ReadOnlySpan<byte> mac,
                            bool hasIp, ReadOnlySpan<byte> ip, int? ssh, int? brd, int? tsw, int? ccp)
    {
        Payload = payload;
        Nonce = nonce;
        HasMac = hasMac;
        Mac = mac;
        HasIp = hasIp;
        Ip = ip;
        Ssh = ssh;
        Brd = brd;
        Tsw = tsw;
        Ccp = ccp;
    }

    /// <summary>The decrypted inner record, up to its first zero byte.</summary>
    public ReadOnlySpan<byte> Payload { get; }

    /// <summary>The value of the record's <c>nonce</c> field.</summary>
    public ReadOnlySpan<byte> Nonce { get; }

    /// <summary>Whether the inner record has a <c>MAC</c> field (which may be empty).</summary>
    public bool HasMac { get; }

    /// <summary>The inner record's <c>MAC</c> field; empty when it has none.</summary>
    public ReadOnlySpan<byte> Mac { get; }

    /// <summary>Whether the inner record has an <c>IP</c> field (which may be empty).</summary>
    public bool HasIp { get; }

    /// <summary>The inner record's <c>IP</c> field; empty when it has none.</summary>
    public ReadOnlySpan<byte> Ip { get; }

    /// <summary>The inner record's <c>ssh</c> field, or null.</summary>
    public int? Ssh { get; }

    /// <summary>The inner record's <c>brd</c> field, or null.</summary>
    public int? Brd { get; }

    /// <summary>The inner record's <c>tsw</c> field, or null.</summary>
    public int? Tsw { get; }

    /// <summary>The inner record's <c>ccp</c> field, or null.</summary>
    public int? Ccp { get; }

    internal static unsafe string Text(ReadOnlySpan<byte> bytes)
    {
        if (bytes.IsEmpty)
        {
            return string.Empty;
        }
        fixed (byte* pointer = bytes)
        {
            return System.Text.Encoding.UTF8.GetString(pointer, bytes.Length);
        }
    }
}
