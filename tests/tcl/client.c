/*
 * "quorinclient": a Tcl extension that reaches the codec only through
 * quorin's export table, as an image-format handler would.  It is linked
 * with the client stub library and Tcl's stub library and with nothing of
 * the codec, so any png_* call that did not go through the table would
 * leave an undefined symbol (the link uses --no-undefined).
 *
 * Commands (namespace quorinclient):
 *   bind ?version? ?exact?   Quorin_InitStubs; returns the version found
 *   header                   {magic-in-hex hooks-is-null}
 *   slot n                   1 when slot n holds a function, else 0
 *   audit libpath            compares every slot with the names libquorin
 *                            exports: {mismatches} {functions not yet there}
 *   version                  png_access_version_number()
 *   lumora_ver               png_get_lumora_ver(NULL)
 *   sig_cmp bytes start n    png_sig_cmp on a byte array
 *   check_sig bytes n        png_check_sig
 *   info_roundtrip           read context and info record made, filled,
 *                            read back and destroyed through the table
 *   cpp_version              png_access_version_number() from C++
 *   decode bytes ?rgba? ?piece?
 *                            decodes a PNG datastream through the table:
 *                            {width height bit-depth color-type pixels};
 *                            with a piece size the datastream is pushed to
 *                            the progressive reader in pieces of that many
 *                            bytes ("raw" keeps the file's samples)
 *   encode w h depth type interlace pixels
 *                            writes a PNG datastream through the table and
 *                            returns it
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "lumora/quorin.h"

#ifndef USE_QUORIN_STUBS
#error "the client must be built with USE_QUORIN_STUBS"
#endif

int quorinclient_cpp_version(void); /* cpp_client.cpp */

typedef struct ExpectedSlot {
    int number;
    const char *name; /* NULL: the slot stays empty */
    int header_number; /* the slot number quorinDecls.h gives the name */
} ExpectedSlot;

#define NAMED_SLOT(n, fn) {n, #fn, QUORIN_SLOT_##fn}
#define EMPTY_SLOT(n) {n, NULL, n}
static const ExpectedSlot kExpected[] = {
#include "expected_slots.h"
};
#undef NAMED_SLOT
#undef EMPTY_SLOT

enum { kListed = (int)(sizeof kExpected / sizeof kExpected[0]) };

static int wrong_args(Tcl_Interp *interp, Tcl_Obj *const objv[], const char *usage) {
    Tcl_WrongNumArgs(interp, 1, objv, usage);
    return TCL_ERROR;
}

static int bound(Tcl_Interp *interp) {
    if (quorinStubsPtr != NULL) return 1;
    Tcl_SetObjResult(interp, Tcl_NewStringObj("quorinclient: not bound", -1));
    return 0;
}

static int need_slot(Tcl_Interp *interp, int n) {
    if (quorinStubsPtr->slot[n] != NULL) return 1;
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("quorinclient: slot %d is empty", n));
    return 0;
}

static int bind_cmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    const char *version = "1.2.12";
    int exact = 1;
    const char *actual;
    if (objc > 3) return wrong_args(interp, objv, "?version? ?exact?");
    if (objc > 1) version = Tcl_GetString(objv[1]);
    if (objc > 2 && Tcl_GetIntFromObj(interp, objv[2], &exact) != TCL_OK) return TCL_ERROR;
    actual = Quorin_InitStubs(interp, version, exact);
    if (actual == NULL) return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(actual, -1));
    return TCL_OK;
}

static int header_cmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    Tcl_Obj *out;
    char magic[16];
    if (objc != 1) return wrong_args(interp, objv, "");
    if (!bound(interp)) return TCL_ERROR;
    snprintf(magic, sizeof magic, "0x%08X", (unsigned)quorinStubsPtr->magic);
    out = Tcl_NewListObj(0, NULL);
    Tcl_ListObjAppendElement(interp, out, Tcl_NewStringObj(magic, -1));
    Tcl_ListObjAppendElement(interp, out, Tcl_NewIntObj(quorinStubsPtr->hooks == NULL));
    Tcl_SetObjResult(interp, out);
    return TCL_OK;
}

