#!/usr/bin/env bash
# Builds the Debian package from BUILD_DIR with CPack and looks inside it without
# installing it: the fields of its control file, Qt among its dependencies, the
# same files as `cmake --install`, sound permissions, and a packaged kestrine-cli
# that works: usage: package.sh BUILD_DIR VERSION APP_ID
set -euo pipefail
build="$(realpath "$1")" version="$2" id="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/out/kestrine_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no package in $work/out" >&2; exit 1; }
deb="${debs[0]}"
[[ "$(basename "$deb")" == "kestrine_${version}_$(dpkg --print-architecture).deb" ]] ||
    fail "the package is named $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kestrine ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Section)" = otherosfs ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ "$(field Description)" == *"floppy disk images"*$'\n'* ]] ||
    fail "Description has no summary and long text: $(field Description)"
depends="$(field Depends)"
for library in libqt6core6 libqt6gui6 libqt6widgets6 libc6; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
info="$(dpkg-deb --info "$deb")"
[[ "$info" == *" Depends: "*libqt6widgets6* ]] || fail "dpkg-deb --info names no Qt library: $info"

# Every file that `cmake --install` puts in place is in the package, and no other.
DESTDIR="$work/staged" cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/staged" && find . -type f -o -type l | sed 's|^\./|/|' | sort) >"$work/installed"
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort >"$work/packaged"
diff -u "$work/installed" "$work/packaged" || fail "the package and cmake --install differ"
for file in /usr/bin/kestrine /usr/bin/kestrine-cli \
    "/usr/share/applications/$id.desktop" "/usr/share/metainfo/$id.metainfo.xml" \
    "/usr/share/icons/hicolor/scalable/apps/$id.svg" "/usr/share/icons/hicolor/48x48/apps/$id.png" \
    /usr/share/mime/packages/kestrine.xml /usr/share/man/man1/kestrine.1.gz \
    /usr/share/man/man1/kestrine-cli.1.gz /usr/share/bash-completion/completions/kestrine-cli \
    /usr/share/doc/kestrine/copyright /usr/share/doc/kestrine/changelog.gz; do
    grep -qx "$file" "$work/packaged" || fail "the package lacks $file"
done

# Owned by root; programs and folders 0755, everything else 0644.
dpkg-deb --contents "$deb" | while read -r mode owner _ _ _ path _; do
    [ "$owner" = root/root ] || echo "FAIL: $path is owned by $owner" >&2
    case "$mode:$path" in
        d*) [ "$mode" = drwxr-xr-x ] || echo "FAIL: folder $path has mode $mode" >&2 ;;
        *:./usr/bin/*) [ "$mode" = -rwxr-xr-x ] || echo "FAIL: $path has mode $mode" >&2 ;;
        *) [ "$mode" = -rw-r--r-- ] || echo "FAIL: $path has mode $mode" >&2 ;;
    esac
done 2>"$work/modes"
[ ! -s "$work/modes" ] || { cat "$work/modes" >&2; failed=1; }

# The changelog's latest entry is this version.
dpkg-deb -x "$deb" "$work/root"
gzip -dc "$work/root/usr/share/doc/kestrine/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's latest version is $(dpkg-parsechangelog -l "$work/changelog" -S Version)"

# The packaged command line works from where the package was unpacked.
cli="$work/root/usr/bin/kestrine-cli"
[ "$("$cli" --version)" = "kestrine-cli $version" ] || fail "packaged --version: $("$cli" --version)"
# Both programs share the system's libraries, as Debian wants of a package.
for program in kestrine kestrine-cli; do
    readelf --dynamic "$work/root/usr/bin/$program" | grep -q '(NEEDED).*libc\.so' ||
        fail "the packaged $program is linked statically"
done
[[ "$depends" == *libstdc++6* ]] || fail "Depends lacks libstdc++6: $depends"
printf 'packaged\n' >"$work/hello.txt"
"$cli" new "$work/fresh.img" --format 720 --label PACKAGE || fail "packaged new failed"
"$cli" add "$work/fresh.img" "$work/hello.txt" >/dev/null || fail "packaged add failed"
listing="$("$cli" list "$work/fresh.img")" || fail "packaged list failed"
[[ "$listing" == f$'\t'9$'\t'*$'\t\\'[Hh][Ee][Ll][Ll][Oo].[Tt][Xx][Tt] ]] ||
    fail "packaged list printed: $listing"
[ "$("$cli" label "$work/fresh.img")" = PACKAGE ] || fail "packaged label differs"
editor_version="$(env -u DISPLAY "$work/root/usr/bin/kestrine" --version)"
[ "$editor_version" = "kestrine $version" ] || fail "packaged kestrine --version: $editor_version"
exit $failed
