// Processor detection for the accelerated row paths, with its process-wide
// cached answer and the first-use check of the row routines.
#include "read/rows_internal.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace lumora::rows {
namespace {

// 2: not yet tested; 0: no MMX; 1: MMX.  Every detection stores the same
// value, so concurrent detections agree; the atomic makes them race-free.
std::atomic<int> mmx_supported{2};
// Makes the first-use warning appear once even when several threads find
// the state untested at the same moment.
std::atomic<bool> first_use_warned{false};

int detect_mmx() {
#if defined(__x86_64__)
    // On x86-64 the CPUID instruction always exists, so the probe of the
    // EFLAGS ID bit that 32-bit processors need is not made here: ask leaf 0
    // for the highest standard leaf, then read the MMX bit of leaf 1 EDX.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0 || eax < 1) return 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
    return (edx & 0x800000u) != 0 ? 1 : 0;
#elif defined(__i386__)
    // __get_cpuid_max performs the EFLAGS ID-bit probe on 32-bit processors
    // and answers 0 when CPUID is missing.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 1) return 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
    return (edx & 0x800000u) != 0 ? 1 : 0;
#else
    return 0;
#endif
}

int detect_and_store() {
    int result = detect_mmx();
    mmx_supported.store(result, std::memory_order_relaxed);
    return result;
}

}  // namespace

// The processor's answer cannot change while the process runs, so once a
// detection has stored it, it is returned as it stands: CPUID is slow (under
// virtualisation it traps to the hypervisor) and every context creation
// asks, which showed in the time of decoding small images.
int mmx_answer() {
    const int known = mmx_supported.load(std::memory_order_relaxed);
    return known != 2 ? known : detect_and_store();
}

bool first_use_pending() { return mmx_supported.load(std::memory_order_relaxed) == 2; }

void check_first_use(png_struct *ctx) {
    if (mmx_supported.load(std::memory_order_relaxed) != 2) return;
    if (!first_use_warned.exchange(true, std::memory_order_relaxed))
        png_warning(ctx, "asm_flags may not have been initialized");
    detect_and_store();
}

}  // namespace lumora::rows

extern "C" int png_mmx_support(void) { return lumora::rows::mmx_answer(); }
