/*
 * Loads ELF files and static archives into memory and pulls symbol and dependency names out of
 * their section tables. Both public readers call slurp and lay an Image over the bytes: the entire
 * file for a shared library, one member at a time for an archive. An Image has to pass valid
 * before its sections are read, because section relies on the table bounds checked there. Names
 * that cannot be read come back empty, while unreadable input is reported through an error string.
 */
#include "tests/abi/elf_image.h"

#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace lumora_abi {
namespace {

using Bytes = std::vector<unsigned char>;

// Returns an empty buffer for an unopenable, empty or short-read file alike, so callers need a
// single test. Opening at the end makes tellg report the size; the seek back to 0 must precede the
// read.
Bytes slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::streamoff size = in.tellg();
    if (size <= 0) return {};
    Bytes out(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(out.data()), size)) return {};
    return out;
}

// A view of one ELF image inside a larger buffer (an archive member) or the
// whole file.  Every offset is checked against the image size.
class Image {
public:
    Image(const unsigned char *data, size_t size) : data_(data), size_(size) {}

    bool valid(std::string *error) const {
        if (size_ < sizeof(Elf64_Ehdr) || std::memcmp(data_, ELFMAG, SELFMAG) != 0) {
            *error = "not an ELF file";
            return false;
        }
        if (data_[EI_CLASS] != ELFCLASS64 || data_[EI_DATA] != ELFDATA2LSB) {
            *error = "only 64-bit little-endian ELF is read";
            return false;
        }
        Elf64_Ehdr eh = header();
        // The entry size must match exactly because section steps through the table in units of
        // Elf64_Shdr.
        if (eh.e_shentsize != sizeof(Elf64_Shdr) ||
            !fits(eh.e_shoff, static_cast<uint64_t>(eh.e_shnum) * sizeof(Elf64_Shdr))) {
            *error = "bad section header table";
            return false;
        }
        return true;
    }

    // Records are copied out: archive members are only 2-byte aligned.
    Elf64_Ehdr header() const {
        Elf64_Ehdr eh;
        std::memcpy(&eh, data_, sizeof eh);
        return eh;
    }
    unsigned section_count() const { return header().e_shnum; }
    Elf64_Shdr section(unsigned i) const {
        Elf64_Shdr sh;
        std::memcpy(&sh, data_ + header().e_shoff + static_cast<uint64_t>(i) * sizeof sh, sizeof sh);
        return sh;
    }
    bool fits(uint64_t offset, uint64_t length) const {
        // Subtracting after the offset test avoids the wraparound that offset + length could
        // suffer: with size_ 100, offset 90 and length 20, the check becomes 20 <= 10 and fails.
        return offset <= size_ && length <= size_ - offset;
    }
    // NUL-terminated text at `offset` of string-table section `strtab`.
    std::string text(unsigned strtab, uint64_t offset) const {
        if (strtab >= section_count()) return {};
        Elf64_Shdr s = section(strtab);
        if (!fits(s.sh_offset, s.sh_size) || offset >= s.sh_size) return {};
        const char *base = reinterpret_cast<const char *>(data_ + s.sh_offset);
        // strnlen stops at the section end, so a name without a terminator does not run on into
        // the bytes after it.
        return std::string(base + offset, strnlen(base + offset, s.sh_size - offset));
    }
    template <class T>
    std::vector<T> entries(const Elf64_Shdr &s) const {
        std::vector<T> out;
        // A wrong record size or an out-of-range section gives an empty vector, which callers loop
        // over zero times.
        if (s.sh_entsize != sizeof(T) || !fits(s.sh_offset, s.sh_size)) return out;
        out.resize(s.sh_size / sizeof(T));
        if (!out.empty()) std::memcpy(out.data(), data_ + s.sh_offset, out.size() * sizeof(T));
        return out;
    }

private:
    const unsigned char *data_;
    size_t size_;
};

}  // namespace

