#!/usr/bin/env bash
# Lays out the Windows demo installation the way the scripts do: Node.js for
# Windows as runtime/node.exe, the demo server, a fresh seed, vemtra.exe and
# the SDK's WebView2 loader beside it.
#   lay_out_windows_demo.sh TARGET VEMTRA_EXE LOADER_DLL
set -euo pipefail
. "$(dirname "$0")/../../../scripts/lib/demo.sh"
vemtra_lay_out_windows_demo_installation "$1" "$2" "$3"
