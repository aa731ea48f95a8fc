# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for vozavi-cli: commands, each command's options, files, and the serial numbers
# of the cameras found (asked of the program itself when --camera is being completed).
#
# A serial number comes from the camera and may hold anything: spaces, quotes, '$(...)', '*', a
# leading '-', a newline. It is data here, never code: the program hands the serial numbers over
# NUL-separated ("list --serials"), they are read with mapfile, matched as plain text and offered
# quoted with printf %q, so that accepting one gives the program exactly that serial number. No
# word list passes through compgen -W, which would expand it. The cameras are given 3 seconds to
# answer; a slow network discovery ends with no serial numbers offered.

_vozavi_cli_options()
{
    # Every command but help also takes --verbose and --log FILE.
    case "$1" in
        list) echo "--json --serials --verbose --log" ;;
        info) echo "--camera --usb --network --region --json --verbose --log" ;;
        check) echo "--camera --usb --network --json --verbose --log" ;;
        flash) echo "--camera --usb --network --yes -y --quiet --json --verbose --log" ;;
        restore) echo "--camera --usb --network --yes -y --foreign --quiet --json --verbose --log" ;;
        verify) echo "--camera --usb --network --image --quiet --json --verbose --log" ;;
        backup) echo "--camera --usb --network --output --force --quiet --json --verbose --log" ;;
        twin) echo "--camera --usb --network --output --flash --force --json --verbose --log" ;;
        status) echo "--camera --usb --network --json --verbose --log" ;;
        report) echo "--output --json --verbose --log" ;;
        history) echo "--camera --count -n --json --verbose --log" ;;
    esac
}

# Adds to COMPREPLY the serial numbers of the cameras found that begin with $2 (as typed, quoted
# or not), each quoted for the command line and prefixed with $3 ("--camera=" or nothing).
# $1 is the program to ask.
_vozavi_cli_serials()
{
    local program=$1 typed=$2 before=$3 serial quoted
    local -a serials limit=()
    if command -v timeout >/dev/null 2>&1; then
        limit=(timeout -k 1 3)
    fi
    mapfile -t -d '' serials < <("${limit[@]}" "$program" list --serials 2>/dev/null)
    for serial in "${serials[@]}"; do
        printf -v quoted '%q' "$serial"
        if [[ $serial == "$typed"* || $quoted == "$typed"* ]]; then
            COMPREPLY+=("$before$quoted")
        fi
    done
    # The words are quoted already: no file name quoting on top.
    compopt +o filenames 2>/dev/null
    return 0
}

# Adds to COMPREPLY those of the words $2... that begin with $1.
_vozavi_cli_words()
{
    local typed=$1 word
    shift
    for word in "$@"; do
        if [[ $word == "$typed"* ]]; then
            COMPREPLY+=("$word")
        fi
    done
}

_vozavi_cli_files()
{
    local file
    while IFS= read -r file; do
        COMPREPLY+=("$file")
    done < <(compgen -f -- "$1")
}

_vozavi_cli()
{
    local cur prev command word i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local program=${COMP_WORDS[0]}
    if [[ $program == \~/* ]]; then
        program=$HOME/${program:2}
    fi
    local -a commands=(list info check flash verify backup restore twin status report history help)

    # The command is the first word that is neither an option nor an option's value; options may
    # come before it.
    command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case "$word" in
            --camera|--output|--image|--flash|-n|--count|--log)
                # Its value follows, unless bash split "--camera=VALUE" at the '='.
                if [[ ${COMP_WORDS[i+1]} == "=" ]]; then
                    ((i += 2))
                else
                    ((i += 1))
                fi
                ;;
            -*|=) ;;
            *) command=$word; break ;;
        esac
    done

    # --camera=VALUE: bash splits it at the '=' (COMP_WORDBREAKS), or leaves it whole.
    if [[ $prev == "=" && ${COMP_WORDS[COMP_CWORD-2]} == --camera ]]; then
        _vozavi_cli_serials "$program" "$cur" ""
        return 0
    fi
    if [[ $cur == --camera=* ]]; then
        _vozavi_cli_serials "$program" "${cur#--camera=}" "--camera="
        return 0
    fi
    if [[ $prev == "=" ]]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi

    case "$prev" in
        --camera)
            _vozavi_cli_serials "$program" "$cur" ""
            return 0
            ;;
        --output|--image|--log)
            _vozavi_cli_files "$cur"
            return 0
            ;;
        --flash)
            _vozavi_cli_words "$cur" none region all
            return 0
            ;;
        -n|--count)
            return 0
            ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            _vozavi_cli_words "$cur" --help --version --camera --usb --network --json
        else
            _vozavi_cli_words "$cur" "${commands[@]}"
        fi
        return 0
    fi
    if [[ $command == help ]]; then
        _vozavi_cli_words "$cur" "${commands[@]}"
        return 0
    fi
    if [[ $cur == -* ]]; then
        local -a options
        read -r -a options <<<"$(_vozavi_cli_options "$command") --help"
        _vozavi_cli_words "$cur" "${options[@]}"
        return 0
    fi
    case "$command" in
        check|flash|verify|restore) _vozavi_cli_files "$cur" ;;
        info) _vozavi_cli_serials "$program" "$cur" "" ;;
    esac
    return 0
}

complete -o filenames -F _vozavi_cli vozavi-cli
