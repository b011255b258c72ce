#!/usr/bin/env bash
# Builds the program and runs it against the bundled demo service.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
host=127.0.0.1
port=8088
build="$root/build"

"$root/scripts/install-deps.sh" run

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target velmora-helper

if ! python3 -c "import socket,sys; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(('$host', $port))" 2>/dev/null; then
    echo "error: $host:$port is already in use, so the demo service cannot start there." >&2
    echo "Stop whatever listens on that port (ss -ltnp 'sport = :$port' shows it) and try again." >&2
    exit 1
fi

python3 -m http.server "$port" --bind "$host" --directory "$root/demo" \
    >"$build/demo-service.log" 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true' EXIT

# Wait until the service answers with the product description.
for _ in $(seq 50); do
    if python3 -c "import urllib.request; urllib.request.urlopen('http://$host:$port/velmora/public/product.json', timeout=1)" 2>/dev/null; then
        break
    fi
    kill -0 "$service" 2>/dev/null || { echo "error: the demo service did not start (see $build/demo-service.log)" >&2; exit 1; }
    sleep 0.1
done

# The demo's files are signed with the demo key (demo/signing/): the program
# accepts them only with a valid signature.
VELMORA_BASE_URL="http://$host:$port/velmora" \
VELMORA_SIGNING_KEY="$(sed -n 2p "$root/demo/signing/demo.pub")" \
    "$build/velmora-helper" "$@"
