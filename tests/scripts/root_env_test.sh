#!/usr/bin/env bash
# The build root's environment: builds run in C.UTF-8 whatever the user's locale, and a run on
# the desktop takes the user's locale along, so the pages come up in the user's language.
#   root_env_test.sh SOURCE_DIR
set -euo pipefail
root_env="$1/scripts/lib/root-env"
fail() { echo "root_env_test: $*" >&2; exit 1; }
# The user's variables reach the script alone; this shell keeps its own locale.
user=(LANG=pt_BR.UTF-8 LANGUAGE=pt_BR:pt LC_MESSAGES=es_ES.UTF-8 LC_TIME=de_DE.UTF-8 DISPLAY=:5 MT_PROVIDER=ollama)
lines() { env -u LC_ALL -u LANG "${user[@]}" "$root_env" "$@" | tr '\0' '\n'; }
has() { grep -qxF "$1" <<<"$2" || fail "missing $1 in: $(tr '\n' ' ' <<<"$2")"; }
lacks() { ! grep -q "^$1=" <<<"$2" || fail "unexpected $1 in: $(tr '\n' ' ' <<<"$2")"; }

build=$(lines)
has LANG=C.UTF-8 "$build"
has MT_PROVIDER=ollama "$build"
for v in LANGUAGE LC_MESSAGES LC_TIME DISPLAY; do lacks "$v" "$build"; done

desktop=$(lines --desktop)
has LANG=pt_BR.UTF-8 "$desktop"
has LANGUAGE=pt_BR:pt "$desktop"
has LC_MESSAGES=es_ES.UTF-8 "$desktop"
has LC_TIME=de_DE.UTF-8 "$desktop"
has DISPLAY=:5 "$desktop"
lacks LC_ALL "$desktop"
[[ $(grep -c '^LANG=' <<<"$desktop") -eq 1 ]] || fail "LANG given twice"

user=("${user[@]:1}")  # no LANG at all
has LANG=C.UTF-8 "$(lines --desktop)"
echo "root_env_test: ok"
