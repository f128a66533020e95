#compdef {{prog}}
compdef _{{prog}} {{prog}}
{{header}}

# Completion for {{prog}}: on each Tab press the program itself is asked for
# candidates ("{{prog}} {{request}} WORDS... PARTIAL"); it answers with one
# candidate per line and a last line ":DIRECTIVE".

__{{prog}}_debug() {
    if [[ -n ${BASH_COMP_DEBUG_FILE-} ]]; then
        print -r -- "$*" >>"$BASH_COMP_DEBUG_FILE"
    fi
}

# Runs the program word as typed (an alias keeps working) with the request
# command and the words passed as separate arguments.
__{{prog}}_request() {
    local prog=$1
    shift
    if (( ${+aliases[$prog]} )); then
        # An alias name holds no quoting or expansion characters.
        eval "$prog"' {{request}} "$@"'
    else
        [[ $prog == '~/'* ]] && prog=$HOME/${prog#'~/'}
        "$prog" {{request}} "$@"
    fi
}

_{{prog}}() {
    local -a args
    local partial i
    # Every word after the program word is data: its quoting is removed with
    # (Q), nothing in it is expanded or run.
    for ((i = 2; i < CURRENT; i++)); do
        args+=("${(Q)words[i]}")
    done
    partial=${(Q)PREFIX}
    args+=("$partial")
    __{{prog}}_debug "========= completion for {{prog}} ========="
    __{{prog}}_debug "partial: ${partial}, words: ${(j: :)words[1,CURRENT]}"

    local out
    out=$(__{{prog}}_request "${(Q)words[1]}" "${args[@]}" 2>/dev/null)
    local -a lines
    lines=("${(@f)out}")
    local directive=0
    if [[ ${lines[-1]} == :* ]]; then
        directive=${lines[-1]#:}
        lines[-1]=()
    fi
    [[ $directive == <-> ]] || directive=0
    __{{prog}}_debug "directive: ${directive}"

    if (( (directive & {{dir_error}}) != 0 )); then
        return 1
    fi

    local -a candidates
    local line value desc
    for line in "${lines[@]}"; do
        [[ -z $line ]] && continue
        if [[ $line == "{{active_help_marker}}"* ]]; then
            compadd -x "${line#"{{active_help_marker}}"}"
            continue
        fi
        value=${line%%$'\t'*}
        desc=
        [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
        if (( (directive & ({{dir_filter_ext}} | {{dir_filter_dirs}})) == 0 )); then
            [[ ${value[1,${#partial}]} == "$partial" ]] || continue
        fi
        # A ":" separates value and description for _describe.
        value=${value//:/\\:}
        candidates+=("${value}${desc:+:$desc}")
    done

    if (( (directive & {{dir_filter_ext}}) != 0 )); then
        local -a globs
        for line in "${candidates[@]}"; do
            globs+=("${(b)line%%:*}")
        done
        # One extension is written without parentheses: "*.(txt)" would read
        # as the glob qualifiers t, x and t and match no file at all.
        case ${#globs} in
            0) _files -/ ;;
            1) _files -g "*.${globs[1]}" ;;
            *) _files -g "*.(${(j:|:)globs})" ;;
        esac
        return
    fi
    if (( (directive & {{dir_filter_dirs}}) != 0 )); then
        if (( ${#candidates} > 0 )); then
            # The candidate names the folder whose subfolders are offered.
            local dir=${${candidates[1]%%:*}//\\:/:}
            [[ $dir == /* ]] || dir=$PWD/$dir
            _files -W "$dir" -/
        else
            _files -/
        fi
        return
    fi

    if (( ${#candidates} > 0 )); then
        local -a opts
        (( (directive & {{dir_no_space}}) != 0 )) && opts+=(-S '')
        if (( (directive & {{dir_keep_order}}) != 0 )); then
            _describe -V -t {{prog}}-values 'completions' candidates "${opts[@]}"
        else
            _describe -t {{prog}}-values 'completions' candidates "${opts[@]}"
        fi
        return
    fi
    if (( (directive & {{dir_no_file}}) == 0 )); then
        _files
        return
    fi
    return 1
}

# Loaded from the function path, this file is the body of _{{prog}}: complete
# right away. Sourced, it only defines the functions.
if [[ ${funcstack[1]-} == _{{prog}} ]]; then
    _{{prog}} "$@"
fi
