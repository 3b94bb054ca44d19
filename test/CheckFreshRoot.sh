#!/usr/bin/env bash
# The fresh-root check against the README it proves: the commands it takes
# from the README's table are exactly two (and a table of three is refused),
# and CI runs the check by the very command CONTRIBUTING.md gives developers.
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

got=$(bash "$src/.ci/fresh-root" --print-commands)
[ "$(wc -l <<<"$got")" = 2 ] || { echo "expected two commands from the README, got: $got"; exit 1; }
echo "the README's two commands: $(tr '\n' ';' <<<"$got")"

# A copy whose table gained a row: the check must refuse it, not run two of three.
mkdir "$work/.ci"
cp "$src/.ci/fresh-root" "$work/.ci/"
awk '{ print } /^\| `make test` \|/ { print "| `make bench` | the benchmarks |" }' "$src/README.md" >"$work/README.md"
if out=$(bash "$work/.ci/fresh-root" --print-commands 2>&1); then
  echo "a table of three commands was accepted: $out"; exit 1
fi
grep -q "expected two commands" <<<"$out" || { echo "refused without saying why: $out"; exit 1; }

cmd=$(awk '/^## / { s = ($0 == "## Proof on a fresh machine"); next }
           s && /^```/ { f = !f; next }
           s && f' "$src/CONTRIBUTING.md")
[ -n "$cmd" ] && [ "$(wc -l <<<"$cmd")" = 1 ] ||
  { echo "expected one command under CONTRIBUTING.md's '## Proof on a fresh machine', got: $cmd"; exit 1; }
pattern=$(sed 's/[][\\.*^$/]/\\&/g' <<<"$cmd")
grep -qE "(^|[[:space:]])part $pattern(;|\$)" "$src/.ci/run" || { echo ".ci/run does not run CONTRIBUTING.md's '$cmd'"; exit 1; }
echo "CI runs CONTRIBUTING.md's '$cmd'"
