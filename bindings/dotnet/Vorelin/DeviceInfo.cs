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

    /// <summary>The inner record's <c>ssh</c> field (decimal, saturated to 32 bits), or null.</summary>
    public int? Ssh { get; }

    /// <summary>The inner record's <c>brd</c> field (decimal, saturated to 32 bits), or null.</summary>
    public int? Brd { get; }

    /// <summary>The inner record's <c>tsw</c> field (decimal, saturated to 32 bits), or null.</summary>
    public int? Tsw { get; }

    /// <summary>The inner record's <c>ccp</c> field (decimal, saturated to 32 bits), or null.</summary>
    public int? Ccp { get; }
}
