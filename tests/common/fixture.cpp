/*
 * Supplies the callbacks that tests install in a codec context, along with helpers for locale,
 * files and the corpus. The callbacks keep no state of their own: they find a Capture through the
 * context's error pointer and an AllocCounter through its memory pointer, so both objects must
 * outlive the context.
 */
#include "tests/common/fixture.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace lumora_test {

void capture_error(png_struct *ctx, const char *msg) {
    auto *c = static_cast<Capture *>(png_get_error_ptr(ctx));
    // The text is copied before the jump, which abandons the codec call in progress; a recovery
    // point must be active.
    if (c != nullptr) c->errors.emplace_back(msg);
    longjmp(png_jmpbuf(ctx), 1);
}

void capture_warning(png_struct *ctx, const char *msg) {
    auto *c = static_cast<Capture *>(png_get_error_ptr(ctx));
    if (c != nullptr) c->warnings.emplace_back(msg);
}

void *counted_alloc(AllocCounter *a, size_t size) {
    // Failed calls are counted too. With fail_at = 2 the third call fails, and so do all later
    // ones unless fail_once is set.
    long n = a->calls++;
    if (a->fail_at >= 0 && (a->fail_once ? n == a->fail_at : n >= a->fail_at)) return nullptr;
    void *p = std::malloc(size);
    if (p != nullptr) ++a->live;
    return p;
}

void counted_free(AllocCounter *a, void *ptr) {
    // Null is not counted, matching counted_alloc, which raises `live` only for blocks it really
    // returned.
    if (ptr != nullptr) --a->live;
    std::free(ptr);
}

void *counting_malloc(png_struct *ctx, uint32_t size) {
    return counted_alloc(static_cast<AllocCounter *>(png_get_mem_ptr(ctx)), size);
}

void counting_free(png_struct *ctx, void *ptr) {
    counted_free(static_cast<AllocCounter *>(png_get_mem_ptr(ctx)), ptr);
}

png_struct *new_context(Capture *capture, AllocCounter *alloc) {
    return png_create_read_struct_2(PNG_LUMORA_VER_STRING, capture, capture_error,
                                    capture_warning, alloc, alloc ? counting_malloc : nullptr,
                                    alloc ? counting_free : nullptr);
}

void free_context(png_struct *ctx) {
    if (ctx == nullptr) return;
    png_destroy_read_struct(&ctx, nullptr, nullptr);
}

std::string switch_to_decimal_comma_locale() {
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the query
    // returned.
    const std::string saved = previous != nullptr ? previous : "C";
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "de_DE"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) return saved;
    }
    return std::string();
}

std::vector<unsigned char> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string corpus_path(const std::string &relative) {
    const char *env = std::getenv("LUMORA_CORPUS_DIR");
    // An environment variable that is set but empty counts as unset.
    std::string base = env != nullptr && *env ? env : LUMORA_CORPUS_DIR;
    return base + "/" + relative;
}

bool corpus_available() {
    std::ifstream in(corpus_path("pngsuite/MANIFEST.tsv"));
    return static_cast<bool>(in);
}

std::vector<std::vector<std::string>> read_tsv(const std::string &path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) { header = false; continue; }
        // Empty columns between tabs are kept, but a tab at the end of the line adds none: "a",
        // tab, tab, "b" gives three columns, "a", tab gives one. An empty line gives an empty row.
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        rows.push_back(cols);
    }
    return rows;
}

}  // namespace lumora_test
