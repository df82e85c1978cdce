# bash completion for vornet. The verbs, options and field names come from vornet itself
# (its --help texts and `vornet config fields`), so that they follow the installed program; the
# MACs and addresses after --mac and --ip come from a discovery, run only when asked for.

_vornet_words() { "${1:-vornet}" "${@:2}" 2>/dev/null; }

_vornet() {
  local cur prev prog verb sub i
  COMPREPLY=()
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"
  prog="${COMP_WORDS[0]}"
  verb="" sub=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    case "${COMP_WORDS[i]}" in
      -*) ;;
      *) if [ -z "$verb" ]; then verb="${COMP_WORDS[i]}"; elif [ -z "$sub" ]; then sub="${COMP_WORDS[i]}"; fi ;;
    esac
  done

  case "$prev" in
    --mac|--ip)
      # A discovery on the LAN, as the user would run it.
      local col='[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}'
      [ "$prev" = --ip ] && col='([0-9]{1,3}\.){3}[0-9]{1,3}'
      COMPREPLY=($(compgen -W "$(_vornet_words "$prog" discover 2>/dev/null | grep -oE "$col" | sort -u)" -- "$cur"))
      return ;;
    -o|--output)
      COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --interface)
      COMPREPLY=($(compgen -W "$(ls /sys/class/net 2>/dev/null)" -- "$cur")); return ;;
    --rounds|--wait|--name)
      return ;;
  esac

  local help
  if [ -z "$verb" ]; then
    help="$(_vornet_words "$prog" --help)"
    if [[ "$cur" == -* ]]; then
      COMPREPLY=($(compgen -W "$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)" -- "$cur"))
    else
      # The "Commands:" list, one per line ("config get" names the verb config).
      COMPREPLY=($(compgen -W "$(sed -nE '/^Commands:/,/^$/s/^  ([a-z][a-z-]*)( [a-z]+)? .*/\1/p' <<<"$help" | sort -u)" -- "$cur"))
    fi
    return
  fi
  if [ "$verb" = config ] && [ -n "$sub" ]; then
    help="$(_vornet_words "$prog" config "$sub" --help)"
  else
    help="$(_vornet_words "$prog" "$verb" --help)"
  fi
  [ -n "$help" ] || help="$(_vornet_words "$prog" --help)"
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$(grep -oE -- '(^|[[ |])-(-[a-z][a-z-]*|[a-z])' <<<"$help" | grep -oE -- '-.*' | sort -u)" -- "$cur"))
    return
  fi
  if [ "$verb" = config ] && [ -z "$sub" ]; then
    COMPREPLY=($(compgen -W "$(_vornet_words "$prog" --help | sed -nE '/^Commands:/,/^$/s/^  config ([a-z]+) .*/\1/p' | sort -u)" -- "$cur"))
    return
  fi
  if [ "$verb" = config ] && [ "$sub" = set ]; then
    # FIELD=VALUE: the names as `vornet config fields` lists them.
    compopt -o nospace 2>/dev/null
    COMPREPLY=($(compgen -W "$(_vornet_words "$prog" config fields | awk '{print $1 "="}')" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _vornet vornet
