// quorin::probe and quorin::decode: options parsed into the layer's
// options, the image returned as a dict with its metadata and warnings.
#include "package/script_commands.h"

#include <cstring>
#include <string>

namespace quorin_script {

namespace {

// Where the datastream comes from: -data, -channel, or a path (last word).
struct Input {
    // All three members are borrowed from the command's arguments or the interpreter, so an Input
    // frees nothing and must not outlive the command call.
    Tcl_Obj *data = nullptr;
    Tcl_Channel channel = nullptr;
    const char *path = nullptr;
};

// Call this only after need_input has accepted the Input: with no member set it would fall through
// to a null path. The -data bytes were already checked by read_input, so the conversion is not
// tested again here.
lumora_source source_of(const Input &in) {
    if (in.data != nullptr) {
        int length = 0;
        unsigned char *bytes = binary_bytes(in.data, &length);
        return lumora_source_memory(bytes, (size_t)length);
    }
    if (in.channel != nullptr) return lumora_source_callback(channel_read, in.channel);
    return lumora_source_path(in.path);
}

// Tries the word at objv[i] as an input and reports through *taken whether it was one; if not, the
// caller goes on to its own options. For an option with a value, i is left on the value and the
// caller's loop steps past it: with -data at 1, i becomes 2 and the next word looked at is 3. The
// return code must be checked before *taken.
int read_input(Tcl_Interp *interp, const CommandState &state, Tcl_Obj *const objv[], int &i,
               int objc, Input &in, bool *taken) {
    const char *word = Tcl_GetString(objv[i]);
    *taken = true;
    if (std::strcmp(word, "-data") == 0 || std::strcmp(word, "-channel") == 0) {
        if (i + 1 >= objc)
            return script_error(interp, LUMORA_INVALID_ARGUMENT, "missing value after -data or -channel");
        // Only the two words compared above get here, so the second character is enough to tell
        // them apart.
        if (word[1] == 'd') {
            in.data = objv[++i];
            int length = 0;
            // Converted here just to find bad values while the option is being parsed, so the user
            // gets this message and not a failure from the decoder.
            if (binary_bytes(in.data, &length) == nullptr)
                return script_error(interp, LUMORA_INVALID_ARGUMENT,
                                    "the -data value holds characters above 255 (not binary data)");
        } else {
            int mode = 0;
            in.channel = Tcl_GetChannel(interp, Tcl_GetString(objv[++i]), &mode);
            if (in.channel == nullptr) return script_error(interp, LUMORA_INVALID_ARGUMENT, Tcl_GetStringResult(interp));
            if ((mode & TCL_READABLE) == 0)
                return script_error(interp, LUMORA_INVALID_ARGUMENT, "the channel is not open for reading");
        }
        return TCL_OK;
    }
    // A file name counts only as the last word and only without a leading dash. Anywhere else the
    // word is left to the caller, which reports it as a bad option. A file called -x.png can still
    // be given as ./-x.png.
    if (word[0] != '-' && i == objc - 1) {
        if (state.safe)
            return script_error(interp, LUMORA_INVALID_ARGUMENT,
                                "file names are not accepted in a safe interpreter");
        in.path = word;
        return TCL_OK;
    }
    *taken = false;
    return TCL_OK;
}

// Counts the kinds of input, not the options: -data with a file name makes 2 and is refused, while
// -data given twice makes 1 and the later value is used.
int need_input(Tcl_Interp *interp, const Input &in) {
    int given = (in.data != nullptr) + (in.channel != nullptr) + (in.path != nullptr);
    if (given == 1) return TCL_OK;
    return script_error(interp, LUMORA_INVALID_ARGUMENT,
                        given == 0 ? "no input: give -data bytes, -channel chan or a file name"
                                   : "more than one input given");
}

int parse_format(Tcl_Interp *interp, Tcl_Obj *obj, lumora_format *out) {
    // A negative number means the name is unknown. It is tested as an int before the cast, and
    // *out is left alone on failure, so a caller's default survives.
    int f = lumora_format_from_name(Tcl_GetString(obj));
    if (f < 0) {
        std::string text = std::string("unknown format \"") + Tcl_GetString(obj) + "\"";
        return script_error(interp, LUMORA_INVALID_ARGUMENT, text.c_str());
    }
    *out = (lumora_format)f;
    return TCL_OK;
}

// The bound low is itself accepted. *out may already hold the refused number when this fails, so
// it must not be used then.
int parse_wide(Tcl_Interp *interp, Tcl_Obj *obj, Tcl_WideInt low, Tcl_WideInt *out) {
    if (Tcl_GetWideIntFromObj(nullptr, obj, out) != TCL_OK || *out < low) {
        std::string text = std::string("expected a number of at least ") + std::to_string(low) +
                           " but got \"" + Tcl_GetString(obj) + "\"";
        return script_error(interp, LUMORA_INVALID_ARGUMENT, text.c_str());
    }
    return TCL_OK;
}

// -limit {pixels N bytes N width N height N}
int parse_limits(Tcl_Interp *interp, Tcl_Obj *obj, lumora_limits *l) {
    int n = 0;
    Tcl_Obj **items = nullptr;
    // The even count is what makes items[k + 1] below valid for every k. An empty list is accepted
    // and changes no limit.
    if (Tcl_ListObjGetElements(nullptr, obj, &n, &items) != TCL_OK || n % 2 != 0)
        return script_error(interp, LUMORA_INVALID_ARGUMENT, "-limit takes a list of names and values");
    for (int k = 0; k < n; k += 2) {
        Tcl_WideInt v = 0;
        // Values start at 1, so a script cannot pass 0 as a limit. The value is parsed before its
        // name is looked at, so a pair with both wrong is reported for its number.
        if (parse_wide(interp, items[k + 1], 1, &v) != TCL_OK) return TCL_ERROR;
        const char *name = Tcl_GetString(items[k]);
        if (std::strcmp(name, "pixels") == 0) l->max_pixels = (uint64_t)v;
        else if (std::strcmp(name, "bytes") == 0) l->max_decoded_bytes = (uint64_t)v;
        else if (std::strcmp(name, "width") == 0 && v <= 0x7fffffff) l->max_width = (uint32_t)v;
        else if (std::strcmp(name, "height") == 0 && v <= 0x7fffffff) l->max_height = (uint32_t)v;
        else {
            std::string text = std::string("unknown limit \"") + name +
                               "\": must be pixels, bytes, width or height";
            return script_error(interp, LUMORA_INVALID_ARGUMENT, text.c_str());
        }
    }
    return TCL_OK;
}

// Needs exactly three whole numbers. Components are stored as they are checked, so out may be
// partly overwritten on failure; decode_command then returns without using it.
int parse_background(Tcl_Interp *interp, Tcl_Obj *obj, uint8_t out[3]) {
    int n = 0;
    Tcl_Obj **items = nullptr;
    if (Tcl_ListObjGetElements(nullptr, obj, &n, &items) != TCL_OK || n != 3)
        return script_error(interp, LUMORA_INVALID_ARGUMENT, "-background takes {red green blue}");
    for (int k = 0; k < 3; ++k) {
        int v = 0;
        if (Tcl_GetIntFromObj(nullptr, items[k], &v) != TCL_OK || v < 0 || v > 255)
            return script_error(interp, LUMORA_INVALID_ARGUMENT,
                                "-background values must be 0 to 255");
        out[k] = (uint8_t)v;
    }
    return TCL_OK;
}

// -frames: the frames wanted (all, or the one numbered `only`), and the
// frame dicts made so far.
struct FrameWanted {
    // parse_frames fills all and only; only has a meaning when all is false. The remaining
    // pointers are set by decode_frames just before decoding.
    bool all;
    uint32_t only;
    Tcl_Interp *interp;
    Tcl_Obj *list;
    const lumora_error *error;
    // Results that add_frame leaves for decode_frames: found once a dict was appended, too_large
    // when it stopped because of the size. They are only ever set, so the record must start
    // zeroed.
    bool found, too_large;
};

// Both tables are indexed by the frame's operation numbers, so the order of the names matters.
const char *const kDisposeNames[] = {"none", "background", "previous"};
const char *const kBlendNames[] = {"source", "over"};

// A frame's canvas (or raw frame) as the image dict, with the frame's
// record beside it.
int add_frame(void *user, const lumora_frame *frame, const lumora_image *image) {
    FrameWanted &w = *static_cast<FrameWanted *>(user);
    // A still frame is listed only when all frames are wanted; a request for a single number
    // passes over it even if its index matches. Returning 0 lets the decode go on to the next
    // frame.
    if (frame->is_still && !w.all) return 0;
    if (!w.all && frame->index != w.only) return 0;
    // Tcl byte array lengths are ints, so 2147483647 bytes is the most one can hold. A canvas of
    // 24000 by 24000 at four bytes a pixel needs 2304000000 and is refused. The callback can only
    // say stop, so too_large carries the reason.
    if (image->size > 0x7fffffffu) {
        w.too_large = true;
        return 1;
    }
    Tcl_Obj *d = image_dict(w.interp, *image, *w.error);
    auto put = [&](const char *k, Tcl_Obj *v) { Tcl_DictObjPut(nullptr, d, Tcl_NewStringObj(k, -1), v); };
    put("index", Tcl_NewWideIntObj(frame->index));
    Tcl_Obj *region = Tcl_NewListObj(0, nullptr);
    for (uint32_t v : {frame->x, frame->y, frame->width, frame->height})
        Tcl_ListObjAppendElement(nullptr, region, Tcl_NewWideIntObj(v));
    put("region", region);
    put("delay", Tcl_NewWideIntObj(frame->delay_ms));
    put("delaynum", Tcl_NewIntObj(frame->delay_num));
    put("delayden", Tcl_NewIntObj(frame->delay_den));
    // The remainder keeps the index inside the table whatever number the frame holds: 2 gives
    // "previous", and 3 would wrap to "none".
    put("dispose", Tcl_NewStringObj(kDisposeNames[frame->dispose_op % 3], -1));
    put("blend", Tcl_NewStringObj(kBlendNames[frame->blend_op % 2], -1));
    put("static", Tcl_NewBooleanObj(frame->is_static || frame->is_still));
    Tcl_ListObjAppendElement(nullptr, w.list, d);
    // Must be set before the nonzero return below, since decode_frames uses it to tell this
    // deliberate stop from a real read failure.
    w.found = true;
    return w.all ? 0 : 1;  // one frame wanted: the decode stops there
}

int parse_frames(Tcl_Interp *interp, Tcl_Obj *obj, FrameWanted *w) {
    if (std::strcmp(Tcl_GetString(obj), "all") == 0) {
        w->all = true;
        return TCL_OK;
    }
    Tcl_WideInt n = 0;
    // On failure the message parse_wide left is replaced by this one, which also mentions the word
    // all. Frame numbers start at 0, so -1 is refused.
    if (parse_wide(interp, obj, 0, &n) != TCL_OK || n > 0x7fffffff)
        return script_error(interp, LUMORA_INVALID_ARGUMENT, "-frames takes all or a frame number");
    w->all = false;
    w->only = (uint32_t)n;
    return TCL_OK;
}

// quorin::decode -frames: a list of frame dicts (all) or one frame's dict.
int decode_frames(Tcl_Interp *interp, const lumora_source &src, const lumora_decode_options &o,
                  bool raw, FrameWanted &w) {
    lumora_animation_options a;
    lumora_animation_options_init(&a);
    // The ordinary decode options are copied in whole, so format, limits, background and the rest
    // apply to each frame too.
    a.decode = o;
    a.raw_frames = raw ? 1 : 0;
    lumora_error err;
    std::memset(&err, 0, sizeof err);
    w.interp = interp;
    w.list = Tcl_NewListObj(0, nullptr);
    // err is a local variable, so w.error is valid only until this function returns.
    w.error = &err;
    // Holding a reference keeps the list under this function's control on every path. On success
    // the interpreter adds its own and the list survives the release at the end; on failure that
    // release frees the list with its frames.
    Tcl_IncrRefCount(w.list);
    const lumora_status st = lumora_decode_frames(&src, &a, add_frame, &w, &err);
    int rc = TCL_OK;
    // The order of these tests matters. Size comes first because stopping the decode may also show
    // up as a failing status, which would hide the real reason. Next, LUMORA_IO is not an error
    // when a single frame was wanted and found, since add_frame itself ended the decode.
    if (w.too_large) {
        rc = script_error(interp, LUMORA_LIMIT, "the image is too large for a Tcl byte array");
    } else if (st != LUMORA_OK && !(st == LUMORA_IO && !w.all && w.found)) {
        rc = script_error(interp, err.status, err.message);
    } else if (!w.all && !w.found) {
        // The decode succeeded without add_frame accepting a frame: the number is past the last
        // one, or it belongs to a frame passed over as still.
        const std::string text = "the animation has no frame " + std::to_string(w.only);
        rc = script_error(interp, LUMORA_INVALID_ARGUMENT, text.c_str());
    } else if (w.all) {
        Tcl_SetObjResult(interp, w.list);
    } else {
        Tcl_Obj *one = nullptr;
        // Element 0 exists because found is true here. The list owns it, so it has to become the
        // result, gaining a reference, before the list is released below.
        Tcl_ListObjIndex(nullptr, w.list, 0, &one);
        Tcl_SetObjResult(interp, one);
    }
    Tcl_DecrRefCount(w.list);
    return rc;
}

}  // namespace

// The message may be the interpreter's own current result, as when a Tcl error is passed on: it is
// copied into a new object before the old result is replaced. Returning TCL_ERROR lets callers
// report and fail in one statement.
int script_error(Tcl_Interp *interp, lumora_status status, const char *message) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
    // The error code is a two-word list, so scripts can trap on QUORIN and the status name without
    // parsing the message. The null pointer ends the argument list.
    Tcl_SetErrorCode(interp, "QUORIN", lumora_status_name(status), (char *)nullptr);
    return TCL_ERROR;
}