static int slot_cmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    int n;
    if (objc != 2) return wrong_args(interp, objv, "n");
    if (!bound(interp)) return TCL_ERROR;
    if (Tcl_GetIntFromObj(interp, objv[1], &n) != TCL_OK) return TCL_ERROR;
    if (n < 0 || n >= QUORIN_STUB_SLOTS) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("slot %d out of range", n));
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(quorinStubsPtr->slot[n] != NULL));
    return TCL_OK;
}

/* Every slot against the library's own exports: a named slot must hold
 * exactly the function libquorin exports under that name, and must be empty
 * only while the library has no such function; every other slot is empty. */
static int audit_cmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    Tcl_Obj *mismatches, *pending, *out;
    void *lib;
    int n;
    if (objc != 2) return wrong_args(interp, objv, "libpath");
    if (!bound(interp)) return TCL_ERROR;
    lib = dlopen(Tcl_GetString(objv[1]), RTLD_NOW | RTLD_NOLOAD);
    if (lib == NULL) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("libquorin is not loaded: %s", dlerror()));
        return TCL_ERROR;
    }
    mismatches = Tcl_NewListObj(0, NULL);
    pending = Tcl_NewListObj(0, NULL);
    for (n = 0; n < QUORIN_STUB_SLOTS; ++n) {
        const ExpectedSlot *e = n < kListed ? &kExpected[n] : NULL;
        void *slot;
        memcpy(&slot, &quorinStubsPtr->slot[n], sizeof slot);
        if (e != NULL && e->number != n) {
            Tcl_ListObjAppendElement(interp, mismatches,
                                     Tcl_ObjPrintf("expected list out of order at %d", n));
        } else if (e == NULL || e->name == NULL) {
            if (slot != NULL)
                Tcl_ListObjAppendElement(interp, mismatches,
                                         Tcl_ObjPrintf("slot %d should be empty", n));
        } else {
            void *named = dlsym(lib, e->name);
            if (e->header_number != n)
                Tcl_ListObjAppendElement(
                    interp, mismatches,
                    Tcl_ObjPrintf("quorinDecls.h numbers %s %d, not %d", e->name,
                                  e->header_number, n));
            if (named == NULL && slot == NULL)
                Tcl_ListObjAppendElement(interp, pending, Tcl_NewStringObj(e->name, -1));
            else if (slot == NULL)
                Tcl_ListObjAppendElement(
                    interp, mismatches,
                    Tcl_ObjPrintf("slot %d is empty but libquorin defines %s", n, e->name));
            else if (slot != named)
                Tcl_ListObjAppendElement(interp, mismatches,
                                         Tcl_ObjPrintf("slot %d does not hold %s", n, e->name));
        }
    }
    dlclose(lib);
    out = Tcl_NewListObj(0, NULL);
    Tcl_ListObjAppendElement(interp, out, mismatches);
    Tcl_ListObjAppendElement(interp, out, pending);
    Tcl_SetObjResult(interp, out);
    return TCL_OK;
}

static int version_cmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 1) return wrong_args(interp, objv, "");
    if (!bound(interp) || !need_slot(interp, QUORIN_SLOT_png_access_version_number))
        return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((Tcl_WideInt)png_access_version_number()));
    return TCL_OK;
}

static int lumora_ver_cmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 1) return wrong_args(interp, objv, "");
    if (!bound(interp) || !need_slot(interp, QUORIN_SLOT_png_get_lumora_ver)) return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(png_get_lumora_ver(NULL), -1));
    return TCL_OK;
}

static int sig_cmp_cmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    int length, start, count;
    const unsigned char *bytes;
    if (objc != 4) return wrong_args(interp, objv, "bytes start count");
    if (!bound(interp) || !need_slot(interp, QUORIN_SLOT_png_sig_cmp)) return TCL_ERROR;
    bytes = Tcl_GetByteArrayFromObj(objv[1], &length);
    if (Tcl_GetIntFromObj(interp, objv[2], &start) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[3], &count) != TCL_OK)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewIntObj(png_sig_cmp(bytes, (size_t)start, (size_t)count)));
    return TCL_OK;
}

