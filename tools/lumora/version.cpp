// `lumora --version`: the versions of the library and of the compression
// libraries it runs on, and the processor's vector instruction sets, from
// which the library picks its row routines at run time.
#include "core/png.h"
#include "tools/lumora/tool.h"

#include <cstdio>
#include <libdeflate.h>
#include <string>
#include <zlib.h>

namespace lumora_tool {

namespace {

std::string vector_paths() {
    std::string out;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) out += " sse2";
    if (__builtin_cpu_supports("ssse3")) out += " ssse3";
    if (__builtin_cpu_supports("sse4.1")) out += " sse4.1";
    if (__builtin_cpu_supports("avx2")) out += " avx2";
#endif
    return out.empty() ? " none (plain loops)" : out;
}

}  // namespace

int print_version() {
    std::printf("lumora %s\n", png_get_lumora_ver(nullptr));
    std::printf("zlib %s (built with %s)\n", zlibVersion(), ZLIB_VERSION);
    std::printf("libdeflate %s\n", LIBDEFLATE_VERSION_STRING);
    std::printf("vector paths available:%s%s\n", vector_paths().c_str(),
                png_mmx_support() > 0 ? " (MMX reported)" : "");
    return kExitOk;
}

}  // namespace lumora_tool
