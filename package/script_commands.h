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
// Reads from a channel for the read callback.
size_t channel_read(void *channel, void *buffer, size_t size);

int probe_command(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int decode_command(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int encode_command(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

}  // namespace quorin_script

#endif
