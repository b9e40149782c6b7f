# bash completion for purgomat-clean: its options, and folders for the
# options that take one.

_purgomat_clean()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local option= prefix=

    # "--folder=DIR" arrives as three words while '=' breaks words (the
    # default), as one otherwise.
    if [[ $cur == = && $prev == --* ]]; then
        option=$prev cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}
    else
        option=$prev
    fi

    local folder=
    case $option in
        --folder | --data-folder)
            folder=yes
            ;;
        --exclude)
            # A folder from the root, or a name pattern that nothing completes.
            [[ $cur == /* ]] || return 0
            folder=yes
            ;;
        --filter | --older-than | --larger-than)
            return 0
            ;;
    esac
    if [[ $folder ]]; then
        # Names with spaces stay one word; the shell quotes them.
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -d -- "$cur"))
        if [[ $prefix ]]; then
            COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
        fi
        return 0
    fi

    local options='--dry-run --delete --trash --data-folder --folder --filter
        --allow-system-folder --older-than --larger-than --exclude --quiet --null
        --undo --help --version -n -q -0 -h -V'
    local IFS=$' \t\n'
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}

complete -F _purgomat_clean purgomat-clean
