{{header}}

# Completion for {{prog}}: on each Tab press the program itself is asked for
# candidates ("{{prog}} {{request}} WORDS... PARTIAL"); it answers with one
# candidate per line and a last line ":DIRECTIVE".

function __{{ident}}_debug
    if test -n "$BASH_COMP_DEBUG_FILE"
        echo "$argv" >>"$BASH_COMP_DEBUG_FILE"
    end
end

# Asks the program for the candidates of the line up to the cursor and keeps
# the answer in global variables until the line changes: fish may test several
# conditions for one Tab press, the program runs once.
function __{{ident}}_ask
    set -l line (commandline -cp)
    if set -q __{{ident}}_asked_line; and test "$__{{ident}}_asked_line" = "$line"
        return
    end
    set -g __{{ident}}_asked_line $line

    # The tokens come back with their quoting removed and nothing expanded:
    # every word after the program word is data.
    set -l words (commandline -opc)
    set -l token (commandline -ct)
    set -l partial ""
    if test -n "$token"
        set partial (string unescape -- "$token")
    end
    __{{ident}}_debug "========= completion for {{prog}} ========="
    __{{ident}}_debug "words: $words, partial: $partial"

    set -l prog $words[1]
    set -l out (begin
        set -lx {{active_help_var}} 0
        $prog {{request}} $words[2..-1] "$partial" 2>/dev/null
    end)

    # Empty lines after the directive line are not part of the answer.
    while test (count $out) -gt 0; and test -z "$out[-1]"
        set -e out[-1]
    end
    set -l directive 0
    if string match -q -r -- '^:[0-9]+$' "$out[-1]"
        set directive (string sub -s 2 -- $out[-1])
        set -e out[-1]
    end
    __{{ident}}_debug "directive: $directive"
    set -g __{{ident}}_directive $directive
    set -g __{{ident}}_results
    if test (math "bitand($directive, {{dir_error}})") -ne 0
        return
    end

    set -l results
    for line in $out
        test -z "$line"; and continue
        set -l value (string split -m 1 -f 1 \t -- $line)
        if test (math "bitand($directive, {{dir_filter_ext}} + {{dir_filter_dirs}})") -eq 0
            test "$(string sub -l (string length -- "$partial") -- "$value")" = "$partial"; or continue
        end
        set -a results $line
    end

    if test (math "bitand($directive, {{dir_filter_ext}})") -ne 0
        set -l files
        for ext in $results
            set -l ext (string split -m 1 -f 1 \t -- $ext)
            for f in $partial*.$ext
                test -f $f; and set -a files $f
            end
        end
        for d in $partial*/
            set -a files $d
        end
        set results $files
    else if test (math "bitand($directive, {{dir_filter_dirs}})") -ne 0
        set -l dir .
        test (count $results) -gt 0; and set dir (string split -m 1 -f 1 \t -- $results[1])
        set results (builtin cd -- $dir 2>/dev/null; and __fish_complete_directories "$partial" "")
        set results (string split -m 1 -f 1 \t -- $results)
    else if test (count $results) -eq 1; and test (math "bitand($directive, {{dir_no_space}})") -ne 0
        # fish adds a space after a sole candidate; a second, longer one keeps
        # the line open at the common prefix.
        set -l value (string split -m 1 -f 1 \t -- $results[1])
        set -a results "$value."
    end
    set -g __{{ident}}_results $results
end

# True unless the answer leaves the word to fish's file completion.
function __{{ident}}_handles_word
    __{{ident}}_ask
    test (count $__{{ident}}_results) -gt 0; and return 0
    test (math "bitand($__{{ident}}_directive, {{dir_error}} + {{dir_no_file}})") -ne 0
end

function __{{ident}}_keeps_order
    test (math "bitand($__{{ident}}_directive, {{dir_keep_order}})") -ne 0
end

# Forget the last answer before each new Tab press on a changed line.
function __{{ident}}_forget --on-event fish_prompt
    set -e __{{ident}}_asked_line
end

# These definitions replace any other completion of {{prog}}.
complete -c {{prog}} -e
complete -c {{prog}} -n '__{{ident}}_handles_word; and not __{{ident}}_keeps_order' -f -a '$__{{ident}}_results'
complete -c {{prog}} -n '__{{ident}}_handles_word; and __{{ident}}_keeps_order' -f -k -a '$__{{ident}}_results'
