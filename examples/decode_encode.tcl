# Decoding and encoding in one call, from Tcl: read a PNG file as 8-bit
# RGBA, report its size, and write it back reduced to the smallest exact
# layout with a comment added.
#
#   tclsh decode_encode.tcl in.png out.png
package require quorin

lassign $argv in out
set image [quorin::decode -format rgba8 $in]
puts "[dict get $image width]x[dict get $image height], [string length [dict get $image pixels]] bytes of RGBA"
quorin::encode -reduce -text [list Comment "rewritten by quorin"] $image $out
if {[catch {quorin::decode -data "not a png"} message options]} {
    puts "[dict get $options -errorcode]: $message"
}
