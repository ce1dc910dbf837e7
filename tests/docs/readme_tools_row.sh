#!/usr/bin/env bash
# The README's "What is here" table names every tool folder in its `tools/` row: a tool added without
# a word there is one nobody finds.
#   readme_tools_row.sh <source root>
set -euo pipefail
root=$1
row=$(grep '^| `tools/` |' "$root/README.md") || { echo "README.md has no \`tools/\` row"; exit 1; }
missing=""
for dir in "$root"/tools/*/; do
    name=$(basename "$dir")
    grep -qF "\`$name\`" <<<"$row" || missing+=" $name"
done
[ -z "$missing" ] || { echo "the README's tools row does not name:$missing"; exit 1; }
echo "the README's tools row names every tool folder"
