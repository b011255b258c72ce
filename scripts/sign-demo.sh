#!/usr/bin/env bash
# Signs the demo service's four files again with the demo key, after one of
# them has changed: writes a .minisig beside each, with minisign's default
# trusted comment (timestamp, file name, hashed). Needs minisign
# (scripts/install-deps.sh test).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
demo="$root/demo"

if ! command -v minisign >/dev/null; then
    echo "error: minisign not found; install it with scripts/install-deps.sh test." >&2
    exit 1
fi

files=("$demo/velmora/public/product.json" "$demo/velmora/public/version_list.json"
       "$demo/velmora/images/icon.png" "$demo/velmora/images/background.png")
# The demo key has no password (minisign -G -W), so nothing is asked.
minisign -S -s "$demo/signing/demo.key" -m "${files[@]}" </dev/null
for file in "${files[@]}"; do
    minisign -V -q -p "$demo/signing/demo.pub" -m "$file"
    echo "signed ${file#"$root/"}"
done
