// The public header compiled as C++ (-pedantic -Werror) and linked against
// the shared library: the C interface is usable from C++ as it is.
#include "core/png.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

static_assert(std::is_standard_layout<png_struct>::value, "a plain C record");
static_assert(std::is_trivially_copyable<png_info>::value, "a plain C record");

namespace {

uint32_t allocated = 0;

void *sizing_malloc(png_struct *, uint32_t size) {
    allocated = size;
    return std::malloc(size);
}

void jumping_error(png_struct *ctx, const char *) { std::longjmp(png_jmpbuf(ctx), 1); }

}  // namespace

int main() {
    if (png_access_version_number() != PNG_LUMORA_VER ||
        std::strcmp(png_get_lumora_ver(nullptr), PNG_LUMORA_VER_STRING) != 0) {
        return 1;
    }
    auto *ctx = static_cast<png_struct *>(png_create_struct_2(1, sizing_malloc, nullptr));
    if (ctx == nullptr || allocated != sizeof(png_struct)) return 1;
    png_set_error_fn(ctx, nullptr, jumping_error, nullptr);
    volatile bool raised = false;
    if (setjmp(png_jmpbuf(ctx)) == 0) {
        png_error(ctx, "from C++");
    } else {
        raised = true;
    }
    png_destroy_struct(ctx);
    if (!raised) return 1;
    if (png_sig_cmp(png_sig, 0, 8) != 0) return 1;
    std::puts("C++ header check passed");
    return 0;
}
