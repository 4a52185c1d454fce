/*
 * Decides which chunks a rewritten PNG loses and builds the new datastream from the input's chunks
 * and, if given, a fresh encoding. parse_strip fills a StripSet, whose drops answers for one chunk
 * name at a time. assemble then makes a single pass over the input's walk, taking each chunk's
 * fate from a vector that runs parallel to it, and a Writer counts or appends the bytes. The
 * counting run and the writing run share this path, so their sizes agree.
 */
#include "tools/lumora/chunk_copy.h"

#include "core/png.h"

#include <cctype>
#include <cstring>

namespace lumora_tool {

// The first test outranks the rest: critical chunks and tRNS stay whatever the set holds. With all
// set, a name from kept_by_all goes only if it is also in names, so "all,eXIf" drops eXIf while
// "all" keeps it.
bool StripSet::drops(const std::string &name) const {
    if (!ancillary(name) || name == "tRNS") return false;
    if (all) return !kept_by_all(name) || names.count(name) != 0;
    // iTXt is absent from known_chunk's table, so it is exempted here; otherwise "unknown" would
    // drop it as well.
    if (unknown && !known_chunk(name) && name != "iTXt") return true;
    return names.count(name) != 0;
}

bool kept_by_all(const std::string &name) {
    static const char *const kept[] = {"cICP", "mDCV", "cLLI", "mDCv", "cLLi", "eXIf"};
    for (const char *k : kept)
        if (name == k) return true;
    return false;
}

bool parse_strip(const std::string &list, StripSet &out, std::string &error) {
    size_t start = 0;
    // The <= lets an empty last item through to the error branch: "text," yields "text" and then
    // "", which is refused, as is an empty list. Items accepted before an error stay in out.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? list.size() + 1 : comma + 1;
        if (item == "text") {
            out.names.insert({"tEXt", "zTXt", "iTXt"});
        } else if (item == "time") {
            out.names.insert("tIME");
        } else if (item == "unknown") {
            out.unknown = true;
        } else if (item == "all") {
            out.all = true;
        } else if (item == "tRNS") {
            // Tested ahead of the general four-letter rule, which tRNS would pass.
            error = "tRNS holds the transparency of the pixels and cannot be stripped";
            return false;
        } else if (item.size() == 4 && std::islower((unsigned char)item[0]) &&
                   std::isalpha((unsigned char)item[1]) && std::isalpha((unsigned char)item[2]) &&
                   std::isalpha((unsigned char)item[3])) {
            out.names.insert(item);
        } else {
            error = "--strip takes ancillary chunk names, text, time, unknown or all, not '" + item + "'";
            return false;
        }
    }
    return true;
}

std::string final_name(const std::string &name) {
    if (name == "mDCv") return "mDCV";
    if (name == "cLLi") return "cLLI";
    return name;
}

bool layout_chunk(const std::string &name) {
    return name == "PLTE" || name == "tRNS" || name == "bKGD" || name == "sBIT" || name == "hIST";
}

namespace {

// Length, type and CRC fields take 4 bytes each around the data, so a chunk with 13 data bytes
// occupies 25.
uint64_t chunk_bytes(const ChunkEntry &c) { return (uint64_t)c.length + 12; }

// Appends `count` bytes of `in` from `offset`, read in blocks.
bool copy_from_file(FILE *in, uint64_t offset, uint64_t count, std::vector<unsigned char> &out) {
    if (std::fseek(in, (long)offset, SEEK_SET) != 0) return false;
    size_t at = out.size();
    out.resize(at + count);
    return std::fread(out.data() + at, 1, count, in) == count;
}

// size grows whether or not out is set. After a failed read ok stays false and later input chunks
// are counted but no longer read.
struct Writer {
    const Assembly &a;
    std::vector<unsigned char> *out;
    uint64_t size = 0;
    bool ok = true;

