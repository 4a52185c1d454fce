// The help pages: `lumora help` lists the commands, `lumora help COMMAND`
// prints that command's page.
#include "core/png.h"
#include "tools/lumora/tool.h"

#include <cstdio>
#include <cstring>

namespace lumora_tool {

namespace {

// One command's help as four C strings. cmd_help uses all four for a page, and name and summary
// for the command list; usage_line uses only usage. The table below fills the members by position,
// so their order here is the order of the strings there, and since all have the same type, two
// swapped strings would still compile. The pointers refer to string literals, which last for the
// whole run, so a Page owns nothing and a pointer taken from it stays valid after the function
// that found it has returned.
struct Page {
    // The word given after `lumora help`. find_page compares it byte for byte, so "Decode" does
    // not find "decode", and the first match wins, so a second row with the same name would show
    // in the list but never be found. The command list pads names to 11 characters; a longer one
    // would push its summary out of the column.
    const char *name;
    // Has to begin with the 7 characters of "usage: ". usage_line returns the string whole, while
    // cmd_help steps over those 7 to print the rest under SYNOPSIS: "usage: lumora help [COMMAND]"
    // becomes "lumora help [COMMAND]". With another prefix the synopsis would lose letters or keep
    // part of the prefix, and a string shorter than 7 characters would be read beyond its end.
    const char *usage;
    // Printed in two places, after the dash under NAME and beside the name in the command list.
    // cmd_help supplies the line end in both, so the phrase holds none of its own, and it has to
    // make sense without the usage line next to it.
    const char *summary;
    // The rest of the page, printed as it stands: headings, indentation and line breaks are all
    // part of the text. Nothing is printed after it, so a body with text ends with its own
    // newline. It reaches printf as an argument and not as the format, so a percent sign in it is
    // written once. It may be empty, as for help, whose page then ends with the blank line after
    // the synopsis, but it may not be null, since it is printed with %s.
    const char *body;
};

// The rows appear in the command list in this order. A new command needs a row here and its name
// in the general line of usage_line, which is written by hand. Each body is a run of literals that
// the language joins into one, so its lines have no commas between them; a comma lost after a
// summary would join summary and body and leave body null, and that still compiles. The encode
// page repeats the defaults of EncodeSettings (level 6, all filters, threads 0), so a change there
// has to be made here too.
const Page pages[] = {
    {"info", "usage: lumora info [-v] [--json] [--quiet] [--files-from LIST [-0]] FILE...",
     "show the header, chunks, metadata and warnings of PNG files",
     "DESCRIPTION\n"
     "  For each FILE prints the header, every chunk in file order (name, length,\n"
     "  offset of its length field, whether its CRC matches), the decoded metadata\n"
     "  (gamma, chromaticities, sRGB, iCCP name and size, text, time, physical\n"
     "  size, significant bits, transparency, background, histogram and suggested\n"
     "  palettes) and every warning the decoder gave, one block per file.\n"
     "  HDR and wide-gamut data is decoded too: cICP's code points with their\n"
     "  names (\"BT.2100 PQ\", \"BT.2100 HLG\", \"Display P3\"), mDCV's mastering\n"
     "  display primaries, white point and luminance range in cd/m2, cLLI's\n"
     "  MaxCLL and MaxFALL in cd/m2, eXIf's size and the orientation in its\n"
     "  first directory, and which chunk governs the colour (cICP, then iCCP,\n"
     "  then sRGB, then gAMA/cHRM). The draft-era names mDCv and cLLi are read\n"
     "  with a warning.\n"
     "  Text of every kind is shown in UTF-8: tEXt and zTXt hold Latin-1, iTXt\n"
     "  UTF-8 with its language tag [in brackets] and translated keyword (in\n"
     "  parentheses); a damaged iTXt gives a warning. Lines after the first of a\n"
     "  text are indented. Gamma and chromaticities the decoder derives (from\n"
     "  sRGB) when the file has no gAMA or cHRM are marked as derived.\n"
     "\n"
     "OPTIONS\n"
     "  -v, --verbose        also the image data: IDAT count, compressed size and\n"
     "                       size of the filtered rows (ratio), the zlib header's\n"
     "                       window and level hint, how many rows use each filter\n"
     "                       type, every palette entry (#rrggbb, #rrggbbaa with\n"
     "                       tRNS), and \"eXIf: none\" for a file without one\n"
     "  --json               one JSON object per file and line, with the same content\n"
     "  --files-from LIST    also the files named in LIST (- for standard input),\n"
     "                       one a line; -0, --null: separated by NUL bytes\n"
     "  --quiet              no progress line\n"
     "\n"
     "JSON FIELDS\n"
     "  file, ok, error, width, height, bit_depth, color_type, color, interlaced,\n"
     "  file_size, signature_ok, chunks [{type, offset, length, crc_ok, complete}],\n"
     "  trailing_bytes, gamma, chromaticities {white_x ... blue_y}, srgb_intent,\n"
     "  iccp {name, size}, color_source (\"cICP\", \"iCCP\", \"sRGB\", \"gAMA/cHRM\"),\n"
     "  cicp {primaries, transfer, matrix, full_range, name, primaries_name,\n"
     "  transfer_name}, mdcv {red_x, red_y, green_x, green_y, blue_x, blue_y,\n"
     "  white_x, white_y, max_luminance, min_luminance (cd/m2)}, clli {max_cll,\n"
     "  max_fall (cd/m2)}, exif {size, orientation (1..8 or null)},\n"
     "  text [{chunk, key, text, compressed, after_image, and\n"
     "  for iTXt language, translated_key}], time,\n"
     "  physical {x, y, unit}, offset {x, y, unit}, significant_bits, transparency,\n"
     "  background, palette_entries, histogram_entries,\n"
     "  suggested_palettes [{name, depth, entries}], warnings [...].\n"
     "  With -v also image_data {idat_chunks, compressed, filtered, ratio,\n"
     "  zlib_window, zlib_level_hint, row_filters {none, sub, up, average, paeth,\n"
     "  invalid}, problem}, palette [[r, g, b, alpha]...].\n"
     "  Values that the file does not give are null (gamma and chromaticities\n"
     "  too when only derived).\n"
     "\n"
     "EXIT STATUS\n"
     "  0 when every file decoded, 1 when some did not, 2 for a usage error.\n"},
    {"check", "usage: lumora check [-j N] [-q] [--json] [--quiet] [--files-from LIST [-0]] FILE|DIR...",
     "decode PNG files and report which are clean",
     "DESCRIPTION\n"
     "  Decodes every FILE and every .png file found in each DIR (recursively) and\n"
     "  reports each outcome: ok, the warnings, or the error message; then a\n"
     "  summary. A bad file never stops the run. Damaged, duplicated or\n"
     "  misplaced cICP, mDCV, cLLI and eXIf chunks are warnings (each names its\n"
     "  chunk), as are the draft-era names mDCv and cLLi and an mDCV without\n"
     "  the cICP it needs.\n"
     "\n"
     "OPTIONS\n"
     "  -j N                 check N files at a time (default: one per core)\n"
     "  -q, --problems-only  report only files with warnings or errors; the\n"
     "                       summary goes to standard error\n"
     "  --quiet              only errors: no progress, ok or warning lines, no\n"
     "                       summary\n"
     "  --json               one JSON object per file and line {file, status,\n"
     "                       warnings, error, size}, then a summary object\n"
     "                       {summary: {files, ok, warnings, failed}}\n"
     "  --files-from LIST    also the files named in LIST (- for standard input),\n"
     "                       one a line; -0, --null: separated by NUL bytes (as\n"
     "                       find -print0 writes)\n"
     "  --max-pixels N, --max-memory SIZE\n"
     "                       the limits, as for decode\n"
     "\n"
     "EXIT STATUS\n"
     "  check keeps its own meaning: 0 when every file is clean, 1 when some\n"
     "  only warn, 2 when some fail (or for a usage error).\n"},
    {"decode", "usage: lumora decode [LAYOUT] [OPTIONS] IN.png -o OUT",
     "write a PNG image as PAM, PPM, PGM or raw samples",
     "DESCRIPTION\n"
     "  Decodes IN.png (- for standard input) and writes OUT (- for standard\n"
     "  output). The format follows OUT's extension (.pam, .ppm, .pgm, anything\n"
     "  else raw rows) unless --format names it; standard output defaults to PAM.\n"
     "  PPM and PGM take only layouts with 3 or 1 samples per pixel.\n"
     "  Files are written under a temporary name and renamed when complete;\n"
     "  standard output cannot take bytes back, so when decoding fails there\n"
     "  the message says the output is incomplete (and the status is 1).\n"
     "\n"
     "LAYOUT (one of)\n"
     "  --rgba8        RGB with alpha, 8 bits (default for PAM)\n"
     "  --rgb8         RGB, alpha dropped (default for PPM)\n"
     "  --gray8        gray, colour and alpha dropped (default for PGM)\n"
     "  --native       the file's own samples; palette images give their indices,\n"
     "                 samples below 8 bits one byte each (default for raw, where\n"
     "                 rows stay packed as stored); PAM labels palette indices\n"
     "                 TUPLTYPE PALETTE_INDEX (--rgba8 gives their colours)\n"
     "\n"
     "OPTIONS\n"
     "  --16                keep 16-bit samples (otherwise cut to 8 bits)\n"
     "  --8                 cut 16-bit samples to 8 bits even for PQ and HLG\n"
     "                      images (cICP transfer 16 or 18), whose 16 bits are\n"
     "                      otherwise kept, with a note on standard error\n"
     "  --gamma SCREEN      gamma-correct for a screen of this exponent (e.g. 2.2);\n"
     "                      refused for PQ and HLG images, which are not\n"
     "                      gamma-encoded\n"
     "  --background RRGGBB compose alpha onto this colour (gray images read as\n"
     "                      RGB get the colour itself; read as gray, its gray\n"
     "                      value)\n"
     "  --strip-alpha       drop the alpha channel (PAM then holds RGB or gray)\n"
     "  --format pam|ppm|pgm|raw\n"
     "  --quiet             no progress line\n"
     "  --max-pixels N      refuse images of more pixels (default 268435456, what\n"
     "                      1 GiB of 8-bit RGBA holds; 0: no limit)\n"
     "  --max-memory SIZE   refuse images whose decoding would need more memory\n"
     "                      (default 2G; K, M, G, T for binary multiples; 0: no\n"
     "                      limit). Both are checked against the header before\n"
     "                      anything is allocated for the image.\n"

     "\n"
     "EXIT STATUS\n"
     "  0 on success, 1 when the input cannot be opened or decoded or the output\n"
     "  cannot be written, 2 for a usage error.\n"},
    {"encode", "usage: lumora encode [OPTIONS] IN.pam|ppm|pgm|pbm -o OUT.png",
     "write a Netpbm image as PNG",
     "DESCRIPTION\n"
     "  Reads a PAM (P7), PPM (P6, plain P3), PGM (P5, plain P2) or PBM (P4,\n"
     "  plain P1) image (- for standard input) and writes it as PNG in its own\n"
     "  layout: 1 to 4 samples per pixel as gray, gray+alpha, RGB, RGBA, at the\n"
     "  smallest depth whose range holds the maxval (gray 1, 2, 4, 8 or 16 bits,\n"
     "  the others 8 or 16): maxval 1, 3, 15, 255, 65535 are kept as they are;\n"
     "  any other is rescaled exactly, v * (2^depth - 1) / maxval rounded to\n"
     "  nearest, which keeps every value distinct (no sBIT is written). A PBM\n"
     "  becomes 1-bit gray (white 1, black 0).\n"
     "\n"
     "OPTIONS\n"
     "  --level 0..9                          deflate level (default 6)\n"
     "  --filter none|sub|up|avg|paeth|all    row filters (default all: adaptive)\n"
     "  --strategy default|filtered|huffman|rle\n"
     "  --interlace                           Adam7 interlacing\n"
     "  --threads N                           deflate on N threads (default 0: one\n"
     "                                        per core; 1: one stream, a little\n"
     "                                        smaller on large images)\n"
     "  --text KEY=VALUE                      a text chunk (repeatable). Taken as\n"
     "                                        UTF-8: Latin-1 text is written as\n"
     "                                        tEXt (zTXt over 1024 bytes), other\n"
     "                                        text as iTXt (compressed over 1024\n"
     "                                        bytes). KEY: 1 to 79 printable\n"
     "                                        Latin-1 characters, no leading,\n"
     "                                        trailing or double spaces\n"
     "  --gamma G                             store gAMA G (e.g. 0.45455)\n"
     "  --srgb                                store sRGB (perceptual) with gAMA\n"
     "                                        and cHRM\n"
     "  --cicp P,T,M,F                        store cICP: colour primaries and\n"
     "                                        transfer function (H.273 code\n"
     "                                        points 0..255), matrix 0, full\n"
     "                                        range 1 or narrow 0 (9,16,0,1 is\n"
     "                                        BT.2100 PQ, 9,18,0,1 HLG, 12,13,0,1\n"
     "                                        Display P3)\n"
     "  --quiet                               no progress line\n"
     "  --max-pixels N, --max-memory SIZE     as for decode, from the input's\n"
     "                                        header\n"
     "\n"
     "EXIT STATUS\n"
     "  0 on success, 1 when the input cannot be opened or read or the output\n"
     "  cannot be written, 2 for a usage error.\n"},
    {"recompress",
     "usage: lumora recompress [OPTIONS] IN.png... (-o OUT.png | --in-place)",
     "rewrite PNG files losslessly, smaller",
     "DESCRIPTION\n"
     "  Rewrites each file with the same pixels, keeping every chunk (ancillary\n"
     "  and unknown) except those --strip names: each is copied as stored, its\n"
     "  CRC checked, in the file's order and on its side of the image data,\n"
     "  whatever its size. Unless --no-reduce, the layout is first reduced where the\n"
     "  pixels allow: an alpha channel opaque everywhere is dropped, RGB whose\n"
     "  pixels are all gray becomes gray, up to 256 colours become a palette\n"
     "  (with tRNS), 16-bit samples whose two bytes are equal become 8 bits, gray\n"
     "  and palette images get the smallest depth holding every value. Then the\n"
     "  filter and strategy trials that --level and -o name are run and the\n"
     "  smallest result kept. The result is decoded and compared with the input\n"
     "  (both expanded to RGBA at the input's precision) before anything is\n"
     "  replaced; so are the chunk lists (every chunk kept has the same type and\n"
     "  data). A result larger than the input is not written unless --force.\n"
     "  When no trial beats the file's own image data, its IDAT chunks are\n"
     "  copied unchanged (with the chunks --strip names removed), and the best\n"
     "  trial's size is reported.\n"
     "\n"
     "  A file that reads with any warning or error is left as it is and reported\n"
     "  as 'kept: REASON': a chunk the reader rejected (bad CRC, damaged, out of\n"
     "  place, duplicate), a bad row filter or surplus image data, bytes after\n"
     "  IEND, or an unknown chunk marked unsafe to copy when the layout would\n"
     "  change. With --fix it is rewritten anyway, and each chunk dropped and each\n"
     "  repair made is listed on a line of its own ('dropped: ...',\n"
     "  'repaired: ...': a repaired image is written as the decoder made it;\n"
     "  an mDCv or cLLi chunk, the draft-era names, is written as mDCV or cLLI).\n"
     "  cICP, mDCV and cLLI are copied in their place before PLTE even when the\n"
     "  layout is reduced: they describe pixel values that do not change.\n"
     "  Chunks are copied as stored, so large ones are no reason to keep a file:\n"
     "  only a chunk beyond what --max-memory leaves beside the image's work is,\n"
     "  and the reason names --max-memory.\n"
     "\n"
     "OPTIONS\n"
     "  -o OUT.png        output file (one input only)\n"
     "  --in-place        replace each input: a temporary file beside it is\n"
     "                    renamed over it after the check (regular files only)\n"
     "  --keep-links      rewrite a file that has other hard links in place, so\n"
     "                    every name sees the result (by default it is replaced\n"
     "                    and the other names keep the old file); the result is\n"
     "                    complete and its room reserved before the file is\n"
     "                    touched, but a failure while it is copied in can leave\n"
     "                    the file damaged\n"
     "  --preserve        the result keeps the input's access and modification\n"
     "                    times\n"
     "  -o 1|2|3|4        effort: 1 one trial (default: adaptive filters, or none\n"
     "                    for palette and low-depth images), 2 four (no filter and\n"
     "                    adaptive, default and filtered strategies), 3 fourteen\n"
     "                    (each filter and adaptive with both strategies, and\n"
     "                    run-length with no filter and adaptive), 4 the writer's\n"
     "                    maximum effort (its filter strategies, libdeflate 12)\n"
     "  --level 0..9      deflate level (default 9)\n"
     "  --filter, --strategy   as for encode, fixing that choice in every trial\n"
     "  --interlace       write Adam7 interlaced (an interlaced input stays so)\n"
     "  --threads N       as for encode\n"
     "  --no-reduce       keep the layout\n"
     "  --strip LIST      drop these chunks: names separated by commas, or\n"
     "                    'text', 'time', 'unknown', 'all' (every ancillary chunk\n"
     "                    but tRNS and those that say how to show the pixels:\n"
     "                    cICP, mDCV, cLLI and eXIf with its orientation stay\n"
     "                    unless named as well, e.g. all,eXIf)\n"
     "  --force           write the result even when it is larger\n"
     "  --fix             rewrite files that read with problems, listing what is\n"
     "                    dropped or repaired\n"
     "  -j N              N files at a time (default: one per core); the files\n"
     "                    running together plan no more than --max-memory, so a\n"
     "                    large one waits for room or runs alone\n"
     "  -v, --verbose     every warning of a file (by default one line: how\n"
     "                    many, and the first)\n"
     "  --max-pixels N    as for decode\n"
     "  --max-memory SIZE the memory one file may need: the image about four\n"
     "                    times (read, reduced, two encodings; more when\n"
     "                    interlaced) and the file twice (default 2G)\n"
     "  --quiet           no progress line\n"
     "  --json            one JSON object per file and line {file, status\n"
     "                    (rewritten, kept or error), warnings, error, size,\n"
     "                    before, after, and reason (why a file with problems\n"
     "                    was kept), changes (what --fix dropped or repaired)},\n"
     "                    no summary\n"
     "  --files-from LIST [-0]  as for check\n"
     "\n"
     "  (-o followed by 1, 2, 3 or 4 is the effort; any other value is the output.)\n"
     "\n"
     "EXIT STATUS\n"
     "  0 when every file was handled, 1 when some failed, 2 for a usage error.\n"},
    {"help", "usage: lumora help [COMMAND]", "show this list or a command's page", ""},
};

// Walks the table from the start and gives the first row whose name is equal, or null when there
// is none. A null name matches no row and gives null as well, which usage_line relies on when it
// is asked for the general line. The result points into the static table: it stays valid for the
// whole run and is not to be freed.
const Page *find_page(const char *name) {
    // p has to be a reference, since its address is returned: a copy would be gone when the loop
    // ends. The null test comes before strcmp, which may not be given a null pointer.
    for (const Page &p : pages)
        if (name != nullptr && std::strcmp(p.name, name) == 0) return &p;
    // Both callers handle this case: usage_line falls back to its general line, and cmd_help
    // reports the unknown command.
    return nullptr;
}

}  // namespace

// Gives the usage line of a command, or the general one when `command` is null or has no page. The
// result is never null, so it can go straight to a %s, and it is a string literal, so the caller
// neither frees nor copies it. Unlike the SYNOPSIS of a page, it keeps its "usage: " prefix.
const char *usage_line(const char *command) {
    const Page *p = find_page(command);
    // The general line has the same prefix as the rows' own, so callers can print either without
    // telling them apart. The names in brackets are not taken from the table and have to be kept
    // in step with it.
    return p != nullptr ? p->usage : "usage: lumora COMMAND [ARGS...]  (info, check, decode, encode, recompress, help)";
}

// Prints to standard output either one page or the front page, and returns the exit status. The
// counts include the program and the word help: `lumora help` has argc 2 and gets the front page,
// `lumora help decode` has 3 and gets that page, and `lumora help decode encode` has 4 and is
// refused.
int cmd_help(int argc, char **argv) {
    // Tested first, so that extra words are refused even when the first of them names a command.
    // The value of usage_error is passed on as the exit status, here and below.
    if (argc > 3) return usage_error("help", "too many arguments");
    if (argc == 3) {
        const Page *p = find_page(argv[2]);
        // The first piece is made a std::string because two plain C strings cannot be joined with
        // +. This return also guards the printf below, which reads through p.
        if (p == nullptr) return usage_error("help", std::string("no command '") + argv[2] + "'");
        // The four %s take name, summary, usage without its prefix, and body, in that order. For
        // check the page opens with "lumora check - decode PNG files and report which are clean".
        // The blank line between synopsis and body comes from this format, so a body starts
        // directly with its first heading.
        std::printf("NAME\n  lumora %s - %s\n\nSYNOPSIS\n  %s\n\n%s", p->name, p->summary,
                    p->usage + 7, p->body);
        // Returns here so that the front page does not follow the command's own page.
        return kExitOk;
    }
    // The first part of the front page, down to the heading of the list. The null passed to
    // usage_line asks for the general line, which shows up here with its "usage: " prefix because
    // this page has no SYNOPSIS heading. The version comes from the library at run time, with no
    // context made for it.
    std::printf("lumora %s - PNG files from the shell\n\n%s\n\nCOMMANDS\n",
                png_get_lumora_ver(nullptr), usage_line(nullptr));
    // Two spaces, the name padded to 11 characters, and one more space put each summary at the
    // 15th column. "recompress", the longest name, has 10 characters and gets one space of
    // padding; "info" gets seven. Since the list is made from the table, a new row shows up here
    // without a change.
    for (const Page &p : pages) std::printf("  %-11s %s\n", p.name, p.summary);
    // This text is itself the format string, unlike the page bodies, so a percent sign added to it
    // has to be doubled. Several facts in it repeat what other code does and have to change along
    // with it: 130, 143 and 129 are 128 plus SIGINT (2), SIGTERM (15) and SIGHUP (1), as
    // on_fatal_signal computes them; the refusal to write to a terminal is made in
    // output_possible; and the single read of a FIFO into a temporary copy is done by open_input.
    std::printf("\n'-' stands for standard input or output wherever a file is named.\n"
                "'lumora help COMMAND' shows the page of a command; 'lumora --version'\n"
                "(or 'lumora COMMAND --version') the versions of the library, zlib and\n"
                "libdeflate and the processor's vector instruction sets.\n"
                "\n"
                "HDR and wide-gamut images: info shows cICP (\"BT.2100 PQ\", \"BT.2100\n"
                "HLG\", \"Display P3\"), mDCV, cLLI and the eXIf orientation, check reports\n"
                "damaged or misplaced ones, decode keeps 16 bits for PQ and HLG (--8 cuts),\n"
                "encode --cicp P,T,M,F tags an image, recompress keeps them in place.\n"
                "\n"
                "Outputs are written under a temporary name beside the target, synced to\n"
                "disk and renamed when complete; SIGINT, SIGTERM and SIGHUP remove the\n"
                "temporary file and end the run with status 130, 143 or 129. The new file\n"
                "keeps the old one's mode and, where allowed, owner and group; a symbolic\n"
                "link is followed and its target replaced; a device, FIFO or terminal is\n"
                "written directly, never replaced. Other hard links of a replaced file keep\n"
                "the old content (recompress --keep-links rewrites in place). Binary data\n"
                "is not written to a terminal on standard output: redirect it, or name the\n"
                "terminal (-o /dev/tty). Inputs may be FIFOs or <(...): they are read once,\n"
                "into a temporary copy.\n"
                "\n"
                "EXIT STATUS (every command but check)\n"
                "  0  success\n"
                "  1  a file could not be processed: missing, unreadable, invalid, or its\n"
                "     output could not be written\n"
                "  2  wrong usage: unknown option, missing or bad argument\n"
                "  check: 0 all clean, 1 some warned, 2 some failed (or wrong usage).\n");
    // Help that was asked for counts as success, with or without a command name; only a wrong call
    // takes the usage_error returns above.
    return kExitOk;
}

}  // namespace lumora_tool
