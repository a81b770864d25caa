#!/usr/bin/env bash
# The manual pages are free of mandoc's and groff's complaints, and the page of
# kestrine-cli describes every command and option that `kestrine-cli --help`
# lists: usage: manual_pages.sh KESTRINE_CLI PAGE...
set -euo pipefail
cli="$1"
shift
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

for page in "$@"; do
    # Manuals that are merely not installed here are no fault of the page.
    lint="$(mandoc -Tlint -W style "$page" 2>&1 |
        grep -v -e 'referenced manual not found' -e 'mandoc.db' || true)"
    [ -z "$lint" ] || fail "mandoc -Tlint $page:"$'\n'"$lint"
    warnings="$(groff -ww -z -mandoc "$page" 2>&1 || true)"
    [ -z "$warnings" ] || fail "groff -ww $page:"$'\n'"$warnings"
done

cli_page=""
for page in "$@"; do
    [[ "$(basename "$page")" == kestrine-cli.1 ]] && cli_page="$page"
done
[ -n "$cli_page" ] || { echo "no kestrine-cli.1 among: $*" >&2; exit 1; }

# The names in a help section: the first word of each of its indented lines.
section() {
    awk -v name="$1" '$0 == name { inside = 1; next }
                      inside && /^[^ ]/ { exit }
                      inside && /^  [^ ]/ { print $1 }'
}

commands="$("$cli" --help | { section "Commands:"; } )"
[ -n "$commands" ] || commands="$("$cli" --help | section "Subcommands:")"
[ -n "$commands" ] || fail "no commands found in kestrine-cli --help"
for command in $commands; do
    grep -q "^\.It Cm $command\b" "$cli_page" || fail "command '$command' is not described in $cli_page"
    for names in $("$cli" "$command" --help | section "Options:"); do
        for option in ${names//,/ }; do
            # -R is written `Fl R`, --json `Fl -json`.
            grep -q "Fl ${option#-}\b" "$cli_page" ||
                fail "option $option of '$command' is not described in $cli_page"
        done
    done
done
exit $failed
