#!/usr/bin/env bash
# The desktop entry and the AppStream data pass their validators, and the MIME
# package gives the floppy extensions it adds to the floppy type without taking
# *.img from the raw disk image type; the AppStream data names every format that
# kestrine-cli new makes: usage: desktop_data.sh DESKTOP_ENTRY METAINFO MIME_PACKAGE KESTRINE_CLI
set -euo pipefail
entry="$1" metainfo="$2" mime="$3" cli="$4"
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate $metainfo"

# "1440" is named 1.44 MB, "1232" 1.23 MB, "720" 720 KB.
keys="$("$cli" new --help | sed -n 's/.*Format: \(.*\) (default.*/\1/p' | sed 's/ or /, /')"
[ -n "$keys" ] || fail "no format keys in kestrine-cli new --help"
for key in ${keys//,/ }; do
    if [ "$key" -ge 1000 ]; then
        size="$(awk -v k="$key" 'BEGIN { printf "%g MB", int(k / 10 + 0.5) / 100 }')"
    else
        size="$key KB"
    fi
    grep -q "$size" "$metainfo" || fail "the AppStream data does not name the $size format"
done

# The system's own database with our package beside it, built in a temporary folder.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mime/packages"
cp /usr/share/mime/packages/*.xml "$work/mime/packages/"
cp "$mime" "$work/mime/packages/kestrine.xml"
update-mime-database "$work/mime" >/dev/null 2>&1
# globs2 lines are WEIGHT:TYPE:GLOB[:FLAGS].
cut -d: -f2,3 "$work/mime/globs2" >"$work/globs"
for glob in '*.ima' '*.flp' '*.vfd' '*.fd'; do
    grep -qxF "application/x-raw-floppy-disk-image:$glob" "$work/globs" ||
        fail "$glob is not a floppy disk image"
done
img_types="$(grep -E ':\*\.img$' "$work/globs")"
[ "$img_types" = "application/x-raw-disk-image:*.img" ] ||
    fail "*.img is not the raw disk image type alone: $img_types"
# Every type the entry opens is one that the database knows.
for type in $(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' '); do
    grep -q "^$type\$" "$work/mime/types" || fail "the entry opens $type, which is no known type"
done
exit $failed
