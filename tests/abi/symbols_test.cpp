// Symbol hygiene of the shared library: it exports exactly the names the
// public header declares, nothing internal leaks, exported data keeps
// default visibility, and its NEEDED list holds only system runtime
// libraries.
#include "tests/abi/elf_image.h"
#include "tests/abi/header_names.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

using namespace lumora_abi;

namespace {

// Puts each name on its own indented line for failure messages; an empty set gives an empty
// string.
std::string list(const std::set<std::string> &names) {
    std::ostringstream out;
    for (const std::string &n : names) out << "\n    " << n;
    return out.str();
}

// The headers and the library are parsed once for the whole suite and shared through static
// pointers. The tests only read them, so their order does not matter.
class Exports : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ifstream in(LUMORA_PUBLIC_HEADER);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        header_ = new DeclaredNames(declared_names(text));
        // The one-call layer's header declares the lumora_* names.
        std::ifstream image_in(LUMORA_IMAGE_HEADER);
        std::string image_text((std::istreambuf_iterator<char>(image_in)), {});
        image_ = new DeclaredNames(declared_names(image_text, "LUMORA_API"));
        // Both headers feed one set of declared functions, since the library exports both groups.
        // image_ is kept as well, so that a test can tell which header a name came from.
        header_->functions.insert(image_->functions.begin(), image_->functions.end());
        header_->unparsed.insert(image_->unparsed.begin(), image_->unparsed.end());
        lib_ = new SharedLibrary(read_shared_library(LUMORA_SHARED_LIBRARY));
    }
    static void TearDownTestSuite() {
        delete header_;
        delete image_;
        delete lib_;
    }
    // A failed assertion here skips the test body, so no test compares against a library that was
    // not read.
    void SetUp() override {
        ASSERT_TRUE(lib_->error.empty()) << lib_->error;
        ASSERT_FALSE(header_->functions.empty()) << "no PNG_API declarations found";
    }
    static std::set<std::string> declared() {
        std::set<std::string> all = header_->functions;
        all.insert(header_->data.begin(), header_->data.end());
        return all;
    }
    // Undefined, local, hidden and protected symbols are left out. A declared name that has become
    // protected therefore shows up as not exported, although the dynamic table still holds it.
    static std::set<std::string> exported() {
        std::set<std::string> out;
        for (const DynamicSymbol &s : lib_->symbols) {
            if (s.defined && s.global && s.visibility == STV_DEFAULT) out.insert(s.name);
        }
        return out;
    }
    static DeclaredNames *header_;
    static DeclaredNames *image_;
    static SharedLibrary *lib_;
};
DeclaredNames *Exports::header_ = nullptr;
DeclaredNames *Exports::image_ = nullptr;
SharedLibrary *Exports::lib_ = nullptr;

TEST_F(Exports, HeaderDeclarationsAreAllUnderstood) {
    // An unparsed declaration would drop out of both name comparisons unnoticed, so it has to fail
    // here.
    EXPECT_TRUE(header_->unparsed.empty()) << "PNG_API declarations without a name:"
                                           << list(header_->unparsed);
    // The data objects the library must export are among them.
    for (const char *name : {"png_sig", "png_lumora_ver", "png_IHDR", "png_zTXt"}) {
        // Checks the parser itself: had these been taken for functions, the name comparisons would
        // still pass, because declared() merges both sets.
        EXPECT_EQ(header_->data.count(name), 1u) << name;
    }
    for (const char *name : {"lumora_decode", "lumora_encode", "lumora_probe", "lumora_free"}) {
        EXPECT_EQ(image_->functions.count(name), 1u) << name;
    }
}

TEST_F(Exports, EveryExportedNameIsDeclared) {
    std::set<std::string> extra;
    std::set<std::string> want = declared();
    for (const std::string &n : exported()) {
        if (want.count(n) == 0) extra.insert(n);
    }
    EXPECT_TRUE(extra.empty()) << "exported by the shared library but not declared with PNG_API"
                                  " in core/png.h or lumora/image.h:"
                               << list(extra);
}

