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
    internal DeviceInfo(ReadOnlyMemory<byte> payload, ReadOnlyMemory<byte> nonce, ReadOnlyMemory<byte>? mac,
                        ReadOnlyMemory<byte>? ip, int? ssh, int? brd, int? tsw, int? ccp)
    {
        Payload = payload;
        Nonce = nonce;
        Mac = mac;
        Ip = ip;
        Ssh = ssh;
        Brd = brd;
        Tsw = tsw;
        Ccp = ccp;
    }

    /// <summary>The decrypted inner record, up to its first zero byte.</summary>
    public ReadOnlyMemory<byte> Payload { get; }

    /// <summary>The value of the record's <c>nonce</c> field.</summary>
    public ReadOnlyMemory<byte> Nonce { get; }

    /// <summary>The inner record's <c>MAC</c> field, or null.</summary>
    public ReadOnlyMemory<byte>? Mac { get; }

    /// <summary>The inner record's <c>IP</c> field, or null.</summary>
    public ReadOnlyMemory<byte>? Ip { get; }

    /// <summary>The <c>MAC</c> field as a string (its UTF-8 decoded, U+FFFD for a byte that is not), or null.</summary>
    public string? MacString => Mac is { } mac ? DeviceInfoView.Text(mac.Span) : null;

    /// <summary>The <c>IP</c> field as a string (its UTF-8 decoded, U+FFFD for a byte that is not), or null.</summary>
    public string? IpString => Ip is { } ip ? DeviceInfoView.Text(ip.Span) : null;

    /// <summary>The inner record's <c>ssh</c> field (decimal, saturated to 32 bits), or null.</summary>
    public int? Ssh { get; }

    /// <summary>The inner record's <c>brd</c> field (decimal, saturated to 32 bits), or null.</summary>
    public int? Brd { get; }

    /// <summary>The inner record's <c>tsw</c> field (decimal, saturated to 32 bits), or null.</summary>
    public int? Tsw { get; }

    /// <summary>The inner record's <c>ccp</c> field (decimal, saturated to 32 bits), or null.</summary>
    public int? Ccp { get; }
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
