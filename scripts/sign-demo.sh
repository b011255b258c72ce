#!/usr/bin/env bash
# Signs the demo service's four files again with the demo key, after one of
# them has changed: writes a .minisig beside each, with the trusted comment
# the helper requires (scripts/sign-service.sh), for product 88 and without
# an expiry. Needs minisign (scripts/install-deps.sh test).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The demo key has no password (minisign -G -W), so nothing is asked.
exec "$root/scripts/sign-service.sh" --product 88 --secret-key "$root/demo/signing/demo.key" \
    --public-key "$root/demo/signing/demo.pub" "$root/demo/velmora" </dev/null
