// The script commands of the quorin package: quorin::probe,
// quorin::decode and quorin::encode, built on the one-call layer
// (image/lumora/image.h) exactly as C programs use it.
#ifndef LUMORA_PACKAGE_SCRIPT_COMMANDS_H
#define LUMORA_PACKAGE_SCRIPT_COMMANDS_H

#include <tcl.h>

#include "image/lumora/image.h"

namespace quorin_script {

// Creates the commands in namespace ::quorin.  In a safe interpreter the
// commands refuse file names (only -data and -channel are accepted).
void create_commands(Tcl_Interp *interp, bool safe);

// Shared by the commands.
struct CommandState {
    bool safe;
};

// Leaves `message` as the result and {QUORIN status} as the error code.
int script_error(Tcl_Interp *interp, lumora_status status, const char *message);
// The dict quorin::decode returns.
Tcl_Obj *image_dict(Tcl_Interp *interp, const lumora_image &image, const lumora_error &error);
// The bytes of a binary value; null when one of its characters is above
// 255 (Tcl's own conversion would keep only the low 8 bits of it).
unsigned char *binary_bytes(Tcl_Obj *obj, int *length);
// The value of `key` in a dict, or null (also when `dict` is no dict).
Tcl_Obj *dict_value(Tcl_Obj *dict, const char *key);
// cICP, mDCV, cLLI and eXIf (and the governing colour chunk) as dict keys:
// "colorsource", "cicp", "mdcv", "clli", "exif".  From a probe the exif
// dict holds the size, from a decode the data; both the orientation.
void put_colour_volume(Tcl_Obj *dict, const lumora_metadata &metadata);
void put_colour_volume(Tcl_Obj *dict, const lumora_info &info);
// The same keys of an encode's metadata dict into `m` (byte arrays stay
// the dict's); TCL_ERROR with the reason left in the interpreter.
int read_colour_volume(Tcl_Interp *interp, Tcl_Obj *dict, lumora_metadata &m);
// Reads from a channel for the read callback.
size_t channel_read(void *channel, void *buffer, size_t size);

int probe_command(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int decode_command(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int encode_command(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

}  // namespace quorin_script

#endif
