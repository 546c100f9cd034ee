# bash completion for corvdesk-cli: commands, options and the fixed option values.
# Installed as share/bash-completion/completions/corvdesk-cli; needs nothing but bash itself.

_corvdesk_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--output=js": bash splits at "=", so the option stands two words back.
    if [[ $cur == "=" ]]; then
        cur=""
    fi
    if [[ $prev == "=" && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local commands="status positions orders accounts probe-history order-history lookup locate order cancel close login logout check help"
    local locate_commands="destinations list request accept decline help"
    local global_options="-c --config -b --broker -q --quiet --no-quiet -h --help -V --version"
    local takes_value="-c|--config|-b|--broker|-o|--output|-a|--account|-f|--from|-t|--to|-d|--destination|--limit|--stop|--tif"

    case $prev in
        -c | --config)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        -b | --broker)
            COMPREPLY=($(compgen -W "dxtrade ibkr" -- "$cur"))
            return
            ;;
        -o | --output)
            COMPREPLY=($(compgen -W "table csv json" -- "$cur"))
            return
            ;;
        --tif)
            COMPREPLY=($(compgen -W "DAY GTC IOC FOK" -- "$cur"))
            return
            ;;
        -a | --account | -f | --from | -t | --to | -d | --destination | --limit | --stop)
            return
            ;;
    esac

    # The command (and locate's subcommand) among the words before the cursor; option values
    # are skipped.
    local i word command="" subcommand=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == "=" ]]; then
            continue
        fi
        if [[ $word == -* ]]; then
            if [[ $word != *=* && $word =~ ^($takes_value)$ ]]; then
                ((i++))
            fi
        elif [[ -z $command ]]; then
            command=$word
        elif [[ $command == locate && -z $subcommand ]]; then
            subcommand=$word
        fi
    done

    local options=""
    case $command in
        "")
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$global_options" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            fi
            return
            ;;
        status | positions | accounts) options="-o --output -h --help" ;;
        orders) options="-o --output --ids -h --help" ;;
        order) options="--limit --stop --tif --dry-run -y --yes -o --output -h --help" ;;
        cancel) options="-y --yes -h --help" ;;
        close) options="--dry-run -y --yes -h --help" ;;
        order-history) options="-a --account -f --from -t --to -o --output -h --help" ;;
        login) options="--password-stdin -h --help" ;;
        help)
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            return
            ;;
        locate)
            case $subcommand in
                "")
                    if [[ $cur == -* ]]; then
                        options="-h --help"
                    else
                        COMPREPLY=($(compgen -W "$locate_commands" -- "$cur"))
                        return
                    fi
                    ;;
                request) options="-d --destination -h --help" ;;
                help)
                    COMPREPLY=($(compgen -W "$locate_commands" -- "$cur"))
                    return
                    ;;
                *) options="-h --help" ;;
            esac
            ;;
        *) options="-h --help" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    fi
}

complete -F _corvdesk_cli corvdesk-cli
