# bash completion for vorpcheck-cli: its options, their values, and PATHs.
_vorpcheck_cli()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
        -p | --pattern)
            COMPREPLY=($(compgen -W '*.zip *.jar *.apk *.whl *.docx *.*' -- "$cur"))
            return
            ;;
        -j | --jobs)
            COMPREPLY=($(compgen -W "1 2 4 8 $(nproc 2>/dev/null)" -- "$cur"))
            return
            ;;
        -x | --exclude)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-p --pattern -a --archives --sniff -x --exclude -j --jobs
            --tsv --json -q --quiet -v --verbose --desktop --no-progress -L --follow -h --help
            --version --' -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
}
complete -F _vorpcheck_cli vorpcheck-cli vorpcheck-cli.exe
