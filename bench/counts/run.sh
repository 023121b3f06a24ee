#!/bin/sh
# Instructions per item of every batch of svga_counts (or of those named),
# counted by callgrind in CountedBatch alone.
#
#   bench/counts/run.sh BUILD_DIR [NAME...]      SVGA_ISA chooses the clone
set -eu
build=${1:?usage: run.sh BUILD_DIR [NAME...]}
shift
counts="$build/svga_counts"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
names=${*:-$("$counts" --list | cut -d' ' -f1)}
for name in $names; do
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect=CountedBatch \
    --callgrind-out-file="$out/$name" "$counts" "$name" >"$out/$name.items" 2>"$out/$name.log"
  total=$(sed -n 's/^totals: *//p; s/^summary: *//p' "$out/$name" | head -n 1)
  items=$(cut -d' ' -f2 "$out/$name.items")
  unit=$(cut -d' ' -f3 "$out/$name.items" | tr -d ,)
  awk -v n="$name" -v t="$total" -v i="$items" -v u="$unit" 'BEGIN { printf "%-28s %14.0f instructions per %s\n", n, t / i, u }'
done
