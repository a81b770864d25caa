#!/usr/bin/env bash
# The editor answers --help, --version and --register-desktop without a
# display, and both programs give the same version:
# usage: command_lines.sh KESTRINE KESTRINE_CLI
set -euo pipefail
editor="$1" cli="$2"
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

for option in --help -h --version; do
    if ! output="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$editor" "$option" 2>&1)"; then
        fail "kestrine $option exits with an error: $output"
    fi
done
usage="$(env -u DISPLAY -u WAYLAND_DISPLAY "$editor" --help)"
[[ "$usage" == *"Usage: "*"kestrine"*"IMAGE"* ]] || fail "kestrine --help says: $usage"
[[ "$usage" != *screenshot* ]] || fail "kestrine --help shows the screenshot options"

editor_version="$(env -u DISPLAY "$editor" --version)"
cli_version="$("$cli" --version)"
[[ "$editor_version" =~ ^kestrine\ [0-9]+\.[0-9]+\.[0-9]+$ ]] ||
    fail "kestrine --version says '$editor_version'"
[[ "${editor_version#kestrine }" == "${cli_version#kestrine-cli }" ]] ||
    fail "kestrine says '$editor_version', kestrine-cli says '$cli_version'"
# --register-desktop writes the entry (even from a build tree) into the home it
# is given, without a display, and leaves an existing entry alone.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/system"
register() {
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" \
        XDG_DATA_DIRS="$home/system" "$editor" --register-desktop
}
written="$(register 2>&1)" || fail "kestrine --register-desktop failed: $written"
entry="$home/data/applications/$(basename "$written")"
[[ "$written" == "$entry" && -f "$entry" ]] || fail "--register-desktop says '$written'"
grep -qx "Exec=$(realpath "$editor") %f" "$entry" || fail "the entry starts $(grep Exec= "$entry")"
again="$(register 2>&1)" || fail "a second --register-desktop failed: $again"
[[ "$again" == *"already exists; nothing was written" ]] || fail "a second run says '$again'"
exit $failed
