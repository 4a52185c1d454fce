// Small reader for the parts of 64-bit ELF files the ABI tests look at: the
// dynamic symbol table and dynamic section of a shared library, and the
// global symbols of the objects in a static archive.
#ifndef LUMORA_TESTS_ABI_ELF_IMAGE_H
#define LUMORA_TESTS_ABI_ELF_IMAGE_H

#include <set>
#include <string>
#include <vector>

namespace lumora_abi {

struct DynamicSymbol {
    std::string name;
    bool defined = false;
    bool is_object = false;  // data rather than code
    bool global = false;     // global or weak binding
    unsigned visibility = 0; // STV_*
};

struct SharedLibrary {
    std::string error;  // empty when the file was read
    std::vector<DynamicSymbol> symbols;
    std::vector<std::string> needed;
    std::string soname;
};

SharedLibrary read_shared_library(const std::string &path);

// Names of the global symbols defined by the objects of a static archive;
// `error` receives a description when it cannot be read.
std::set<std::string> archive_defined_globals(const std::string &path, std::string *error);

}  // namespace lumora_abi

#endif
