#!/usr/bin/env bash
# kel.exe has to start on a bare Windows from a download: every DLL it imports
# must ship with Windows itself (the C++ runtime is linked in statically).
# Usage: imports-are-windows-only.sh OBJDUMP EXE
set -euo pipefail
objdump=$1
exe=$2
windows_dlls='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|shlwapi|advapi32|ole32|uxtheme|ntdll|msvcrt)\.dll$'
dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
if [ -z "$dlls" ]; then
  echo "no imports found in $exe"
  exit 1
fi
status=0
while read -r dll; do
  if tr '[:upper:]' '[:lower:]' <<< "$dll" | grep -Eq "$windows_dlls"; then
    echo "part of Windows: $dll"
  else
    echo "NOT part of Windows: $dll"
    status=1
  fi
done <<< "$dlls"
exit $status
