// SPDX-License-Identifier: MIT
// Working buffers on the stack are written before they are read (the library
// fills them, or the binding does), so the runtime need not zero them first:
// for a 64-byte encryption that zeroing was a measurable part of the cost.
[module: System.Runtime.CompilerServices.SkipLocalsInit]

#if !VORELIN_NATIVE_LIBRARY
namespace System.Runtime.CompilerServices
{
    // The compiler honours the attribute by name; netstandard2.0 lacks it.
    [AttributeUsage(AttributeTargets.Module | AttributeTargets.Class | AttributeTargets.Struct | AttributeTargets.Constructor |
                    AttributeTargets.Method | AttributeTargets.Property | AttributeTargets.Event, Inherited = false)]
    internal sealed class SkipLocalsInitAttribute : Attribute
    {
    }
}
#endif
