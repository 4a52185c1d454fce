// libquorin used as a plain shared library, without Tcl ever loading the
// package: its png_* functions are exported under their own names, and
// whatever needs the compression provider must fail cleanly (no table has
// been bound), never call through a null pointer.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "core/png.h"

namespace {

// Typed by the declaration in png.h, looked up by name (the test does not
// link the codec).
#define QUORIN_FIND(fn) find<decltype(&fn)>(#fn)

class Unloaded : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        lib = dlopen(QUORIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) load_error = dlerror();
    }
    static void TearDownTestSuite() {
        if (lib != nullptr) dlclose(lib);
        lib = nullptr;
    }
    void SetUp() override { ASSERT_NE(lib, nullptr) << load_error; }

    // The library's function of that name, or nullptr while the codec does
    // not define it yet.
    template <typename F>
    static F find(const char *name) {
        return reinterpret_cast<F>(dlsym(lib, name));
    }

    static void *lib;
    static std::string load_error;
};
void *Unloaded::lib = nullptr;
std::string Unloaded::load_error;

TEST_F(Unloaded, ExportsTheCodecByName) {
    auto version = QUORIN_FIND(png_access_version_number);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 10212u);
    auto sig_cmp = QUORIN_FIND(png_sig_cmp);
    ASSERT_NE(sig_cmp, nullptr);
    const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    EXPECT_EQ(sig_cmp(signature, 0, 8), 0);
    EXPECT_NE(dlsym(lib, "png_sig"), nullptr) << "exported data too";
    // The Tcl entry points are there as well, but nothing has run them.
    EXPECT_NE(dlsym(lib, "Quorin_Init"), nullptr);
    EXPECT_NE(dlsym(lib, "quorinStubs"), nullptr);
}

TEST_F(Unloaded, CrcAndStreamResetFailWithoutProvider) {
    auto create = QUORIN_FIND(png_create_struct);
    auto destroy = QUORIN_FIND(png_destroy_struct);
    auto reset_crc = QUORIN_FIND(png_reset_crc);
    auto calculate_crc = QUORIN_FIND(png_calculate_crc);
    auto reset_zstream = QUORIN_FIND(png_reset_zstream);
    ASSERT_TRUE(create && destroy && reset_crc && calculate_crc && reset_zstream);

    auto *ctx = static_cast<png_struct *>(create(1));
    ASSERT_NE(ctx, nullptr);
    ctx->chunk_name[0] = 'I';  // a critical chunk: its CRC is computed
    reset_crc(ctx);
    const unsigned char iend[4] = {'I', 'E', 'N', 'D'};
    calculate_crc(ctx, iend, sizeof iend);
    EXPECT_EQ(ctx->crc, 0u) << "no provider: the CRC stays 0 (IEND's would be 0xAE426082)";
    EXPECT_EQ(reset_zstream(ctx), Z_STREAM_ERROR);
    destroy(ctx);
}

struct Messages {
    std::string error;
};

void keep_error(png_struct *ctx, const char *message) {
    static_cast<Messages *>(ctx->error_ptr)->error = message;
}

TEST_F(Unloaded, ReadContextCreationFailsWithVersionError) {
    auto create_read = QUORIN_FIND(png_create_read_struct);
    if (create_read == nullptr) GTEST_SKIP() << "the read context is not in the codec yet";
    Messages got;
    testing::internal::CaptureStderr();
    png_struct *ctx = create_read(PNG_LUMORA_VER_STRING, &got, keep_error, nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(got.error, "zlib version error");
}

}  // namespace
