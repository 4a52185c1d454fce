// The image information record: creation, clearing, release, and the
// per-kind release of the data the library owns in it.
//
// Ownership rule: a kind of data is freed here only when its bit is set in
// the record's owned_data.  Whatever is freed is also unlinked, so the record
// never points at released memory (and neither does the context, which
// shares the palette, transparency and histogram blocks with the record).
#include "core/priv.h"

namespace lumora {
namespace {

// True when `index` names one item of a list of `count` items.
bool in_range(int index, uint32_t count) {
    return index >= 0 && static_cast<uint32_t>(index) < count;
}

void free_text(png_struct *ctx, png_info *info, int index) {
    if (index == -1) {
        for (int i = 0; i < info->text_count; ++i) png_free(ctx, info->text[i].key);
        png_free(ctx, info->text);
        info->text = nullptr;
        info->text_count = 0;
        info->text_capacity = 0;
        return;
    }
    if (info->text == nullptr || index < 0 || index >= info->text_count) return;
    png_text_entry *entry = &info->text[index];
    png_free(ctx, entry->key);  // the text lives in the same block
    entry->key = nullptr;
    entry->text = nullptr;
    entry->text_length = 0;
}

void free_pcal(png_struct *ctx, png_info *info) {
    png_free(ctx, info->pcal_purpose);
    info->pcal_purpose = nullptr;
    png_free(ctx, info->pcal_units);
    info->pcal_units = nullptr;
    if (info->pcal_params != nullptr) {
        for (int i = 0; i < info->pcal_param_count; ++i) {
            png_free(ctx, info->pcal_params[i]);
            info->pcal_params[i] = nullptr;
        }
        png_free(ctx, info->pcal_params);
        info->pcal_params = nullptr;
    }
    info->valid &= ~PNG_VALID_pCAL;
}

void free_one_splt(png_struct *ctx, png_suggested_palette *p) {
    png_free(ctx, p->name);
    p->name = nullptr;
    png_free(ctx, p->entries);
    p->entries = nullptr;
    p->entry_count = 0;
}

void free_splt(png_struct *ctx, png_info *info, int index) {
    if (index != -1) {
        if (info->splt_palettes != nullptr && in_range(index, info->splt_palette_count))
            free_one_splt(ctx, &info->splt_palettes[index]);
        return;
    }
    if (info->splt_palette_count != 0) {
        for (uint32_t i = 0; i < info->splt_palette_count; ++i)
            free_one_splt(ctx, &info->splt_palettes[i]);
    }
    png_free(ctx, info->splt_palettes);
    info->splt_palettes = nullptr;
    info->splt_palette_count = 0;
    info->valid &= ~PNG_VALID_sPLT;
}

void free_one_unknown(png_struct *ctx, png_unknown_record *r) {
    png_free(ctx, r->data);
    r->data = nullptr;
    r->size = 0;
}

void free_unknown(png_struct *ctx, png_info *info, int index) {
    if (index != -1) {
        if (info->unknown_chunks != nullptr && in_range(index, info->unknown_chunk_count))
            free_one_unknown(ctx, &info->unknown_chunks[index]);
        return;
    }
    if (info->unknown_chunk_count != 0) {
        for (uint32_t i = 0; i < info->unknown_chunk_count; ++i)
            free_one_unknown(ctx, &info->unknown_chunks[i]);
    }
    png_free(ctx, info->unknown_chunks);
    info->unknown_chunks = nullptr;
    info->unknown_chunk_count = 0;
}

void free_rows(png_struct *ctx, png_info *info) {
    if (info->rows != nullptr) {
        for (uint32_t y = 0; y < info->height; ++y) {
            png_free(ctx, info->rows[y]);
            info->rows[y] = nullptr;
        }
        png_free(ctx, info->rows);
        info->rows = nullptr;
    }
    info->valid &= ~PNG_VALID_IDAT;
}

}  // namespace
}  // namespace lumora

using namespace lumora;

