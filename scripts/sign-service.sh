#!/usr/bin/env bash
# Signs a web service's four files for the helper with minisign, each with
# the trusted comment the helper requires: when it was signed, under which
# file name and for which product, and until when if asked:
#
#   timestamp:<now><TAB>file:<name><TAB>product:<id>[<TAB>expires:<time>]<TAB>hashed
#
# FOLDER is the service's folder as published (demo/velmora is one): it holds
# public/product.json and public/version_list.json; the two pictures are the
# files product.json names in "icon" and "backgroundImage", found in FOLDER by
# the end of their address (…/velmora/images/icon.png → FOLDER/images/icon.png).
# Each file gets its .minisig beside it. minisign asks for the secret key's
# password, if it has one, once per file.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: scripts/sign-service.sh --product ID [--secret-key FILE] [--public-key FILE]
                               [--expires DAYS] [--timestamp TIME] FOLDER

  --product ID        the product id the helper is built with (VELMORA_PRODUCT_ID);
                      product.json's "id" must be the same
  --secret-key FILE   minisign's secret key (default: minisign's own, ~/.minisign/minisign.key)
  --public-key FILE   minisign.pub: each signature is verified with it after signing
  --expires DAYS      the signatures expire DAYS days from now (default: never);
                      the helper refuses them afterwards
  --timestamp TIME    the signing time to write, in seconds since 1970 (default: now):
                      copies of one release signed apart carry one time
EOF
}

product="" secret_key="" public_key="" expires_days="" timestamp="" folder=""
while [[ $# -gt 0 ]]; do
    case $1 in
        --product) product=${2-}; shift 2 || { usage >&2; exit 2; } ;;
        --secret-key) secret_key=${2-}; shift 2 || { usage >&2; exit 2; } ;;
        --public-key) public_key=${2-}; shift 2 || { usage >&2; exit 2; } ;;
        --expires) expires_days=${2-}; shift 2 || { usage >&2; exit 2; } ;;
        --timestamp) timestamp=${2-}; shift 2 || { usage >&2; exit 2; } ;;
        -h | --help) usage; exit 0 ;;
        -*) echo "error: unknown option $1" >&2; usage >&2; exit 2 ;;
        *) [[ -z "$folder" ]] || { usage >&2; exit 2; }; folder=$1; shift ;;
    esac
done
if [[ -z "$product" || -z "$folder" ]]; then
    usage >&2
    exit 2
fi
if [[ ! "$product" =~ ^[A-Za-z0-9._~-]+$ ]]; then
    echo "error: --product must be letters, digits or . _ ~ - (as VELMORA_PRODUCT_ID)" >&2
    exit 2
fi
if [[ -n "$expires_days" && ! "$expires_days" =~ ^[1-9][0-9]{0,5}$ ]]; then
    echo "error: --expires takes a whole number of days" >&2
    exit 2
fi
if [[ -n "$timestamp" && ! "$timestamp" =~ ^[1-9][0-9]{0,10}$ ]]; then
    echo "error: --timestamp takes a time in seconds since 1970" >&2
    exit 2
fi
for tool in minisign python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "error: $tool not found; install it with scripts/install-deps.sh test." >&2
        exit 1
    fi
done

product_json="$folder/public/product.json"
version_list_json="$folder/public/version_list.json"
for file in "$product_json" "$version_list_json"; do
    [[ -f "$file" ]] || { echo "error: $file not found" >&2; exit 1; }
done

# The pictures product.json names, as "<name signed for><TAB><file>" lines;
# also checks that it describes this product.
pictures=$(python3 - "$product_json" "$folder" "$product" <<'EOF'
import json, os, sys, urllib.parse

path, folder, product = sys.argv[1:]
with open(path, encoding="utf-8") as f:
    description = json.load(f)
if description.get("id") != product:
    sys.exit(f'error: {path} describes product "{description.get("id")}", not "{product}"; '
             "the helper would refuse it")
for key in ("icon", "backgroundImage"):
    address = description.get(key)
    if not isinstance(address, str) or not address:
        sys.exit(f'error: {path} has no "{key}" address')
    segments = [urllib.parse.unquote(part)
                for part in urllib.parse.urlsplit(address).path.split("/") if part]
    # The longest tail of the address that is a file in the folder, so that
    # .../velmora/images/icon.png is FOLDER/images/icon.png.
    found = None
    for start in range(len(segments) - 1, -1, -1):
        candidate = os.path.join(folder, *segments[start:])
        if os.path.isfile(candidate):
            found = candidate
    if not segments or not found:
        sys.exit(f'error: the "{key}" picture {address} is not in {folder}')
    print(f"{segments[-1]}\t{found}")
EOF
)

now=${timestamp:-$(date +%s)}
expires=""
if [[ -n "$expires_days" ]]; then
    expires=$((now + expires_days * 86400))
fi

sign() {
    local name=$1 file=$2 comment
    comment="timestamp:$now"$'\t'"file:$name"$'\t'"product:$product"
    [[ -z "$expires" ]] || comment+=$'\t'"expires:$expires"
    comment+=$'\t'"hashed"
    local key_option=()
    [[ -z "$secret_key" ]] || key_option=(-s "$secret_key")
    minisign -S "${key_option[@]}" -m "$file" -x "$file.minisig" -t "$comment"
    if [[ -n "$public_key" ]]; then
        minisign -V -q -p "$public_key" -m "$file"
    fi
    echo "signed $file (file:$name, product:$product${expires:+, expires $(date -d "@$expires" '+%F %T')})"
}

sign product.json "$product_json"
sign version_list.json "$version_list_json"
while IFS=$'\t' read -r name file; do
    sign "$name" "$file"
done <<<"$pictures"
