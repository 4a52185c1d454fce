// File handling for the tool: inputs that are always seekable (standard
// input, pipes, FIFOs and other streams are copied to an anonymous
// temporary file first), outputs written through the library's shared
// file-output routine (a regular target is replaced only when the new file
// is complete; devices, FIFOs and terminals are written directly), and the
// search of folders for PNG files.
#ifndef LUMORA_TOOL_FILES_H
#define LUMORA_TOOL_FILES_H

#include "image/file_output.h"
#include "tools/lumora/args.h"

#include <cstdio>
#include <string>
#include <vector>

namespace lumora_tool {

// Opens `name` for reading ("-" is standard input).  Null with the reason in
// `error` when it cannot be opened.
FILE *open_input(const std::string &name, std::string &error);
void close_input(FILE *fp);

// How an output treats the file it replaces.
struct OutputOptions {
    bool keep_links = false;  // rewrite a file with other hard links in place
    bool set_times = false;   // give the result `times` (access, modification)
    struct timespec times[2] = {};
};

// An output file under construction.  "-" writes straight to standard
// output; anything else goes through the shared file-output routine: a
// regular file (or a symbolic link's final target) is written to a
// temporary file in its folder that output_commit renames over it.
struct OutputFile {
    std::string target;
    FILE *fp = nullptr;
    bool to_stdout = false;
    int slot = -1;  // where the signal handler finds the temporary file
    lumora::FileOutput file{};
};

// Checked before any work is done: the folder a file output goes to
// accepts new files (a target that is no regular file is written as it
// is), and standard output is no terminal.
bool output_possible(const std::string &target, std::string &error);

// Opens the output (creates the temporary file).
bool output_open(OutputFile &out, const std::string &target, std::string &error,
                 const OutputOptions &options = OutputOptions());
// Flushes, syncs to disk, closes and renames the temporary file over the
// target, then syncs the folder, so that a crash leaves either the old file
// or the complete new one.
bool output_commit(OutputFile &out, std::string &error);
// Closes and removes the temporary file (nothing happens after a commit).
void output_abort(OutputFile &out);

// Removes every temporary output still open when SIGINT, SIGTERM or SIGHUP
// arrives, then exits with 128 plus the signal's number (130, 143, 129), as
// shells report a process ended by that signal.  Called once at start.
void install_signal_cleanup();

// A pause for the tests of interrupted writes: when the environment names
// `point` in LUMORA_TEST_PAUSE_AT, says "lumora: paused at POINT" on
// standard error and waits for a signal, at most 30 seconds (or
// LUMORA_TEST_PAUSE_SECONDS).  Points:
// "created" (temporary file made), "writing" (part of the data written),
// "renaming" (data synced, just before the rename), "checking" (a file of
// `check` about to be read).
void test_pause(const char *point);

// The prefix of temporary output names; such files are never inputs.
inline constexpr auto &kTempPrefix = lumora::kFileOutputTempPrefix;

// Whether the folder that writing `path` puts a file into (symbolic links
// followed) accepts new files; true for a target written directly.
bool folder_writable(const std::string &path, std::string &error);

// Expands the operands: files are taken as given, folders are searched
// recursively for files whose names end in ".png" (any letter case), in
// sorted order, each folder once (by device and inode: symbolic links to a
// folder already searched, and link loops, add nothing).  Operands that do not exist are kept, so that opening them
// reports the error in its place.
std::vector<std::string> expand_operands(const std::vector<std::string> &operands);

// "cannot write 'NAME': REASON" with the system's reason for the last
// failed write (errno), e.g. "No space left on device".
std::string write_failure(const std::string &name);

// The operands followed by the paths --files-from names (one a line, or
// NUL-separated with --null; empty entries skipped).  "-" reads the list
// from standard input, which then cannot also be an input.
bool batch_inputs(const ParsedArgs &args, std::vector<std::string> &out, std::string &error);

// The size of a file in bytes, or -1.
long long file_size(const std::string &path);
// Whether `path` names (through any links) a regular file.
bool is_regular_file(const std::string &path);

// Reads a whole stream into memory (for small inputs such as a PNG held for
// trial encodes).
bool read_all(FILE *fp, std::vector<unsigned char> &out);

}  // namespace lumora_tool

#endif
