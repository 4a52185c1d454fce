// Writing a named file without harming what the name stands for.  One
// routine for every writer of the project: the one-call layer's path calls
// (and through them the Tcl commands) and the command-line tool, which
// compiles this unit into itself.
//
// What happens depends on what the path names when it is opened:
//  - a regular file, or nothing: the bytes go to a temporary file in the
//    folder of the target, which is synced and renamed over the target only
//    when complete.  The new file gets the old one's permission bits and,
//    where the process may set them, its owner and group (times only when
//    asked).  Other hard links to the old file keep the old content, unless
//    kFileOutputKeepLinks asks to rewrite a file that has them in place.
//  - a symbolic link: followed to its final target, which is then written
//    as above (a dangling link gets its target created); the link stays.
//  - anything else (a device, a FIFO, a terminal): written directly, never
//    removed, renamed over or truncated.
// A failure leaves the target as it was and removes only what the routine
// created (its temporary file).
//
// A plain record with plain functions: no destructors, so it may live in a
// frame that the codec's errors jump over.  Functions return 0 or the errno
// value of the failure.
#ifndef LUMORA_IMAGE_FILE_OUTPUT_H
#define LUMORA_IMAGE_FILE_OUTPUT_H

#include <cstdio>
#include <sys/stat.h>
#include <time.h>

namespace lumora {

// Names of temporary files begin with this (searches of folders skip them).
constexpr char kFileOutputTempPrefix[] = ".lumora-tmp-";

enum FileOutputFlags : unsigned {
    // An existing regular file with more than one hard link is rewritten in
    // place (every name sees the new content) instead of being replaced.
    // The new bytes are complete in a temporary file before the file is
    // touched and the room they need is reserved first, but a failure while
    // they are copied in can still leave the file damaged.
    kFileOutputKeepLinks = 1u,
};

enum FileOutputKind {
    kFileOutputClosed = 0,
    kFileOutputReplace,  // temporary file renamed over the target
    kFileOutputRewrite,  // anonymous temporary file copied into the target
    kFileOutputDirect,   // the target itself (not a regular file)
};

struct FileOutput {
    FILE *fp;           // where the caller writes
    int kind;           // FileOutputKind
    char *target;       // the file written: symbolic links followed (malloc'd)
    char *temp;         // the temporary file while it has a name (malloc'd)
    int target_fd;      // kFileOutputRewrite: the target, open for writing
    bool existed;       // the target was a regular file
    struct stat before; // ... and this is what it was
    bool set_times;     // give the result `times` (access, modification)
    struct timespec times[2];
};

// Opens `path` for writing.  `times` (two entries, or null) are the access
// and modification times the result gets.  On failure nothing is left open
// or created.
int file_output_open(FileOutput *out, const char *path, unsigned flags,
                     const struct timespec *times);

// Completes the bytes: flushes and syncs the temporary file and gives it
// the target's attributes (a direct target is flushed and closed).
int file_output_finish(FileOutput *out);
// Puts the result in place: the rename (and the folder synced), or the copy
// into a file rewritten in place.  Afterwards the record is released.
int file_output_place(FileOutput *out);
// Both steps.
int file_output_commit(FileOutput *out);
// Closes and removes the temporary file; the target stays as it was.  On a
// released or failed record it does nothing.  finish and place call it
// themselves when they fail.
void file_output_abort(FileOutput *out);

// The name a path finally stands for: symbolic links followed (a dangling
// one to the name it points at).  malloc'd; null with errno on failure.
char *file_output_resolve(const char *path);

}  // namespace lumora

#endif
