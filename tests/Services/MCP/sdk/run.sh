#!/usr/bin/env bash
# Installs the MCP SDK (npm) into a folder of the build and runs client.mjs against Vexlor.
#   run.sh <Vexlor executable> <folder for the npm install>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
vexlor="$1"
folder="$2"
command -v node >/dev/null && command -v npm >/dev/null || {
  echo "MCP SDK client test: node and npm are missing (Debian packages nodejs and npm)" >&2
  exit 1
}
mkdir -p "$folder"
cp "$here/package.json" "$here/client.mjs" "$folder/"
if ! cmp -s "$here/package.json" "$folder/.installed-package.json" || [ ! -d "$folder/node_modules/@modelcontextprotocol/sdk" ]; then
  if ! (cd "$folder" && npm install --no-audit --no-fund --loglevel=error >npm.log 2>&1); then
    echo "MCP SDK client test: could not fetch the npm package @modelcontextprotocol/sdk (see $folder/npm.log)" >&2
    tail -5 "$folder/npm.log" >&2 || true
    exit 1
  fi
  cp "$here/package.json" "$folder/.installed-package.json"
fi
exec node "$folder/client.mjs" "$vexlor"
