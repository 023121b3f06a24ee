#!/bin/bash
# Compares the calls two builds of svga1024 make: the example board, then
# every layer of gerbv's ekf2 and hellboard examples and of the tracespace
# fixtures, each drawn alone at its fitted view, written with --trace. A
# change that only speeds the planner up must leave every call script the
# same, byte for byte.
#   board/tools/compare_plans.sh OLD_SVGA1024 NEW_SVGA1024
set -u
old=$1 new=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
peers=${SVGA_PEERS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/svga1024/peers}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
layers() {
  ls /usr/share/doc/gerbv/examples/ekf2/* /usr/share/doc/gerbv/examples/hellboard/*.gbr 2>/dev/null
  find "$peers/node_modules/@tracespace/fixtures" -type f 2>/dev/null |
    grep -v '\.svg$\|\.json$\|\.js$\|\.md$\|\.png$\|LICENSE\|README\|CHANGELOG'
}
# The call script of one drawing, without its second line (which names the
# script's own path).
trace() {
  local bin=$1 out=$work/$2
  shift 2
  rm -f "$out"
  "$bin" board "$@" --trace "$out" >/dev/null 2>&1
  echo "exit $?"
  if [ -f "$out" ]; then sed 2d "$out"; fi
}
differ=0
# The example board: every layer of it at once, as `svga1024 board` draws it.
board=("$here"/examples/board/*)
compared=1
if ! cmp -s <(trace "$old" old "${board[@]}") <(trace "$new" new "${board[@]}"); then
  echo "differs: the example board"
  differ=1
fi
while read -r layer; do
  compared=$((compared + 1))
  if ! cmp -s <(trace "$old" old "$layer") <(trace "$new" new "$layer"); then
    echo "differs: $layer"
    differ=$((differ + 1))
  fi
done < <(layers | sort)
echo "$compared drawings compared, $differ differ"
[ "$differ" -eq 0 ]