static int check_sig_cmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    int length, count;
    const unsigned char *bytes;
    if (objc != 3) return wrong_args(interp, objv, "bytes count");
    if (!bound(interp) || !need_slot(interp, QUORIN_SLOT_png_check_sig)) return TCL_ERROR;
    bytes = Tcl_GetByteArrayFromObj(objv[1], &length);
    if (Tcl_GetIntFromObj(interp, objv[2], &count) != TCL_OK) return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewIntObj(png_check_sig(bytes, count)));
    return TCL_OK;
}

static void record_error(png_struct *ctx, const char *message) {
    Tcl_Interp *interp = (Tcl_Interp *)png_get_error_ptr(ctx);
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("codec error: %s", message));
}

/* A read context and an info record, created, filled, read back and
 * destroyed, all through the table.  Returns {width height bit-depth
 * color-type channels rowbytes}. */
static int info_roundtrip_cmd(ClientData cd, Tcl_Interp *interp, int objc,
                              Tcl_Obj *const objv[]) {
    static const int needed[] = {
        QUORIN_SLOT_png_create_read_struct, QUORIN_SLOT_png_create_info_struct,
        QUORIN_SLOT_png_set_IHDR,           QUORIN_SLOT_png_get_image_width,
        QUORIN_SLOT_png_get_image_height,   QUORIN_SLOT_png_get_bit_depth,
        QUORIN_SLOT_png_get_color_type,     QUORIN_SLOT_png_get_channels,
        QUORIN_SLOT_png_get_rowbytes,       QUORIN_SLOT_png_destroy_read_struct,
        QUORIN_SLOT_png_get_error_ptr};
    png_struct *volatile ctx;
    png_info *volatile info = NULL;
    Tcl_Obj *out;
    size_t i;
    if (objc != 1) return wrong_args(interp, objv, "");
    if (!bound(interp)) return TCL_ERROR;
    for (i = 0; i < sizeof needed / sizeof needed[0]; ++i)
        if (!need_slot(interp, needed[i])) return TCL_ERROR;

    Tcl_ResetResult(interp);
    ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, interp, record_error, NULL);
    if (ctx == NULL) {
        if (*Tcl_GetStringResult(interp) == '\0')
            Tcl_SetObjResult(interp, Tcl_NewStringObj("codec: no read context", -1));
        return TCL_ERROR;
    }
    if (setjmp(png_jmpbuf(ctx))) {
        png_struct *doomed = ctx;
        png_info *doomed_info = info;
        png_destroy_read_struct(&doomed, doomed_info != NULL ? &doomed_info : NULL, NULL);
        return TCL_ERROR;
    }
    info = png_create_info_struct(ctx);
    png_set_IHDR(ctx, info, 7, 3, 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    out = Tcl_NewListObj(0, NULL);
    Tcl_ListObjAppendElement(interp, out, Tcl_NewWideIntObj(png_get_image_width(ctx, info)));
    Tcl_ListObjAppendElement(interp, out, Tcl_NewWideIntObj(png_get_image_height(ctx, info)));
    Tcl_ListObjAppendElement(interp, out, Tcl_NewIntObj(png_get_bit_depth(ctx, info)));
    Tcl_ListObjAppendElement(interp, out, Tcl_NewIntObj(png_get_color_type(ctx, info)));
    Tcl_ListObjAppendElement(interp, out, Tcl_NewIntObj(png_get_channels(ctx, info)));
    Tcl_ListObjAppendElement(interp, out, Tcl_NewWideIntObj(png_get_rowbytes(ctx, info)));
    {
        png_struct *doomed = ctx;
        png_info *doomed_info = info;
        png_destroy_read_struct(&doomed, &doomed_info, NULL);
    }
    Tcl_SetObjResult(interp, out);
    return TCL_OK;
}

