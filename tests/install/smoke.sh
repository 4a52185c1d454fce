#!/usr/bin/env bash
# Install smoke test.  Arguments: build dir, scratch dir, libdir and
# includedir (relative to the prefix), C compiler, C++ compiler, cmake,
# pkg-config, extra compiler flags (may be empty).
set -euo pipefail
build=$1 work=$2 libdir=$3 incdir=$4 cc=$5 cxx=$6 cmake=$7 pkgconf=$8 flags=${9:-}
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "--- $*"; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

step "cmake --install into $prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log"; fail "cmake --install"; }
for f in "$incdir/lumora/png.h" "$incdir/lumora/image.h" "$incdir/lumora/image.hpp" "$libdir/liblumora.so" "$libdir/liblumora.a" \
         "$libdir/pkgconfig/lumora.pc" "$libdir/pkgconfig/lumora-static.pc" \
         "$libdir/cmake/lumora/lumoraConfig.cmake" bin/lumora share/man/man1/lumora.1; do
  [[ -e $prefix/$f ]] || fail "missing $f in the install tree"
done

step "the installed lumora program finds the installed library"
"$prefix/bin/lumora" info "$here/../../tools/example.png" | grep -q '4x4, 8-bit gray' ||
  fail "bin/lumora info on the example image"

step "the manual page has a section for every command the program lists"
commands=$("$prefix/bin/lumora" help | sed -n '/^COMMANDS$/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p')
[[ -n $commands ]] || fail "no commands in 'lumora help'"
for c in $commands; do
  upper=$(echo "$c" | tr a-z A-Z)
  grep -q "^\.SH \"COMMAND: $upper\"" "$prefix/share/man/man1/lumora.1" || fail "lumora.1 has no section for $c"
  grep -qF "lumora $c \\- " "$prefix/share/man/man1/lumora.1" || fail "lumora.1 lacks the NAME line of $c"
done

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

# shellcheck disable=SC2086  # the flags and pkg-config output are word lists
build_pc() {  # build_pc <pc dir> <compiler> <source> <output> [--static]
  local pcdir=$1 compiler=$2 src=$3 out=$4 static=${5:-}
  local cflags libs
  cflags=$(PKG_CONFIG_PATH=$pcdir "$pkgconf" --cflags lumora)
  libs=$(PKG_CONFIG_PATH=$pcdir "$pkgconf" $static --libs lumora)
  echo "$compiler $flags $cflags $src $libs"
  "$compiler" $flags $cflags "$src" -o "$out" $libs
}

step "pkg-config, shared"
build_pc "$prefix/$libdir/pkgconfig" "$cc" "$here/smoke.c" "$work/smoke_shared"
needed "$work/smoke_shared" | grep -qx 'liblumora.so.12' || fail "smoke_shared does not need liblumora.so.12"
LD_LIBRARY_PATH=$prefix/$libdir "$work/smoke_shared" || fail "smoke_shared"

step "pkg-config --static (a copy of the tree without the shared library)"
static_prefix=$work/static-prefix
cp -a "$prefix" "$static_prefix"
rm -f "$static_prefix/$libdir"/liblumora.so*
build_pc "$static_prefix/$libdir/pkgconfig" "$cc" "$here/smoke.c" "$work/smoke_static" --static
if needed "$work/smoke_static" | grep -q '^liblumora'; then fail "smoke_static needs liblumora"; fi
"$work/smoke_static" || fail "smoke_static"

step "pkg-config lumora-static: the archive linked beside the shared library, as the README says"
PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2086
"$cc" $flags "$here/smoke.c" $(PKG_CONFIG_PATH=$PKG_CONFIG_PATH "$pkgconf" --cflags --libs lumora-static) \
  -o "$work/smoke_archive" || fail "linking with lumora-static"
if needed "$work/smoke_archive" | grep -q '^liblumora'; then fail "smoke_archive needs liblumora"; fi
"$work/smoke_archive" || fail "smoke_archive"

step "pkg-config, C++"
build_pc "$prefix/$libdir/pkgconfig" "$cxx" "$here/smoke.cpp" "$work/smoke_cxx"
LD_LIBRARY_PATH=$prefix/$libdir "$work/smoke_cxx" || fail "smoke_cxx"

step "find_package(lumora)"
"$cmake" -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >"$work/consumer.log" 2>&1 || {
  cat "$work/consumer.log"; fail "configuring the CMake consumer"; }
"$cmake" --build "$work/consumer" >>"$work/consumer.log" 2>&1 || {
  cat "$work/consumer.log"; fail "building the CMake consumer"; }
for exe in consumer_c consumer_cxx consumer_static; do
  LD_LIBRARY_PATH=$prefix/$libdir "$work/consumer/$exe" || fail "$exe"
done
if needed "$work/consumer/consumer_static" | grep -q '^liblumora'; then
  fail "consumer_static needs liblumora"
fi

step "examples/read_png.c against the installed tree"
build_pc "$prefix/$libdir/pkgconfig" "$cc" "$here/../../examples/read_png.c" "$work/read_png"
LD_LIBRARY_PATH=$prefix/$libdir "$work/read_png" "$here/../../tools/example.png" |
  grep -q '4x4, average RGBA 127 127 127 255' || fail "read_png on the example image"

step "examples/decode_encode.c and .cpp against the installed tree"
build_pc "$prefix/$libdir/pkgconfig" "$cc" "$here/../../examples/decode_encode.c" "$work/decode_encode_c"
LD_LIBRARY_PATH=$prefix/$libdir "$work/decode_encode_c" "$here/../../tools/example.png" "$work/c.png" |
  grep -q '4x4, average RGBA 127 127 127 255' || fail "decode_encode.c on the example image"
build_pc "$prefix/$libdir/pkgconfig" "$cxx" "$here/../../examples/decode_encode.cpp" "$work/decode_encode_cxx"
LD_LIBRARY_PATH=$prefix/$libdir "$work/decode_encode_cxx" "$here/../../tools/example.png" "$work/cxx.png" |
  grep -q '4x4 inverted' || fail "decode_encode.cpp on the example image"

rm -rf "$work"
echo "install smoke test passed"