    void input_chunk(const ChunkEntry &c) {
        size += chunk_bytes(c);
        if (out != nullptr && ok) ok = copy_from_file(a.in, c.offset, chunk_bytes(c), *out);
    }
    // The chunk as stored, under its final name with the CRC that name
    // gives.
    void renamed_chunk(const ChunkEntry &c) {
        const size_t at = out != nullptr ? out->size() : 0;
        input_chunk(c);
        if (out == nullptr || !ok) return;
        // Taken only after input_chunk, since growing the vector may move its storage. The 4 skips
        // the length field, which the CRC does not cover; type and data are summed again because
        // the name is part of the sum.
        unsigned char *type = out->data() + at + 4;
        std::memcpy(type, final_name(c.name).data(), 4);
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), type, 4 + c.length);
        unsigned char *stored = type + 4 + c.length;
        for (int i = 0; i < 4; ++i) stored[i] = (unsigned char)(crc >> (24 - 8 * i));
    }
    void encoded_chunk(const ChunkEntry &c) {
        size += chunk_bytes(c);
        if (out != nullptr) out->insert(out->end(), a.encoded + c.offset, a.encoded + c.offset + chunk_bytes(c));
    }
    // The encoding's chunks of the given kind, in its order.
    template <typename Pred>
    void encoded_chunks(Pred pred) {
        for (const ChunkEntry &c : a.encoded_walk->chunks)
            if (pred(c.name)) encoded_chunk(c);
    }
};

}  // namespace

bool assemble(const Assembly &a, std::vector<unsigned char> *out, uint64_t &size, std::string &error) {
    static const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    Writer w{a, out};
    w.size = 8;
    if (out != nullptr) out->assign(signature, signature + 8);
    const bool encoded = a.encoded != nullptr;
    const bool new_layout = encoded && a.new_layout;
    bool had_sbit = false;
    // Settled before the pass because group depends on it: an sBIT in the input marks the place
    // for the new one, otherwise the new sBIT travels with the group.
    for (const ChunkEntry &c : a.walk->chunks) had_sbit = had_sbit || c.name == "sBIT";
    auto group = [&](const std::string &n) { return layout_chunk(n) && (n != "sBIT" || !had_sbit); };
    bool group_written = false, idat_written = false;
    const std::vector<ChunkEntry> &chunks = a.walk->chunks;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const ChunkEntry &c = chunks[i];
        if (c.name == "IHDR" && encoded) {
            w.encoded_chunks([](const std::string &n) { return n == "IHDR"; });
        } else if (c.name == "IDAT") {
            // Reached with the group unwritten when no PLTE came earlier. The layout chunks have
            // to precede the image data, so this is their last chance.
            if (new_layout && !group_written) {
                w.encoded_chunks(group);
                group_written = true;
            }
            if (!encoded) {
                w.input_chunk(c);
            } else if (!idat_written) {
                // The whole encoded image data goes in at the first IDAT; the input's further
                // IDATs then write nothing.
                w.encoded_chunks(image_data_marker);
                w.encoded_chunks([](const std::string &n) { return n == "IDAT"; });
            }
            idat_written = true;
        } else if (new_layout && layout_chunk(c.name)) {
            // The new layout's chunks take the places the input's had.
            if (c.name == "sBIT") w.encoded_chunks([](const std::string &n) { return n == "sBIT"; });
            // The input's own layout chunks are never copied here. PLTE marks the group's place,
            // while tRNS, bKGD and hIST simply disappear in favour of the group.
            if (c.name == "PLTE" && !group_written) {
                w.encoded_chunks(group);
                group_written = true;
            }
        } else if (encoded && image_data_marker(c.name)) {
            // The input's marker described the input's image data.
        } else if (c.name == "IEND") {
            static const unsigned char iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
            w.size += 12;
            if (out != nullptr) out->insert(out->end(), iend, iend + 12);
        } else if ((*a.fates)[i] == ChunkFate::Copy) {
            w.input_chunk(c);
        } else if ((*a.fates)[i] == ChunkFate::Rename) {
            w.renamed_chunk(c);
        }
    }
    size = w.size;
    if (!w.ok) error = "cannot read the input again";
    return w.ok;
}

}  // namespace lumora_tool
