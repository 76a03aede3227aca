#!/usr/bin/env bash
# Reads the export and import tables of QOVA32.DLL (objdump -p): the
# exports must be exactly DriverInit and every QOVA_ export the driver
# sources define, by name; the imports only the system DLLs of the platform
# interfaces.
#   bash tools/win32/check-dll.sh [build-win32/QOVA32.DLL]
set -euo pipefail
cd "$(dirname "$0")/../.."
DLL=${1:-build-win32/QOVA32.DLL}
TABLES=$(i686-w64-mingw32-objdump -p "$DLL")

shopt -s nullglob
expected=$(grep -ho '^QOVA_EXPORT [^(]*WINAPI [A-Za-z_0-9]*(' \
             core/*.cpp ddraw/*.cpp ddraw/family*/*.cpp d3d/*.cpp d3d/family*/*.cpp \
             render/*/*.cpp render/*/*/*.cpp driver/*.cpp |
           sed 's/.*WINAPI \([A-Za-z_0-9]*\)(/\1/' | sort -u)
exported=$(echo "$TABLES" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
           sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | sort -u)
imported=$(echo "$TABLES" | sed -n 's/^\s*DLL Name: \(.*\)$/\1/p' | tr a-z A-Z | sort -u)
allowed="ADVAPI32.DLL DCIMAN32.DLL GDI32.DLL KERNEL32.DLL USER32.DLL WINMM.DLL"

status=0
if [ "$exported" != "$expected" ]; then
  echo "export table differs from the driver's exports:"
  diff <(echo "$expected") <(echo "$exported") || true
  status=1
fi
echo "$expected" | grep -qx DriverInit || { echo "DriverInit is not exported"; status=1; }
for dll in $imported; do
  case " $allowed " in
    *" $dll "*) ;;
    *) echo "imports $dll, which is not a system DLL of the platform"; status=1 ;;
  esac
done
[ $status -eq 0 ] && echo "$DLL: $(echo "$exported" | wc -l) exports by name; imports $(echo $imported)"
exit $status