// One call hands over at most 1048576 bytes, which also keeps the size within Tcl's int argument;
// a request for 3000000 is therefore answered with a short count. A Tcl read error, a negative
// count, becomes the largest size_t.
size_t channel_read(void *channel, void *buffer, size_t size) {
    int n = Tcl_Read(static_cast<Tcl_Channel>(channel), static_cast<char *>(buffer),
                     size > 1u << 20 ? 1 << 20 : (int)size);
    return n < 0 ? (size_t)-1 : (size_t)n;
}

int probe_command(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    const CommandState &state = *static_cast<CommandState *>(data);
    Input in;
    // Passed to the probe and reported back under "format", so a script that names no format can
    // see which one was used.
    lumora_format format = LUMORA_FORMAT_RGBA8;
    for (int i = 1; i < objc; ++i) {
        bool taken = false;
        if (read_input(interp, state, objv, i, objc, in, &taken) != TCL_OK) return TCL_ERROR;
        if (taken) continue;
        // A -format without a value fails this test and ends in the usage message below.
        if (std::strcmp(Tcl_GetString(objv[i]), "-format") == 0 && i + 1 < objc) {
            if (parse_format(interp, objv[++i], &format) != TCL_OK) return TCL_ERROR;
            continue;
        }
        std::string text = std::string("bad option \"") + Tcl_GetString(objv[i]) +
                           "\": should be quorin::probe ?-format f? (-data bytes | -channel chan | file)";
        return script_error(interp, LUMORA_INVALID_ARGUMENT, text.c_str());
    }
    // The inputs can be counted only after all words were read, and source_of relies on the count
    // being one.
    if (need_input(interp, in) != TCL_OK) return TCL_ERROR;
    lumora_source src = source_of(in);
    lumora_info info;
    lumora_error err;
    // Cleared first so that the status and message have defined values whatever the probe writes.
    std::memset(&err, 0, sizeof err);
    if (lumora_probe(&src, format, &info, &err) != LUMORA_OK)
        return script_error(interp, err.status, err.message);
    Tcl_Obj *d = Tcl_NewDictObj();
    auto put = [&](const char *k, Tcl_Obj *v) { Tcl_DictObjPut(nullptr, d, Tcl_NewStringObj(k, -1), v); };
    put("width", Tcl_NewWideIntObj(info.width));
    put("height", Tcl_NewWideIntObj(info.height));
    put("bitdepth", Tcl_NewIntObj(info.bit_depth));
    put("colortype", Tcl_NewIntObj(info.color_type));
    put("interlaced", Tcl_NewBooleanObj(info.interlaced));
    put("transparency", Tcl_NewBooleanObj(info.has_transparency));
    put("format", Tcl_NewStringObj(lumora_format_name(format), -1));
    put("stride", Tcl_NewWideIntObj((Tcl_WideInt)info.stride));
    put("size", Tcl_NewWideIntObj((Tcl_WideInt)info.decoded_size));
    put_colour_volume(d, info);
    // An animation's frames, plays and total delay (all 0 for a still image).
    put("frames", Tcl_NewWideIntObj(info.frames));
    put("plays", Tcl_NewWideIntObj(info.plays));
    put("duration", Tcl_NewWideIntObj((Tcl_WideInt)info.duration_ms));
    put("staticframe", Tcl_NewBooleanObj(info.static_frame));
    Tcl_SetObjResult(interp, d);
    return TCL_OK;
}

