#!/usr/bin/env bash
# The bash completion of kestrine-cli offers its commands and options and the
# paths inside an image: usage: completion.sh KESTRINE_CLI COMPLETION_SCRIPT
set -euo pipefail
cli="$(realpath "$1")"
script="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p "notes/old letters"
printf 'hello\n' > readme.txt
printf 'milk\n' > notes/todo.txt
printf 'dear\n' > "notes/old letters/aunt.txt"
"$cli" new disk.img --label TEST
"$cli" add disk.img readme.txt notes >/dev/null

# The entries of FOLDER inside the image as the completion should offer them
# after PREFIX: their shown names, folders ending in "/".
entries() {
    "$cli" list disk.img "$1" | awk -F'\t' -v prefix="$2" '{
        name = $4; sub(/.*\\/, "", name)
        print prefix name ($1 == "d" ? "/" : "") }' | sort | paste -sd '|'
}

# Only the completion's own functions and `complete` are needed, not the
# bash-completion package.
failed=0
expect() {
    local wanted="$1"
    shift
    local got
    got="$(bash --norc --noprofile -c '
        source "$0"
        COMP_WORDS=("${@:1}")
        COMP_CWORD=$(($# - 1))
        _kestrine_cli
        printf "%s\n" "${COMPREPLY[@]}" | sort' "$script" "$@")"
    got="$(printf '%s' "$got" | paste -sd '|')"
    if [[ "$wanted" == "*"*"*" ]]; then
        # *WORDS*: these words are among the completions.
        for word in ${wanted//\*/}; do
            [[ "|$got|" == *"|$word|"* ]] || wanted="$word among: $got"
        done
        [[ "$wanted" == *" among: "* ]] || return 0
    fi
    if [[ "$got" != "$wanted" ]]; then
        echo "FAIL: completing '$*': wanted '$wanted', got '$got'" >&2
        failed=1
    fi
}

commands="$("$cli" --help | awk '/^(Sub)?[Cc]ommands:/ { inside = 1; next }
                                   inside && /^  [^ ]/ { print $1 }
                                   inside && /^[^ ]/ { exit }' | sort | paste -sd '|')"
expect "$commands" "$cli" ''
expect "label|list" "$cli" l
expect "rename|rm" "$cli" help r
expect "--help|--version" "$cli" --
expect "-R" "$cli" list disk.img -R
expect "--recursive" "$cli" list disk.img --rec
expect "disk.img" "$cli" list d
notes="$(entries / '' | tr '|' '\n' | grep -i '^notes/$')"
old="$(entries notes '' | tr '|' '\n' | grep -i '^old')"
expect "$(entries / '')" "$cli" list disk.img ''
expect "$notes" "$cli" list disk.img no
expect "$notes" "$cli" list disk.img NO
expect "$(entries notes notes/)" "$cli" rm disk.img readme.txt notes/
expect "$(entries "notes/$old" "notes/$old")" "$cli" extract disk.img --to dest "notes/$old"
expect "notes/$old" "$cli" mkdir disk.img notes/o
# A name with a space, typed escaped or quoted as the shell line holds it.
expect "$(entries "notes/$old" "notes/$old")" "$cli" list disk.img "notes/${old// /\\ }"
expect "$(entries "notes/$old" "notes/$old")" "$cli" list disk.img "'notes/$old"
expect "" "$cli" rename disk.img notes/todo.txt ''
expect "$notes" "$cli" add disk.img readme.txt --to N
expect "notes" "$cli" extract disk.img --to n
expect "*1440 720*" "$cli" new new.img --format ''
expect "12|16|32" "$cli" new new.img --size 64M --fat ''
expect "1M|dos" "$cli" new new.img --size 64M --align ''
expect "" "$cli" list missing.img ''

# A disk with a Linux partition and two FAT partitions, its table written
# byte by byte: the completion offers the FAT ones, and the paths of the one
# chosen with --partition.
"$cli" new one.img --label ONE
"$cli" new two.img --label TWO
"$cli" add two.img readme.txt >/dev/null
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) \
    $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
entry() { printf '\\x00\\x00\\x00\\x00\\x%s\\x00\\x00\\x00%s%s' "$1" "$(le32 "$2")" "$(le32 "$3")"; }
truncate -s $(((64 + 2 * 2880) * 512)) hd.img
dd if=one.img of=hd.img bs=512 seek=64 conv=notrunc status=none
dd if=two.img of=hd.img bs=512 seek=2944 conv=notrunc status=none
printf "$(entry 83 1 63)$(entry 01 64 2880)$(entry 0e 2944 2880)$(entry 00 0 0)\\x55\\xaa" |
    dd of=hd.img bs=1 seek=446 conv=notrunc status=none
expect "2|3" "$cli" list hd.img --partition ''
expect "readme.txt" "$cli" list hd.img --partition 3 r
exit $failed
