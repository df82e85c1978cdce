# fish completion for vornet: verbs, options and field names from vornet itself, the MACs and
# addresses after --mac and --ip from a discovery when asked for.
function __vornet_verbs
    vornet --help 2>/dev/null | sed -nE '/^Commands:/,/^$/s/^  ([a-z][a-z-]*)( [a-z]+)? .*/\1/p' | sort -u
end
function __vornet_options
    set -l verb (commandline -opc)[2]
    set -l help (vornet $verb --help 2>/dev/null)
    test -n "$help"; or set help (vornet --help 2>/dev/null)
    printf '%s\n' $help | string match -ar -- '--[a-z][a-z-]*' | sort -u
end
function __vornet_config_verbs
    vornet --help 2>/dev/null | sed -nE '/^Commands:/,/^$/s/^  config ([a-z]+) .*/\1/p' | sort -u
end
complete -c vornet -f
complete -c vornet -n __fish_use_subcommand -a '(__vornet_verbs)'
complete -c vornet -n 'string match -q -- "-*" (commandline -ct)' -a '(__vornet_options)'
complete -c vornet -n '__fish_seen_subcommand_from config; and test (count (commandline -opc)) -eq 2' -a '(__vornet_config_verbs)'
complete -c vornet -n '__fish_seen_subcommand_from set' -a '(vornet config fields 2>/dev/null | string replace -r " .*" "=")'
complete -c vornet -l mac -x -a '(vornet discover 2>/dev/null | string match -ar "[0-9A-Fa-f]{2}(?::[0-9A-Fa-f]{2}){5}" | sort -u)'
complete -c vornet -l ip -x -a '(vornet discover 2>/dev/null | string match -ar "(?:[0-9]{1,3}\.){3}[0-9]{1,3}" | sort -u)'
complete -c vornet -s o -r -F