int decode_command(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    const CommandState &state = *static_cast<CommandState *>(data);
    Input in;
    lumora_decode_options o;
    // Defaults go in before parsing, so each option only changes the fields it names.
    lumora_decode_options_init(&o);
    // Tcl_GetIndexFromObj needs the null at the end and may remember the table's address inside
    // the argument object, hence static. The enum below must list the options in the same order,
    // because its values are the indices returned.
    static const char *const kOptions[] = {"-format", "-gamma", "-background", "-limit",
                                           "-unknown", "-strict", "-unpack", "-frames",
                                           "-raw", nullptr};
    enum { kFormat, kGamma, kBackground, kLimit, kUnknown, kStrict, kUnpack, kFrames, kRaw };
    bool frames = false, raw = false;
    // Value initialisation clears found and too_large, which nothing resets later.
    FrameWanted wanted{};
    for (int i = 1; i < objc; ++i) {
        bool taken = false;
        if (read_input(interp, state, objv, i, objc, in, &taken) != TCL_OK) return TCL_ERROR;
        if (taken) continue;
        int which = 0;
        // Unique abbreviations are accepted: -fo means -format, while -f is ambiguous with
        // -frames. -data and -channel are not in this table and must be spelled out. A file name
        // that is not the last word also fails here.
        if (Tcl_GetIndexFromObj(interp, objv[i], kOptions, "option", 0, &which) != TCL_OK)
            return script_error(interp, LUMORA_INVALID_ARGUMENT, Tcl_GetStringResult(interp));
        // Flags stand alone; every other option takes the next word. The test below makes sure
        // that word exists, so the cases can use objv[++i] without checking. A new flag must be
        // added here as well as in the table.
        const bool flag = which == kUnknown || which == kStrict || which == kUnpack || which == kRaw;
        if (!flag && i + 1 >= objc) {
            std::string text = std::string("missing value after ") + kOptions[which];
            return script_error(interp, LUMORA_INVALID_ARGUMENT, text.c_str());
        }
        int rc = TCL_OK;
        switch (which) {
            case kFormat: rc = parse_format(interp, objv[++i], &o.format); break;
            case kGamma:
                if (Tcl_GetDoubleFromObj(nullptr, objv[++i], &o.screen_gamma) != TCL_OK ||
                    o.screen_gamma <= 0)
                    rc = script_error(interp, LUMORA_INVALID_ARGUMENT, "-gamma takes a positive number");
                break;
            case kBackground:
                // Giving a background is what turns composing on; there is no separate option for
                // it.
                o.compose = 1;
                rc = parse_background(interp, objv[++i], o.background);
                break;
            case kLimit: rc = parse_limits(interp, objv[++i], &o.limits); break;
            case kUnknown: o.keep_unknown = 1; break;
            case kStrict: o.strict = 1; break;
            case kUnpack: o.unpack = 1; break;
            case kFrames:
                frames = true;
                rc = parse_frames(interp, objv[++i], &wanted);
                break;
            case kRaw: raw = true; break;
        }
        // The failing parser has already left its message and error code, so the result is only
        // passed on.
        if (rc != TCL_OK) return rc;
    }
    if (need_input(interp, in) != TCL_OK) return TCL_ERROR;
    lumora_source src = source_of(in);
    // Checked after the loop because -raw may come before -frames on the command line.
    if (raw && !frames) return script_error(interp, LUMORA_INVALID_ARGUMENT, "-raw goes with -frames");
    if (frames) return decode_frames(interp, src, o, raw, wanted);
    lumora_error err;
    std::memset(&err, 0, sizeof err);
    lumora_image *img = nullptr;
    if (lumora_decode(&src, &o, &img, &err) != LUMORA_OK)
        return script_error(interp, err.status, err.message);
    // The same Tcl length limit as in add_frame. No frame callback is involved here, so the image
    // has to be freed before the error is returned.
    if (img->size > 0x7fffffffu) {
        lumora_image_free(img);
        return script_error(interp, LUMORA_LIMIT, "the image is too large for a Tcl byte array");
    }
    // err is handed over after a successful decode too. The image is freed right after this, so
    // the dict must hold copies and no pointers into img.
    Tcl_SetObjResult(interp, image_dict(interp, *img, err));
    lumora_image_free(img);
    return TCL_OK;
}

void create_commands(Tcl_Interp *interp, bool safe) {
    // Constant records: the commands only read them.
    static const CommandState kTrusted{false}, kSafe{true};
    // The record is chosen once and stays with the commands for their lifetime. Both records are
    // static, so they outlive the interpreter, and the commands are created without a delete
    // callback because there is nothing to free.
    ClientData state = const_cast<CommandState *>(safe ? &kSafe : &kTrusted);
    Tcl_CreateObjCommand(interp, "::quorin::probe", probe_command, state, nullptr);
    Tcl_CreateObjCommand(interp, "::quorin::decode", decode_command, state, nullptr);
    Tcl_CreateObjCommand(interp, "::quorin::encode", encode_command, state, nullptr);
}

}  // namespace quorin_script
