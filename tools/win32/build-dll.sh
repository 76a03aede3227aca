#!/usr/bin/env bash
# Builds QOVA32.DLL, the driver as a 32-bit Windows library, with the i686
# mingw-w64 cross compiler: every driver source (core/, ddraw/, d3d/,
# render/, driver/; not the simulation) against the project's own platform headers,
# with plain register accesses. The library imports only the system DLLs and
# needs no C or C++ runtime DLL: the driver uses no exceptions, RTTI or
# library containers, libgcc and the compiler's maths archive (libmingwex)
# are linked in, and tools/win32/crt.cpp supplies the few C routines that
# would otherwise come from the C runtime DLL. Also builds the loader test
# program.
#   bash tools/win32/build-dll.sh [OUTDIR]   (default build-win32/; JOBS=n
#                                            compilers at a time)
set -euo pipefail
cd "$(dirname "$0")/../.."
OUT=${1:-build-win32}
CXX=i686-w64-mingw32-g++
DLLTOOL=i686-w64-mingw32-dlltool
rm -rf "$OUT/obj"
mkdir -p "$OUT/obj"

FLAGS=(-std=c++20 -O2 -msse2 -mfpmath=sse -fno-exceptions -fno-rtti -fno-threadsafe-statics
       -fno-math-errno -fno-strict-aliasing -Wall -Wextra -Wno-unused-parameter -Werror -I.)
shopt -s nullglob
SOURCES=(core/*.cpp ddraw/*.cpp ddraw/family*/*.cpp d3d/*.cpp d3d/family*/*.cpp
         render/*/*.cpp render/*/*/*.cpp driver/*.cpp
         sim/ddk_guids.cpp)  # the GetDriverInfo identifiers: platform data, no simulation
OBJECTS=()
for src in "${SOURCES[@]}"; do OBJECTS+=("$OUT/obj/$(echo "$src" | tr / _).o"); done
# The objects compile in parallel, JOBS at a time (default: every core);
# a compiler error stops the build with its messages.
echo "compiling ${#SOURCES[@]} sources for QOVA32.DLL, ${JOBS:=$(nproc)} at a time"
export CXX
export FLAGS_LINE="${FLAGS[*]}"
for i in "${!SOURCES[@]}"; do printf '%s\0%s\0' "${SOURCES[$i]}" "${OBJECTS[$i]}"; done |
  xargs -0 -n 2 -P "$JOBS" sh -c '$CXX $FLAGS_LINE -c "$0" -o "$1"' \
  || { echo "QOVA32.DLL: compilation failed"; exit 1; }
"$CXX" "${FLAGS[@]}" -ffreestanding -fno-tree-loop-distribute-patterns \
  -c tools/win32/crt.cpp -o "$OUT/obj/crt.o"
"$DLLTOOL" -k -d tools/win32/dciman32.def -l "$OUT/libdciman32.a"

# The library's entry is DllMain itself; exports carry their plain names.
"$CXX" -shared -nostdlib -nostartfiles -Wl,-e,_DllMain@12 -Wl,--kill-at \
  -o "$OUT/QOVA32.DLL" "${OBJECTS[@]}" "$OUT/obj/crt.o" \
  -L"$OUT" -lkernel32 -luser32 -lgdi32 -ladvapi32 -lwinmm -ldciman32 -lmingwex -lgcc

"$CXX" -std=c++20 -O1 -Wall -Wextra -Werror -I. -o "$OUT/qova-dlltest.exe" \
  tools/win32/dlltest.cpp -static
echo "$OUT/QOVA32.DLL"
