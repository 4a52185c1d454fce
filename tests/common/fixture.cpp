#include "tests/common/fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace lumora_test {

void capture_error(png_struct *ctx, const char *msg) {
    auto *c = static_cast<Capture *>(png_get_error_ptr(ctx));
    if (c != nullptr) c->errors.emplace_back(msg);
    longjmp(png_jmpbuf(ctx), 1);
}

void capture_warning(png_struct *ctx, const char *msg) {
    auto *c = static_cast<Capture *>(png_get_error_ptr(ctx));
    if (c != nullptr) c->warnings.emplace_back(msg);
}

void *counting_malloc(png_struct *ctx, uint32_t size) {
    auto *a = static_cast<AllocCounter *>(png_get_mem_ptr(ctx));
    long n = a->calls++;
    if (a->fail_at >= 0 && (a->fail_once ? n == a->fail_at : n >= a->fail_at)) return nullptr;
    void *p = std::malloc(size);
    if (p != nullptr) ++a->live;
    return p;
}

void counting_free(png_struct *ctx, void *ptr) {
    auto *a = static_cast<AllocCounter *>(png_get_mem_ptr(ctx));
    if (ptr != nullptr) --a->live;
    std::free(ptr);
}

png_struct *new_context(Capture *capture, AllocCounter *alloc) {
    png_struct *ctx = static_cast<png_struct *>(
        png_create_struct_2(1, alloc ? counting_malloc : nullptr, alloc));
    if (ctx == nullptr) return nullptr;
    if (alloc != nullptr) png_set_mem_fn(ctx, alloc, counting_malloc, counting_free);
    png_set_error_fn(ctx, capture, capture_error, capture_warning);
    ctx->user_width_max = 1000000;
    ctx->user_height_max = 1000000;
    return ctx;
}

void free_context(png_struct *ctx) {
    if (ctx == nullptr) return;
    png_free(ctx, ctx->compression_buffer);
    png_free(ctx, ctx->rfc1123_text);
    png_destroy_struct_2(ctx, ctx->free_fn, ctx->mem_ptr);
}

std::vector<unsigned char> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string corpus_path(const std::string &relative) {
    const char *env = std::getenv("LUMORA_CORPUS_DIR");
    std::string base = env != nullptr && *env ? env : LUMORA_CORPUS_DIR;
    return base + "/" + relative;
}

bool corpus_available() {
    std::ifstream in(corpus_path("pngsuite/MANIFEST.tsv"));
    return static_cast<bool>(in);
}

}  // namespace lumora_test