/* Bytes of a Tcl byte array handed to the codec by its read callback. */
typedef struct MemoryInput {
    const unsigned char *data;
    size_t size, pos;
} MemoryInput;

static void memory_read(png_struct *ctx, unsigned char *out, size_t length) {
    MemoryInput *in = (MemoryInput *)png_get_io_ptr(ctx);
    if (in->size - in->pos < length) png_error(ctx, "Read Error");
    memcpy(out, in->data + in->pos, length);
    in->pos += length;
}

/* What a decode holds while the recovery point is armed: kept in memory
 * (static), so its values are defined after a longjmp. */
static struct {
    png_struct *ctx;
    png_info *info;
    unsigned char **rows;
    /* pushed decodes */
    Tcl_Obj *pixels;
    int rgba, ended;
    uint32_t height, rowbytes;
} decode_state;

static void decode_release(void) {
    if (decode_state.rows != NULL) ckfree((char *)decode_state.rows);
    decode_state.rows = NULL;
    png_destroy_read_struct(&decode_state.ctx, &decode_state.info, NULL);
}

/* The requested transformations and the rows, once the header is known
 * (after png_read_info, or in the progressive info callback). */
static void prepare_rows(png_struct *ctx, png_info *info) {
    unsigned char *dest;
    uint32_t y;
    if (decode_state.rgba) {
        png_set_expand(ctx);
        png_set_strip_16(ctx);
        png_set_gray_to_rgb(ctx);
        png_set_filler(ctx, 0xff, PNG_FILLER_TRAILING);
    }
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, info);
    decode_state.height = png_get_image_height(ctx, info);
    decode_state.rowbytes = png_get_rowbytes(ctx, info);
    dest = Tcl_SetByteArrayLength(decode_state.pixels,
                                  (int)(decode_state.rowbytes * decode_state.height));
    memset(dest, 0, (size_t)decode_state.rowbytes * decode_state.height);
    decode_state.rows = (unsigned char **)ckalloc(sizeof(unsigned char *) * decode_state.height);
    for (y = 0; y < decode_state.height; ++y)
        decode_state.rows[y] = dest + (size_t)y * decode_state.rowbytes;
}

static void pushed_info(png_struct *ctx, png_info *info) { prepare_rows(ctx, info); }

static void pushed_row(png_struct *ctx, unsigned char *row, uint32_t row_number, int pass) {
    (void)pass;
    if (row != NULL && row_number < decode_state.height)
        png_progressive_combine_row(ctx, decode_state.rows[row_number], row);
}

static void pushed_end(png_struct *ctx, png_info *info) {
    (void)ctx;
    (void)info;
    decode_state.ended = 1;
}

/* Decodes a PNG datastream held in a byte array, entirely through the
 * table.  With "rgba" the rows are requested as 8-bit RGBA.  Returns
 * {width height bit-depth color-type pixels}. */
