// Pieces shared by the read and write contexts' creators and in-place
// initialisers: the version handshake, the creator's last recovery point and
// the replacement of a record too small for the library.
#ifndef LUMORA_CORE_LIFECYCLE_H
#define LUMORA_CORE_LIFECYCLE_H

#include "core/priv.h"

namespace lumora {

constexpr uint32_t kDefaultCompressionBufferSize = 8192;
constexpr uint32_t kDefaultUserMax = 1000000;

// The two warnings naming the application's version (when not null) and
// the library's.
void warn_both_versions(png_struct *ctx, const char *user_version);

// The version handshake: sets PNG_CTX_VERSION_MISMATCH on any difference and
// answers whether the caller's version is incompatible with this library.
bool incompatible_version(png_struct *ctx, const char *user_version);

// True when the text differs from the library's version (null differs).
bool version_text_differs(const char *user_version);

// The older two-size initialiser's refusal: both version warnings through
// the default handler, then the error naming the record that is too small.
[[noreturn]] void refuse_small_records(png_struct *ctx, const char *user_version,
                                       bool struct_too_small, const char *struct_message,
                                       const char *info_message);

// The steps of creation after the creator armed its recovery point: the
// memory and error functions, then the version handshake, whose failure
// is the error "Incompatible lumora version in application and library".
void configure_new_context(png_struct *ctx, const char *user_version, void *error_ptr,
                           png_error_cb error_fn, png_error_cb warning_fn, void *mem_ptr,
                           png_malloc_cb malloc_fn, png_free_cb free_fn);

// The last step of teardown: the record cleared to zero except its
// recovery point, error and warning callbacks, error datum and release
// callback.
void clear_destroyed_context(png_struct *ctx);

// Arms the recovery point a creator leaves behind: an error raised before
// the application arms its own ends the process (the error module
// recognises this copy and aborts instead of jumping).
void arm_creator_abort(png_struct *ctx);

// For the in-place initialisers: the record to initialise.  A record
// smaller than the library's is the application's: it is neither written
// beyond its size nor released; a new zero-filled record, which the destroy
// function releases, takes its place in *ctx_ptr and inherits as much of
// the old recovery point as the old record holds.  The record returned is
// cleared to zero except its recovery point.  Null when no record could be
// made.
png_struct *reinit_record(png_struct **ctx_ptr, size_t struct_size);

}  // namespace lumora

#endif
