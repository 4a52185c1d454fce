// A C++ program using the installed header and library.
#include <lumora/png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {
void jump_back(png_struct *ctx, const char *) { std::longjmp(png_jmpbuf(ctx), 1); }
}  // namespace

int main() {
    auto *ctx = static_cast<png_struct *>(png_create_struct(1));
    if (ctx == nullptr) return 1;
    png_set_error_fn(ctx, nullptr, jump_back, nullptr);
    volatile bool raised = false;
    if (setjmp(png_jmpbuf(ctx)) == 0) {
        png_set_sig_bytes(ctx, 9);  // refused with an error
    } else {
        raised = true;
    }
    png_destroy_struct(ctx);
    std::printf("lumora %s from C++\n", png_get_header_ver(nullptr));
    return raised && std::strcmp(png_get_lumora_ver(nullptr), "1.2.12") == 0 ? 0 : 1;
}
