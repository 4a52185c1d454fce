// Setters of the chunks made of caller strings and blocks: iCCP and pCAL.
// Both build every copy first and only then replace what the record holds,
// so a failed copy leaves the previous chunk data in place and nothing
// half-built behind.
#include "info/store.h"

namespace lumora {
namespace info {
namespace {

void free_params(png_struct *ctx, char **params, int count) {
    if (params == nullptr) return;
    for (int i = 0; i < count; ++i) png_free(ctx, params[i]);
    png_free(ctx, params);
}

}  // namespace
}  // namespace info
}  // namespace lumora

using namespace lumora::info;

extern "C" {

void png_set_iCCP(png_struct *ctx, png_info *info, const char *name, int compression_type,
                  const unsigned char *profile, uint32_t length) {
    if (ctx == nullptr || info == nullptr || name == nullptr || profile == nullptr) return;
    char *name_copy = copy_text_warn(ctx, name);
    if (name_copy == nullptr) {
        png_warning(ctx, "Insufficient memory to process iCCP chunk.");
        return;
    }
    // An empty profile asks for no memory and counts as a failed copy.
    auto *profile_copy = static_cast<unsigned char *>(png_malloc_warn(ctx, length));
    if (profile_copy == nullptr) {
        png_free(ctx, name_copy);
        png_warning(ctx, "Insufficient memory to process iCCP profile.");
        return;
    }
    std::memcpy(profile_copy, profile, length);

    png_free_data(ctx, info, PNG_OWN_ICCP, 0);
    info->iccp_profile_length = length;
    info->iccp_name = name_copy;
    info->iccp_profile = profile_copy;
    info->iccp_compression_type = static_cast<uint8_t>(compression_type);
    info->owned_data |= PNG_OWN_ICCP;
    info->valid |= PNG_VALID_iCCP;
}

void png_set_pCAL(png_struct *ctx, png_info *info, const char *purpose, int32_t x0, int32_t x1,
                  int equation_type, int param_count, const char *units,
                  const char *const *params) {
    if (ctx == nullptr || info == nullptr || purpose == nullptr || units == nullptr) return;
    // The record keeps the count in 8 bits.
    if (param_count < 0 || param_count > 255) {
        png_warning(ctx, "Invalid pCAL parameter count");
        return;
    }
    if (param_count > 0 && params == nullptr) return;
    for (int i = 0; i < param_count; ++i) {
        if (params[i] == nullptr) return;
    }

    char *purpose_copy = copy_text_warn(ctx, purpose);
    if (purpose_copy == nullptr) {
        png_warning(ctx, "Insufficient memory for pCAL purpose.");
        return;
    }
    char *units_copy = copy_text_warn(ctx, units);
    if (units_copy == nullptr) {
        png_free(ctx, purpose_copy);
        png_warning(ctx, "Insufficient memory for pCAL units.");
        return;
    }
    // One slot more than the count, left NULL as the end mark; cleared, so a
    // failed copy leaves only NULL slots behind the filled ones.
    char **params_copy = alloc_array_warn<char *>(ctx, static_cast<uint64_t>(param_count) + 1);
    if (params_copy == nullptr) {
        png_free(ctx, units_copy);
        png_free(ctx, purpose_copy);
        png_warning(ctx, "Insufficient memory for pCAL params.");
        return;
    }
    for (int i = 0; i < param_count; ++i) {
        params_copy[i] = copy_text_warn(ctx, params[i]);
        if (params_copy[i] == nullptr) {
            free_params(ctx, params_copy, i);
            png_free(ctx, units_copy);
            png_free(ctx, purpose_copy);
            png_warning(ctx, "Insufficient memory for pCAL parameter.");
            return;
        }
    }

    // A second call replaces the first: its strings are released here.
    png_free_data(ctx, info, PNG_OWN_PCAL, 0);
    info->pcal_purpose = purpose_copy;
    info->pcal_x0 = x0;
    info->pcal_x1 = x1;
    info->pcal_equation_type = static_cast<uint8_t>(equation_type);
    info->pcal_param_count = static_cast<uint8_t>(param_count);
    info->pcal_units = units_copy;
    info->pcal_params = params_copy;
    info->owned_data |= PNG_OWN_PCAL;
    info->valid |= PNG_VALID_pCAL;
}

}  // extern "C"