SharedLibrary read_shared_library(const std::string &path) {
    SharedLibrary lib;
    Bytes file = slurp(path);
    if (file.empty()) {
        lib.error = "cannot read " + path;
        return lib;
    }
    Image img(file.data(), file.size());
    if (!img.valid(&lib.error)) return lib;
    for (unsigned i = 0; i < img.section_count(); ++i) {
        Elf64_Shdr s = img.section(i);
        if (s.sh_type == SHT_DYNSYM) {
            std::vector<Elf64_Sym> syms = img.entries<Elf64_Sym>(s);
            // Entry 0 of an ELF symbol table is the reserved null symbol.
            for (size_t k = 1; k < syms.size(); ++k) {
                const Elf64_Sym &e = syms[k];
                // Version definition names are absolute symbols of value 0.
                if (e.st_shndx == SHN_ABS && e.st_value == 0) continue;
                DynamicSymbol d;
                d.name = img.text(s.sh_link, e.st_name);
                d.defined = e.st_shndx != SHN_UNDEF;
                d.is_object = ELF64_ST_TYPE(e.st_info) == STT_OBJECT;
                unsigned bind = ELF64_ST_BIND(e.st_info);
                d.global = bind == STB_GLOBAL || bind == STB_WEAK;
                d.visibility = ELF64_ST_VISIBILITY(e.st_other);
                lib.symbols.push_back(d);
            }
        } else if (s.sh_type == SHT_DYNAMIC) {
            for (const Elf64_Dyn &d : img.entries<Elf64_Dyn>(s)) {
                // Both tags hold offsets into the string table whose section index is in sh_link.
                if (d.d_tag == DT_NEEDED) lib.needed.push_back(img.text(s.sh_link, d.d_un.d_val));
                if (d.d_tag == DT_SONAME) lib.soname = img.text(s.sh_link, d.d_un.d_val);
            }
        }
    }
    return lib;
}

std::set<std::string> archive_defined_globals(const std::string &path, std::string *error) {
    std::set<std::string> names;
    Bytes file = slurp(path);
    const size_t kHeader = 60;
    if (file.size() < 8 || std::memcmp(file.data(), "!<arch>\n", 8) != 0) {
        *error = "not an archive: " + path;
        return names;
    }
    size_t pos = 8;
    // This condition also keeps file.size() - body below from wrapping.
    while (pos + kHeader <= file.size()) {
        const char *h = reinterpret_cast<const char *>(file.data() + pos);
        std::string name(h, 16);
        // The size field is ten characters with no terminator, so it is copied into a string
        // before parsing.
        size_t size = std::strtoul(std::string(h + 48, 10).c_str(), nullptr, 10);
        size_t body = pos + kHeader;
        if (size > file.size() - body) {
            *error = "truncated archive member";
            break;
        }
        // Skip the symbol index ("/") and the long-name table ("//").
        if (name[0] != '/' || (name[1] != ' ' && name[1] != '/')) {
            // Names such as "/17" point into the long-name table and belong to ordinary members,
            // so they reach this point. Members that are not valid ELF are skipped without setting
            // error.
            Image img(file.data() + body, size);
            std::string member_error;
            if (img.valid(&member_error)) {
                for (unsigned i = 0; i < img.section_count(); ++i) {
                    Elf64_Shdr s = img.section(i);
                    if (s.sh_type != SHT_SYMTAB) continue;
                    for (const Elf64_Sym &e : img.entries<Elf64_Sym>(s)) {
                        unsigned bind = ELF64_ST_BIND(e.st_info);
                        if (e.st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK)) {
                            names.insert(img.text(s.sh_link, e.st_name));
                        }
                    }
                }
            }
        }
        // Members start on even offsets: a 7-byte body at 68 ends at 75, and the padding byte
        // moves the next header to 76.
        pos = body + size + (size & 1);
    }
    return names;
}

}  // namespace lumora_abi