TEST_F(Exports, EveryDeclaredNameIsExported) {
    std::string error;
    // The static archive tells two failures apart: a name it defines exists but is not visible in
    // the shared library, while a name it lacks has no definition at all.
    std::set<std::string> in_archive = archive_defined_globals(LUMORA_STATIC_LIBRARY, &error);
    ASSERT_TRUE(error.empty()) << error;
    // Without this check, an archive that yields no symbols would make each unexported name look
    // undefined instead of hidden.
    ASSERT_EQ(in_archive.count("png_error"), 1u) << "the static library was not read";
    std::set<std::string> have = exported();
    std::set<std::string> hidden, missing;
    for (const std::string &n : declared()) {
        if (have.count(n) != 0) continue;
        (in_archive.count(n) != 0 ? hidden : missing).insert(n);
    }
    EXPECT_TRUE(hidden.empty()) << "declared and defined, but not exported by the shared library"
                                   " (hidden or left out of the version script):"
                                << list(hidden);
    EXPECT_TRUE(missing.empty()) << missing.size()
                                 << " declared in core/png.h but defined nowhere yet:"
                                 << list(missing);
}

TEST_F(Exports, NoUnresolvedCodecNames) {
    // The codec calling a png_* name that nothing defines links only because
    // shared libraries may leave names for the program to supply.
    std::set<std::string> unresolved;
    for (const DynamicSymbol &s : lib_->symbols) {
        // C++ mangling writes a name's length before the name, so lumora::f() becomes
        // _ZN6lumora1fEv and contains "6lumora". Undefined names outside these two patterns, such
        // as malloc, are expected to come from other libraries and are ignored.
        bool ours = s.name.compare(0, 4, "png_") == 0 ||
                    s.name.find("6lumora") != std::string::npos;  // lumora:: names
        if (!s.defined && ours) unresolved.insert(s.name);
    }
    EXPECT_TRUE(unresolved.empty()) << "called by the library but defined nowhere:"
                                    << list(unresolved);
}

TEST_F(Exports, DataKeepsDefaultVisibility) {
    // Protected data breaks copy relocations in programs that use it.
    for (const DynamicSymbol &s : lib_->symbols) {
        // With a copy relocation the program holds its own copy of the object and the library must
        // use that copy too. A protected definition would keep the library on its own object, and
        // the two could differ.
        if (s.defined && s.is_object) {
            EXPECT_EQ(s.visibility, static_cast<unsigned>(STV_DEFAULT)) << s.name;
        }
    }
    std::set<std::string> data_exported;
    for (const DynamicSymbol &s : lib_->symbols) {
        if (s.defined && s.is_object && s.global) data_exported.insert(s.name);
    }
    // The loop above also passes when no data symbol is present, so a few known objects are
    // required by name.
    for (const char *name : {"png_sig", "png_lumora_ver", "png_IDAT"}) {
        EXPECT_EQ(data_exported.count(name), 1u) << name << " is not exported as data";
    }
}

TEST(SharedLibrary, VersionedSoname) {
    SharedLibrary lib = read_shared_library(LUMORA_SHARED_LIBRARY);
    ASSERT_TRUE(lib.error.empty()) << lib.error;
    // The linker records the soname in programs built against the library and the loader searches
    // for it, so changing it cuts off programs that are already linked.
    EXPECT_EQ(lib.soname, "liblumora.so.12");
}

TEST(SharedLibrary, NeedsOnlySystemRuntimeLibraries) {
    SharedLibrary lib = read_shared_library(LUMORA_SHARED_LIBRARY);
    ASSERT_TRUE(lib.error.empty()) << lib.error;
    // An allow-list: the C library, the maths library, zlib, libdeflate, ISA-L, zopfli,
    // the C++ runtime, the dynamic loader, and the sanitizer runtimes in a
    // sanitizer build.  Anything else is a dependency the library must not
    // have.
    std::string allowed = R"(libc\.so\.[0-9]+|libm\.so\.[0-9]+|libz\.so\.[0-9]+)"
                          R"(|libdeflate\.so\.[0-9]+|libisal\.so\.[0-9]+|libzopfli\.so\.[0-9]+)"
                          R"(|libstdc\+\+\.so\.[0-9]+|libgcc_s\.so\.[0-9]+)"
                          R"(|ld-linux[-a-z0-9_]*\.so\.[0-9]+)";
#ifdef LUMORA_SANITIZED
    allowed += R"(|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+)";
#endif
    std::regex allow(allowed);
    // An empty list would let the loop below pass without checking anything.
    EXPECT_FALSE(lib.needed.empty());
    for (const std::string &n : lib.needed) {
        // regex_match must cover the whole name: libm.so.6 passes, while libmvec.so.1 does not,
        // although it begins with the same letters.
        EXPECT_TRUE(std::regex_match(n, allow)) << "unexpected dependency: " << n;
    }
}

}  // namespace
