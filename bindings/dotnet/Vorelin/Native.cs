// SPDX-License-Identifier: MIT
using System.Runtime.InteropServices;
#if VORELIN_LIBRARY_IMPORT
using System.Runtime.CompilerServices;
#endif

namespace Vorelin;

// The five exports, over blittable pointers only: no marshalling stub touches
// a buffer, so every size is the binding's own, taken from vorelin.h. The
// exports use standard-call on 32-bit Windows and the C convention elsewhere;
// LibraryImport names stdcall, which .NET applies on x86 only; DllImport names
// Winapi, the platform default: stdcall on Windows, the C convention elsewhere.
internal static unsafe partial class Native
{
    internal const string LibraryName = "vorelin";

    internal const int CommKeyLength = 24;   // VORELIN_COMM_KEY_SIZE - 1
    internal const int SignatureLength = 64; // VORELIN_SIGNATURE_SIZE - 1

    internal static readonly string[] ExportNames =
    {
        "Vorelin_AESDecrypt", "Vorelin_AESEncrypt", "Vorelin_DecryptDeviceInfo", "Vorelin_MakeCommKey",
        "Vorelin_MakeSignature",
    };

#if VORELIN_LIBRARY_IMPORT
    [LibraryImport(LibraryName, EntryPoint = "Vorelin_AESDecrypt")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvStdcall) })]
    internal static partial int AesDecrypt(byte* password, int reserved1, int reserved2, byte* hexInOut, int reserved3);

    [LibraryImport(LibraryName, EntryPoint = "Vorelin_AESEncrypt")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvStdcall) })]
    internal static partial int AesEncrypt(byte* password, byte* plain, int plainLen, byte* hexOut, uint hexOutSize);

    [LibraryImport(LibraryName, EntryPoint = "Vorelin_DecryptDeviceInfo")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvStdcall) })]
    internal static partial int DecryptDeviceInfo(byte* record, byte* plainOut, byte* macOut, byte* nonceOut,
                                                  int* sshOut, int* brdOut, int* tswOut, int* ccpOut, byte* ipOut);

    [LibraryImport(LibraryName, EntryPoint = "Vorelin_MakeCommKey")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvStdcall) })]
    internal static partial int MakeCommKey(byte* text, byte* keyOut);

    [LibraryImport(LibraryName, EntryPoint = "Vorelin_MakeSignature")]
    [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvStdcall) })]
    internal static partial int MakeSignature(byte* part1, byte* part2, byte* part3, byte* sigOut);
#else
    [DllImport(LibraryName, EntryPoint = "Vorelin_AESDecrypt", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
    internal static extern int AesDecrypt(byte* password, int reserved1, int reserved2, byte* hexInOut, int reserved3);

    [DllImport(LibraryName, EntryPoint = "Vorelin_AESEncrypt", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
    internal static extern int AesEncrypt(byte* password, byte* plain, int plainLen, byte* hexOut, uint hexOutSize);

    [DllImport(LibraryName, EntryPoint = "Vorelin_DecryptDeviceInfo", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
    internal static extern int DecryptDeviceInfo(byte* record, byte* plainOut, byte* macOut, byte* nonceOut,
                                                 int* sshOut, int* brdOut, int* tswOut, int* ccpOut, byte* ipOut);

    [DllImport(LibraryName, EntryPoint = "Vorelin_MakeCommKey", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
    internal static extern int MakeCommKey(byte* text, byte* keyOut);

    [DllImport(LibraryName, EntryPoint = "Vorelin_MakeSignature", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
    internal static extern int MakeSignature(byte* part1, byte* part2, byte* part3, byte* sigOut);
#endif
}
