# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for vozavi-cli: commands, each command's options, files, and the serial numbers
# of the cameras found (asked of the program itself when --camera is being completed).

_vozavi_cli_options()
{
    case "$1" in
        list) echo "--json" ;;
        info) echo "--camera --usb --network --region --json" ;;
        check) echo "--camera --usb --network --json" ;;
        flash|restore) echo "--camera --usb --network --yes --quiet --json" ;;
        verify) echo "--camera --usb --network --image --quiet --json" ;;
        backup) echo "--camera --usb --network --output --force --quiet --json" ;;
        twin) echo "--camera --usb --network --output --flash --force" ;;
        status) echo "--camera --usb --network" ;;
        report) echo "--output" ;;
        history) echo "--camera -n --json" ;;
    esac
}

_vozavi_cli()
{
    local cur prev command word
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="list info check flash verify backup restore twin status report history help"

    command=
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case "$word" in
            -*) ;;
            *) command=$word; break ;;
        esac
    done

    case "$prev" in
        --camera)
            local serials
            serials=$("${COMP_WORDS[0]}" list 2>/dev/null | awk '{ print $3 }')
            COMPREPLY=($(compgen -W "$serials" -- "$cur"))
            return
            ;;
        --output|--image)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --flash)
            COMPREPLY=($(compgen -W "none region all" -- "$cur"))
            return
            ;;
        -n|--count)
            return
            ;;
    esac

    if [ -z "$command" ]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    if [ "$command" = help ]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$(_vozavi_cli_options "$command") --help" -- "$cur"))
        return
    fi
    case "$command" in
        check|flash|verify|restore) COMPREPLY=($(compgen -f -- "$cur")) ;;
    esac
}

complete -o filenames -F _vozavi_cli vozavi-cli
