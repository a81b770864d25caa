# bash completion for kestrine-cli
#
# Commands, options and their arguments are read from `kestrine-cli --help` and
# `kestrine-cli COMMAND --help`, so new commands and options complete without a
# change here. Paths inside an image are completed by asking `kestrine-cli list`.

# Prints the help of the command given (or of the program) without its errors.
_kestrine_cli_help() {
    "${_kestrine_cli_program:-kestrine-cli}" "$@" --help 2>/dev/null
}

# Prints the lines of one section ("Options:", "Positionals:", ...) of a help text.
_kestrine_cli_section() {
    local section="$1" text="$2" line inside=0
    while IFS= read -r line; do
        if [[ $line == "$section" ]]; then
            inside=1
        elif [[ $inside -eq 1 && $line != "  "* ]]; then
            [[ -n $line ]] && break
        elif [[ $inside -eq 1 ]]; then
            printf '%s\n' "$line"
        fi
    done <<<"$text"
}

# Prints the names of the commands.
_kestrine_cli_commands() {
    local text line
    text="$(_kestrine_cli_help)"
    { _kestrine_cli_section "Commands:" "$text"; _kestrine_cli_section "Subcommands:" "$text"; } |
        while read -r line _; do printf '%s\n' "$line"; done
}

# Prints one line per option of COMMAND: its names separated by commas, a tab,
# and "value" when the option takes a value, else "flag".
_kestrine_cli_options() {
    local line names word kind
    _kestrine_cli_section "Options:" "$(_kestrine_cli_help "$1")" | while read -r names word _; do
        [[ $names == -* ]] || continue
        kind=flag
        [[ $word =~ ^[A-Z]+(:.*)?$ && $word != REQUIRED ]] && kind=value
        printf '%s\t%s\n' "$names" "$kind"
    done
}

# Prints the names of COMMAND's positional arguments in order (IMAGE, PATH, ...);
# a name that takes every remaining argument is followed by "...".
_kestrine_cli_positionals() {
    local name type more
    _kestrine_cli_section "Positionals:" "$(_kestrine_cli_help "$1")" |
        while read -r name type more; do
            [[ $more == "..."* ]] && name+="..."
            printf '%s\n' "$name"
        done
}

# Prints WORD as the program will get it: without the backslashes and quotes
# that the shell line carries (completions are quoted again by "filenames").
_kestrine_cli_dequote() {
    local word="$1" out="" quote="" c i
    for ((i = 0; i < ${#word}; i++)); do
        c="${word:i:1}"
        if [[ -n $quote ]]; then
            if [[ $c == "$quote" ]]; then
                quote=""
            elif [[ $quote == '"' && $c == '\' ]]; then
                ((i++))
                out+="${word:i:1}"
            else
                out+="$c"
            fi
        elif [[ $c == "'" || $c == '"' ]]; then
            quote="$c"
        elif [[ $c == '\' ]]; then
            ((i++))
            out+="${word:i:1}"
        else
            out+="$c"
        fi
    done
    printf '%s' "$out"
}

# Prints the partition numbers of IMAGE that hold FAT volumes: from the
# partition lines of `info`, or from the message that names them when the
# image holds several.
_kestrine_cli_partitions() {
    local image="$1" text
    [[ $image == "~/"* ]] && image="$HOME/${image#"~/"}"
    [[ -f $image ]] || return
    text="$("${_kestrine_cli_program:-kestrine-cli}" info "$image" 2>&1)"
    if [[ $text == *"choose one with --partition"* ]]; then
        grep -oE '(\(|, )[0-9]+: FAT' <<<"${text#*FAT partitions }" | grep -oE '[0-9]+'
    else
        grep -oE '^partition [0-9]+: [^,]+' <<<"$text" |
            while read -r _ number type; do
                [[ $type =~ ^0x(0[146BCE]|1[146BCE])$ ]] && printf '%s\n' "${number%:}"
            done
    fi
}

# Completes CUR as a path inside IMAGE (on partition PARTITION, when given):
# the entries of the folder named by the part of CUR before its last "/",
# matched without regard to case as the program matches them. Folders end in
# "/".
_kestrine_cli_image_paths() {
    local image="$1" cur="$2" partition="$3" folder="" stem="$cur" line kind path name lower
    [[ $image == "~/"* ]] && image="$HOME/${image#"~/"}"
    [[ -f $image ]] || return
    if [[ $cur == */* ]]; then
        folder="${cur%/*}/"
        stem="${cur##*/}"
    fi
    lower="${stem,,}"
    while IFS=$'\t' read -r kind _ _ path; do
        name="${path##*\\}"
        [[ ${name,,} == "$lower"* ]] || continue
        [[ $kind == d ]] && name+="/"
        COMPREPLY+=("$folder$name")
    done < <("${_kestrine_cli_program:-kestrine-cli}" list "$image" "${folder:-/}" \
        ${partition:+--partition "$partition"} 2>/dev/null)
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]]; then
        compopt -o nospace 2>/dev/null
    fi
    compopt -o filenames 2>/dev/null
}

# What a value of OPTION of COMMAND is: "image" for a folder inside the image,
# "dir" for a host folder, "file" for a host file, "format" for a format key,
# "partition" for a partition of the image, "words:W1 W2" for one of a few
# words, "none" for free text.
_kestrine_cli_value_kind() {
    case "$1 $2" in
        "add --to") echo image ;;
        "new --fat") echo "words:12 16 32" ;;
        "new --align") echo "words:dos 1M" ;;
        *" --partition") echo partition ;;
        "extract --to") echo dir ;;
        *" --format") echo format ;;
        *" --label" | *" --oem" | *" --serial" | *" --text" | *" --codepage" | \
            *" --root-entries" | *" --size") echo none ;;
        *) echo file ;;
    esac
}