static int decode_cmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    static MemoryInput input;
    int length, piece = 0;
    volatile int rgba = 0;
    uint32_t width;
    Tcl_Obj *pixels, *out;
    if (objc < 2 || objc > 4) return wrong_args(interp, objv, "bytes ?rgba? ?piece?");
    if (!bound(interp)) return TCL_ERROR;
    rgba = objc >= 3 && strcmp(Tcl_GetString(objv[2]), "rgba") == 0;
    if (objc == 4 && (Tcl_GetIntFromObj(interp, objv[3], &piece) != TCL_OK || piece <= 0))
        return TCL_ERROR;
    input.data = Tcl_GetByteArrayFromObj(objv[1], &length);
    input.size = (size_t)length;
    input.pos = 0;

    Tcl_ResetResult(interp);
    decode_state.ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, interp, record_error, NULL);
    if (decode_state.ctx == NULL) return TCL_ERROR;
    decode_state.info = png_create_info_struct(decode_state.ctx);
    pixels = Tcl_NewObj();
    Tcl_IncrRefCount(pixels);
    if (setjmp(png_jmpbuf(decode_state.ctx))) {
        decode_release();
        Tcl_DecrRefCount(pixels);
        return TCL_ERROR;
    }
    decode_state.pixels = pixels;
    decode_state.rgba = rgba;
    decode_state.ended = 0;
    if (piece > 0) {
        size_t at;
        png_set_progressive_read_fn(decode_state.ctx, NULL, pushed_info, pushed_row, pushed_end);
        for (at = 0; at < input.size; at += (size_t)piece) {
            size_t n = input.size - at < (size_t)piece ? input.size - at : (size_t)piece;
            png_process_data(decode_state.ctx, decode_state.info, (unsigned char *)input.data + at,
                             n);
        }
        if (!decode_state.ended) png_error(decode_state.ctx, "datastream incomplete");
        width = png_get_image_width(decode_state.ctx, decode_state.info);
    } else {
        png_set_read_fn(decode_state.ctx, &input, memory_read);
        png_read_info(decode_state.ctx, decode_state.info);
        prepare_rows(decode_state.ctx, decode_state.info);
        width = png_get_image_width(decode_state.ctx, decode_state.info);
        png_read_image(decode_state.ctx, decode_state.rows);
        png_read_end(decode_state.ctx, NULL);
    }

    out = Tcl_NewListObj(0, NULL);
    Tcl_ListObjAppendElement(interp, out, Tcl_NewWideIntObj(width));
    Tcl_ListObjAppendElement(interp, out, Tcl_NewWideIntObj(decode_state.height));
    Tcl_ListObjAppendElement(interp, out,
                             Tcl_NewIntObj(png_get_bit_depth(decode_state.ctx, decode_state.info)));
    Tcl_ListObjAppendElement(interp, out,
                             Tcl_NewIntObj(png_get_color_type(decode_state.ctx, decode_state.info)));
    Tcl_ListObjAppendElement(interp, out, pixels);
    Tcl_DecrRefCount(pixels);
    decode_release();
    Tcl_SetObjResult(interp, out);
    return TCL_OK;
}

/* A write into a growing Tcl byte array. */
static void memory_write(png_struct *ctx, const unsigned char *data, size_t length) {
    Tcl_Obj *out = (Tcl_Obj *)png_get_io_ptr(ctx);
    int used;
    unsigned char *bytes;
    Tcl_GetByteArrayFromObj(out, &used);
    bytes = Tcl_SetByteArrayLength(out, used + (int)length);
    memcpy(bytes + used, data, length);
}

static void memory_flush(png_struct *ctx) { (void)ctx; }

/* What an encode holds while the recovery point is armed. */
static struct {
    png_struct *ctx;
    png_info *info;
    unsigned char **rows;
} encode_state;

static void encode_release(void) {
    if (encode_state.rows != NULL) ckfree((char *)encode_state.rows);
    encode_state.rows = NULL;
    png_destroy_write_struct(&encode_state.ctx, &encode_state.info);
}

/* Writes a PNG datastream entirely through the table: a gray, RGB, gray
 * with alpha or RGBA image of the given size, depth and interlacing from
 * its rows' bytes (a palette image gets a gray palette of the depth), with
 * a text chunk.  Returns the datastream as a byte array. */
