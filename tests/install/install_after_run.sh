#!/usr/bin/env bash
# `cmake --install` works on a build made as scripts/run makes it (configured by
# scripts/configure, only the targets scripts/run builds), and puts every file
# in place: usage: install_after_run.sh SOURCE_DIR APP_ID BUILD_DIR
# Compiling the programs a second time would double the test suite's time, so a
# fresh folder configured as scripts/run configures it is asked (without building)
# whether the targets scripts/run builds bring every generated file that the
# install takes; the install itself then runs from the complete BUILD_DIR.
set -euo pipefail
source="$(realpath "$1")" id="$2" build="$(realpath "$3")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# The targets as scripts/run names them, so that the two cannot drift apart.
targets="$(sed -n 's/^cmake --build "$root\/build" --target //p' "$source/scripts/run")"
[ -n "$targets" ] || { echo "no build command found in scripts/run" >&2; exit 1; }
"$source/scripts/configure" "$work/build"
# shellcheck disable=SC2086 # the targets are separate words
commands="$(ninja -C "$work/build" -t commands $targets)"
for generated in doc/kestrine.1.gz doc/kestrine-cli.1.gz resources/changelog.gz \
    "resources/$id.png"; do
    grep -qF -- "$work/build/$generated" <<<"$commands" ||
        fail "building the targets of scripts/run ($targets) does not make $generated"
done
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; exit 1; }

for file in bin/kestrine bin/kestrine-cli \
    "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
    "share/icons/hicolor/scalable/apps/$id.svg" "share/icons/hicolor/48x48/apps/$id.png" \
    share/mime/packages/kestrine.xml share/man/man1/kestrine.1.gz \
    share/man/man1/kestrine-cli.1.gz share/bash-completion/completions/kestrine-cli \
    share/doc/kestrine/copyright share/doc/kestrine/changelog.gz; do
    [ -s "$work/prefix/$file" ] || fail "the install lacks $file"
done
"$work/prefix/bin/kestrine-cli" --version >/dev/null || fail "the installed kestrine-cli does not run"
exit $failed