_kestrine_cli() {
    local cur
    cur="$(_kestrine_cli_dequote "${COMP_WORDS[COMP_CWORD]}")"
    local _kestrine_cli_program="${COMP_WORDS[0]}"
    COMPREPLY=()

    local command="" i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word="${COMP_WORDS[i]}"
        if [[ $word != -* ]]; then
            command="$word"
            break
        fi
    done
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_kestrine_cli_commands)" -- "$cur"))
        fi
        return
    fi

    local options valueOptions="" flagOptions="" names kind
    options="$(_kestrine_cli_options "$command")"
    while IFS=$'\t' read -r names kind; do
        [[ -z $names ]] && continue
        if [[ $kind == value ]]; then
            valueOptions+=" ${names//,/ }"
        else
            flagOptions+=" ${names//,/ }"
        fi
    done <<<"$options"

    # Which positional argument the word being completed is, and the image file.
    local -a positionals
    mapfile -t positionals < <(_kestrine_cli_positionals "$command")
    local index=0 image="" valueOf="" partition=""
    for ((i = i + 1; i < COMP_CWORD; i++)); do
        word="${COMP_WORDS[i]}"
        if [[ " $valueOptions " == *" $word "* ]]; then
            ((i + 1 == COMP_CWORD)) && valueOf="$word"
            [[ $word == --partition ]] && partition="${COMP_WORDS[i + 1]}"
            ((i++))
            continue
        fi
        [[ $word == -* ]] && continue
        [[ $index -eq 0 ]] && image="$(_kestrine_cli_dequote "$word")"
        ((index++))
    done

    if [[ -n $valueOf ]]; then
        kind="$(_kestrine_cli_value_kind "$command" "$valueOf")"
        case "$kind" in
            image) _kestrine_cli_image_paths "$image" "$cur" "$partition" ;;
            words:*) COMPREPLY=($(compgen -W "${kind#words:}" -- "$cur")) ;;
            partition) COMPREPLY=($(compgen -W "$(_kestrine_cli_partitions "$image")" -- "$cur")) ;;
            dir) COMPREPLY=($(compgen -d -- "$cur")) && compopt -o filenames 2>/dev/null ;;
            file) COMPREPLY=($(compgen -f -- "$cur")) && compopt -o filenames 2>/dev/null ;;
            format)
                COMPREPLY=($(compgen -W "$(_kestrine_cli_help "$command" |
                    grep -e "$valueOf " | grep -o '[0-9]\{3,4\}' | sort -un)" -- "$cur"))
                ;;
        esac
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$valueOptions $flagOptions" -- "$cur"))
        return
    fi

    local role=""
    if ((${#positionals[@]} > 0)); then
        if ((index < ${#positionals[@]})); then
            role="${positionals[index]}"
        else
            role="${positionals[${#positionals[@]} - 1]}"
            [[ $role == *... ]] || role=""
        fi
    fi
    case "${role%...}" in
        IMAGE | HOSTPATH | FILE | OUT)
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            ;;
        PATH) _kestrine_cli_image_paths "$image" "$cur" "$partition" ;;
        COMMAND) COMPREPLY=($(compgen -W "$(_kestrine_cli_commands)" -- "$cur")) ;;
    esac
}

complete -F _kestrine_cli kestrine-cli