static int encode_cmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    int width, height, depth, color_type, interlace, length, channels;
    uint32_t y;
    size_t rowbytes;
    unsigned char *pixels;
    png_text_entry text;
    Tcl_Obj *out;
    if (objc != 7) return wrong_args(interp, objv, "width height depth color-type interlace pixels");
    if (!bound(interp)) return TCL_ERROR;
    if (Tcl_GetIntFromObj(interp, objv[1], &width) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[2], &height) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[3], &depth) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[4], &color_type) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[5], &interlace) != TCL_OK)
        return TCL_ERROR;
    pixels = Tcl_GetByteArrayFromObj(objv[6], &length);
    channels = color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1;
    rowbytes = ((size_t)width * channels * depth + 7) / 8;
    if (width <= 0 || height <= 0 || (size_t)length != rowbytes * (size_t)height) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("quorinclient: pixels do not fit the size", -1));
        return TCL_ERROR;
    }

    Tcl_ResetResult(interp);
    encode_state.ctx = png_create_write_struct(PNG_LUMORA_VER_STRING, interp, record_error, NULL);
    if (encode_state.ctx == NULL) return TCL_ERROR;
    encode_state.info = png_create_info_struct(encode_state.ctx);
    out = Tcl_NewByteArrayObj(NULL, 0);
    Tcl_IncrRefCount(out);
    if (setjmp(png_jmpbuf(encode_state.ctx))) {
        encode_release();
        Tcl_DecrRefCount(out);
        return TCL_ERROR;
    }
    png_set_write_fn(encode_state.ctx, out, memory_write, memory_flush);
    png_set_IHDR(encode_state.ctx, encode_state.info, (uint32_t)width, (uint32_t)height, depth,
                 color_type, interlace, 0, 0);
    if (color_type == 3) {
        png_palette_color palette[256];
        int i, n = 1 << depth;
        for (i = 0; i < n; ++i) {
            unsigned char v = (unsigned char)(i * 255 / (n - 1));
            palette[i].red = palette[i].green = palette[i].blue = v;
        }
        png_set_PLTE(encode_state.ctx, encode_state.info, palette, n);
    }
    text.compression = PNG_TEXT_DEFLATE;
    text.key = (char *)"Software";
    text.text = (char *)"quorinclient";
    text.text_length = 12;
    png_set_text(encode_state.ctx, encode_state.info, &text, 1);
    encode_state.rows = (unsigned char **)ckalloc(sizeof(unsigned char *) * (size_t)height);
    for (y = 0; y < (uint32_t)height; ++y) encode_state.rows[y] = pixels + (size_t)y * rowbytes;
    png_set_filter(encode_state.ctx, 0, PNG_ROWFILTER_ALL);
    png_set_compression_level(encode_state.ctx, 9);
    png_write_info(encode_state.ctx, encode_state.info);
    png_write_image(encode_state.ctx, encode_state.rows);
    png_write_end(encode_state.ctx, encode_state.info);
    encode_release();
    Tcl_SetObjResult(interp, out);
    Tcl_DecrRefCount(out);
    return TCL_OK;
}

static int cpp_version_cmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 1) return wrong_args(interp, objv, "");
    if (!bound(interp) || !need_slot(interp, QUORIN_SLOT_png_access_version_number))
        return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewIntObj(quorinclient_cpp_version()));
    return TCL_OK;
}

static const struct {
    const char *name;
    Tcl_ObjCmdProc *proc;
} kCommands[] = {
    {"quorinclient::bind", bind_cmd},
    {"quorinclient::header", header_cmd},
    {"quorinclient::slot", slot_cmd},
    {"quorinclient::audit", audit_cmd},
    {"quorinclient::version", version_cmd},
    {"quorinclient::lumora_ver", lumora_ver_cmd},
    {"quorinclient::sig_cmp", sig_cmp_cmd},
    {"quorinclient::check_sig", check_sig_cmd},
    {"quorinclient::info_roundtrip", info_roundtrip_cmd},
    {"quorinclient::cpp_version", cpp_version_cmd},
    {"quorinclient::decode", decode_cmd},
    {"quorinclient::encode", encode_cmd},
};

/* Loading the client does not bind the table: the tests call
 * quorinclient::bind themselves, so that binding failures can be seen. */
__attribute__((visibility("default"))) int Quorinclient_Init(Tcl_Interp *interp) {
    size_t i;
    if (Tcl_InitStubs(interp, "8.1", 0) == NULL) return TCL_ERROR;
    Tcl_Eval(interp, "namespace eval quorinclient {}");
    for (i = 0; i < sizeof kCommands / sizeof kCommands[0]; ++i)
        Tcl_CreateObjCommand(interp, kCommands[i].name, kCommands[i].proc, NULL, NULL);
    return Tcl_PkgProvideEx(interp, "quorinclient", "1.0", NULL);
}
