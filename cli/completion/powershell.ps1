{{header}}

# Completion for {{prog}}: on each Tab press the program itself is asked for
# candidates ("{{prog}} {{request}} WORDS... PARTIAL"); it answers with one
# candidate per line and a last line ":DIRECTIVE".

function __{{ident}}_debug {
    if ($env:BASH_COMP_DEBUG_FILE) {
        "$args" | Out-File -Append -FilePath "$env:BASH_COMP_DEBUG_FILE"
    }
}

filter __{{ident}}_escapeSpecialChars {
    $_ -replace '\s|#|@|\$|;|,|''|\{|\}|\(|\)|"|`|\||<|>|&', '`$&'
}

# The text of one command element as typed, with the quotes of a plain string
# removed. Nothing is evaluated: "$(...)", backticks and ";" stay data.
function __{{ident}}_elementText($Element) {
    if ($Element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
        return $Element.Value
    }
    return $Element.Extent.Text
}

[scriptblock]${__{{ident}}CompleterBlock} = {
    param(
        $WordToComplete,
        $CommandAst,
        $CursorPosition
    )

    # The words up to the cursor; the one under the cursor is the partial word.
    $Elements = $CommandAst.CommandElements
    $Program = __{{ident}}_elementText $Elements[0]
    $Arguments = @()
    $Partial = ''
    $AtWord = $false
    for ($i = 1; $i -lt $Elements.Count; $i++) {
        $Element = $Elements[$i]
        if ($Element.Extent.StartOffset -ge $CursorPosition) {
            break
        }
        $Text = __{{ident}}_elementText $Element
        if ($Element.Extent.EndOffset -ge $CursorPosition) {
            $Partial = $Text
            $AtWord = $true
            break
        }
        $Arguments += $Text
    }
    if (-not $AtWord) {
        $Partial = ''
    }
    $Arguments += $Partial
    __{{ident}}_debug "========= completion for {{prog}} ========="
    __{{ident}}_debug "program: $Program, words: $Arguments"

    # Without the standard argument passing, an empty argument would vanish on
    # its way to the program.
    $Legacy = $PSVersionTable.PSVersion -lt [version]'7.3' -or $PSNativeCommandArgumentPassing -eq 'Legacy'
    if ($Legacy) {
        $Arguments = @($Arguments | ForEach-Object { if ($_ -eq '') { '""' } else { $_ } })
    }

    $env:{{active_help_var}} = 0
    $Out = @(& $Program {{request}} @Arguments 2>$null)

    # Empty lines after the directive line are not part of the answer.
    while ($Out.Count -gt 0 -and -not "$($Out[-1])") {
        $Out = @($Out | Select-Object -SkipLast 1)
    }
    $Directive = 0
    if ($Out.Count -gt 0 -and "$($Out[-1])" -match '^:(\d+)$') {
        $Directive = [int]$Matches[1]
        $Out = @($Out | Select-Object -SkipLast 1)
    }
    __{{ident}}_debug "directive: $Directive"

    # A result that inserts nothing keeps PowerShell from completing file names.
    $Nothing = [System.Management.Automation.CompletionResult]::new(
        $(if ($WordToComplete) { $WordToComplete } else { ' ' }), ' ', 'ParameterValue', ' ')

    if (($Directive -band {{dir_error}}) -ne 0 -or
        ($Directive -band ({{dir_filter_ext}} -bor {{dir_filter_dirs}})) -ne 0) {
        return $Nothing
    }

    # A flag value after "=" is completed behind the flag.
    $Prefix = ''
    if ($Partial -like '-*=*') {
        $Prefix = $Partial.Substring(0, $Partial.IndexOf('=') + 1)
        $Partial = $Partial.Substring($Prefix.Length)
    }

    $Candidates = @()
    foreach ($Line in $Out) {
        if (-not $Line) {
            continue
        }
        $Name, $Description = "$Line" -split "`t", 2
        if (-not $Name.StartsWith($Partial, [System.StringComparison]::Ordinal)) {
            continue
        }
        if (-not $Description) {
            $Description = ' '
        }
        $Candidates += [pscustomobject]@{ Name = $Name; Description = $Description }
    }
    if (($Directive -band {{dir_keep_order}}) -eq 0) {
        $Candidates = @($Candidates | Sort-Object -Property Name -CaseSensitive)
    }

    if ($Candidates.Count -eq 0) {
        if (($Directive -band {{dir_no_file}}) -ne 0) {
            return $Nothing
        }
        return
    }

    $Space = ' '
    if ($Candidates.Count -gt 1 -or ($Directive -band {{dir_no_space}}) -ne 0) {
        $Space = ''
    }
    foreach ($Candidate in $Candidates) {
        $Text = $Prefix + ($Candidate.Name | __{{ident}}_escapeSpecialChars) + $Space
        [System.Management.Automation.CompletionResult]::new(
            $Text, $Candidate.Name, 'ParameterValue', $Candidate.Description)
    }
}

Register-ArgumentCompleter -Native -CommandName '{{prog}}' -ScriptBlock ${__{{ident}}CompleterBlock}