extern "C" {

png_info *png_create_info_struct(png_struct *ctx) {
    if (ctx == nullptr) return nullptr;
    // The record layer clears the new record.
    return static_cast<png_info *>(png_create_struct_2(kKindInfo, ctx->malloc_fn, ctx->mem_ptr));
}

void png_info_init_3(png_info **info_ptr, uint32_t size) {
    if (info_ptr == nullptr) return;
    if (size < sizeof(png_info)) {
        // The caller's block cannot hold a record: replace it by a full one.
        png_destroy_struct(*info_ptr);
        *info_ptr = static_cast<png_info *>(png_create_struct(kKindInfo));
    }
    if (*info_ptr == nullptr) return;
    std::memset(*info_ptr, 0, sizeof(png_info));
}

void png_info_init(png_info *info) {
    // The record stays where the caller has it; it is only cleared.
    if (info != nullptr) std::memset(info, 0, sizeof(png_info));
}

void png_info_destroy(png_struct *ctx, png_info *info) {
    if (ctx == nullptr || info == nullptr) return;
    png_free_data(ctx, info, PNG_OWN_ALL, -1);
    if (ctx->keep_list_count != 0 || ctx->keep_list != nullptr) {
        png_free(ctx, ctx->keep_list);
        ctx->keep_list = nullptr;
        ctx->keep_list_count = 0;
        ctx->owned_data &= ~PNG_OWN_LIST;
    }
    std::memset(info, 0, sizeof(png_info));
}

void png_destroy_info_struct(png_struct *ctx, png_info **info_ptr) {
    if (ctx == nullptr || info_ptr == nullptr || *info_ptr == nullptr) return;
    png_info_destroy(ctx, *info_ptr);
    png_destroy_struct_2(*info_ptr, ctx->free_fn, ctx->mem_ptr);
    *info_ptr = nullptr;
}

void png_data_freer(png_struct *ctx, png_info *info, int freer, uint32_t mask) {
    if (ctx == nullptr || info == nullptr) return;
    if (freer == PNG_FREER_LIBRARY) {
        info->owned_data |= mask;
    } else if (freer == PNG_FREER_USER) {
        info->owned_data &= ~mask;
    } else {
        png_warning(ctx, "Unknown freer parameter in png_data_freer.");
    }
}

void png_free_data(png_struct *ctx, png_info *info, uint32_t mask, int index) {
    if (ctx == nullptr || info == nullptr) return;
    const uint32_t kinds = mask & info->owned_data;

    if (kinds & PNG_OWN_TEXT) free_text(ctx, info, index);
    if (kinds & PNG_OWN_TRNS) {
        if (ctx->trans_alpha == info->trans_alpha) ctx->trans_alpha = nullptr;
        png_free(ctx, info->trans_alpha);
        info->trans_alpha = nullptr;
        info->valid &= ~PNG_VALID_tRNS;
    }
    if (kinds & PNG_OWN_SCAL) info->valid &= ~PNG_VALID_sCAL;
    if (kinds & PNG_OWN_PCAL) free_pcal(ctx, info);
    if (kinds & PNG_OWN_ICCP) {
        png_free(ctx, info->iccp_name);
        info->iccp_name = nullptr;
        png_free(ctx, info->iccp_profile);
        info->iccp_profile = nullptr;
        info->iccp_profile_length = 0;
        info->valid &= ~PNG_VALID_iCCP;
    }
    if (kinds & PNG_OWN_SPLT) free_splt(ctx, info, index);
    if (kinds & PNG_OWN_UNKNOWN) free_unknown(ctx, info, index);
    if (kinds & PNG_OWN_HIST) {
        if (ctx->histogram == info->histogram) ctx->histogram = nullptr;
        png_free(ctx, info->histogram);
        info->histogram = nullptr;
        info->valid &= ~PNG_VALID_hIST;
    }
    if (kinds & PNG_OWN_PLTE) {
        if (info->palette != nullptr && ctx->palette == info->palette) {
            ctx->palette = nullptr;
            ctx->palette_entries = 0;
        }
        png_free(ctx, info->palette);
        info->palette = nullptr;
        info->palette_entries = 0;
        info->valid &= ~PNG_VALID_PLTE;
    }
    if (kinds & PNG_OWN_ROWS) free_rows(ctx, info);
    if (kinds & PNG_OWN_EXIF) {
        png_free(ctx, info->exif);
        info->exif = nullptr;
        info->exif_length = 0;
        info->valid &= ~PNG_VALID_eXIf;
    }

    // Freeing a single item leaves its multi-item kind owned.
    if (index == -1)
        info->owned_data &= ~mask;
    else
        info->owned_data &= ~(mask & ~PNG_OWN_MULTI);
}

}  // extern "C"
