{{header}}

# Completion for {{prog}}: on each Tab press the program itself is asked for
# candidates ("{{prog}} {{request}} WORDS... PARTIAL"); it answers with one
# candidate per line and a last line ":DIRECTIVE".

__{{prog}}_debug() {
    if [[ -n ${BASH_COMP_DEBUG_FILE-} ]]; then
        printf '%s\n' "$*" >>"$BASH_COMP_DEBUG_FILE"
    fi
}

# Stand-in for bash-completion's word splitting: the words as bash split them,
# the current one cut at the cursor.
__{{prog}}_get_words() {
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${COMP_WORDS[COMP_CWORD]-}
    local before=${COMP_LINE:0:COMP_POINT}
    if [[ $before == *[[:space:]] ]]; then
        cur=
    fi
}

# Removes the quoting from a word as it was typed, into REPLY. Nothing in the
# word is expanded or run: it is data for the program.
__{{prog}}_dequote() {
    local in=$1 out= quote= c i
    for ((i = 0; i < ${#in}; i++)); do
        c=${in:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=; else out+=$c; fi
        elif [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then
                quote=
            elif [[ $c == '\' && ${in:i+1:1} == [\\\"\$\`] ]]; then
                i=$((i + 1))
                out+=${in:i:1}
            else
                out+=$c
            fi
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
        elif [[ $c == '\' ]]; then
            i=$((i + 1))
            out+=${in:i:1}
        else
            out+=$c
        fi
    done
    REPLY=$out
}

# Runs the program word as typed (an alias keeps working) with the request
# command and the words passed as separate arguments.
__{{prog}}_request() {
    local prog=$1
    shift
    if [[ $(type -t -- "$prog") == alias ]]; then
        # An alias name holds no quoting or expansion characters.
        eval "$prog"' {{request}} "$@"'
    else
        [[ $prog == '~/'* ]] && prog=$HOME/${prog#'~/'}
        "$prog" {{request}} "$@"
    fi
}

# Fills COMPREPLY with the candidates, each shown as "value  (description)"
# cut to the terminal width; a single candidate is inserted alone.
__{{prog}}_reply() {
    local partial=$1
    shift
    local -a values=() descs=()
    local line value desc longest=0
    for line in "$@"; do
        value=${line%%$'\t'*}
        desc=
        [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
        [[ ${value:0:${#partial}} == "$partial" ]] || continue
        values+=("$value")
        descs+=("$desc")
        ((${#value} > longest)) && longest=${#value}
    done
    __{{prog}}_debug "candidates left: ${#values[@]}"
    if ((${#values[@]} == 1)); then
        printf -v value '%q' "${values[0]}"
        # A leading "~" stays unescaped, so a path under the home folder expands.
        [[ ${values[0]} == '~'* ]] && value=${values[0]:0:1}${value:2}
        COMPREPLY=("$value")
        return
    fi
    local width=${COLUMNS:-80} room i shown
    for i in "${!values[@]}"; do
        value=${values[i]}
        desc=${descs[i]}
        if [[ -z $desc ]]; then
            COMPREPLY+=("$value")
            continue
        fi
        room=$((width - longest - 4))
        if ((room > 8)); then
            printf -v value "%-${longest}s" "$value"
        else
            room=$((width - ${#value} - 4))
        fi
        if ((room <= 0)); then
            shown=$value
        elif ((${#desc} > room)); then
            shown="$value  (${desc:0:room-1}…)"
        else
            shown="$value  ($desc)"
        fi
        COMPREPLY+=("$shown")
    done
}

__{{prog}}_complete() {
    local cur prev words cword
    COMPREPLY=()
    if declare -F _get_comp_words_by_ref >/dev/null; then
        _get_comp_words_by_ref -n =: cur prev words cword
    else
        __{{prog}}_get_words
    fi
    __{{prog}}_debug "========= completion for {{prog}} ========="
    __{{prog}}_debug "cur: ${cur}, cword: ${cword}, words: ${words[*]}"

    # Every word after the program word is data: dequoted, never evaluated.
    local -a args=()
    local i
    for ((i = 1; i < cword; i++)); do
        __{{prog}}_dequote "${words[i]}"
        args+=("$REPLY")
    done
    __{{prog}}_dequote "$cur"
    local partial=$REPLY
    args+=("$partial")

    local out
    out=$(__{{prog}}_request "${words[0]}" "${args[@]}" 2>/dev/null)
    local last=${out##*$'\n'} directive=0
    if [[ $last == :* ]]; then
        directive=${last:1}
        out=${out%"$last"}
    fi
    [[ $directive =~ ^[0-9]+$ ]] || directive=0
    __{{prog}}_debug "directive: ${directive}"

    local -a candidates=() messages=()
    local line
    while IFS= read -r line; do
        if [[ -z $line ]]; then
            continue
        elif [[ $line == "{{active_help_marker}}"* ]]; then
            messages+=("${line#"{{active_help_marker}}"}")
        else
            candidates+=("$line")
        fi
    done <<<"$out"
    if ((${#messages[@]} > 0)); then
        printf '\n%s' "${messages[@]}" >&2
        printf '\n' >&2
    fi

    if (((directive & {{dir_error}}) != 0)); then
        compopt +o default 2>/dev/null
        return
    fi
    (((directive & {{dir_no_space}}) != 0)) && compopt -o nospace 2>/dev/null
    (((directive & {{dir_keep_order}}) != 0)) && compopt -o nosort 2>/dev/null
    (((directive & {{dir_no_file}}) != 0)) && compopt +o default 2>/dev/null

    if (((directive & {{dir_filter_ext}}) != 0)); then
        local ext pattern=
        for ext in "${candidates[@]}"; do
            pattern+="${pattern:+|}${ext%%$'\t'*}"
        done
        compopt -o filenames 2>/dev/null
        if declare -F _filedir >/dev/null; then
            _filedir "@($pattern)"
        else
            mapfile -t COMPREPLY < <(compgen -f -X "!*.@($pattern)" -- "$partial"; compgen -d -- "$partial")
        fi
        return
    fi
    if (((directive & {{dir_filter_dirs}}) != 0)); then
        compopt -o filenames 2>/dev/null
        if ((${#candidates[@]} > 0)); then
            # Names inside the folder the candidate names: readline cannot
            # see they are folders, so the "/" is added here.
            mapfile -t COMPREPLY < <(cd -- "${candidates[0]%%$'\t'*}" 2>/dev/null && compgen -d -- "$partial")
            COMPREPLY=("${COMPREPLY[@]/%//}")
            compopt -o nospace 2>/dev/null
        else
            mapfile -t COMPREPLY < <(compgen -d -- "$partial")
        fi
        return
    fi

    # A flag value given after "=" is completed on its own: readline replaces
    # only the text after the "=".
    [[ $partial == -*=* ]] && partial=${partial#*=}
    __{{prog}}_reply "$partial" "${candidates[@]}"
    if declare -F __ltrim_colon_completions >/dev/null; then
        __ltrim_colon_completions "$cur"
    fi
}

complete -o default -F __{{prog}}_complete {{prog}}

# ex: ts=4 sw=4 et filetype=sh
