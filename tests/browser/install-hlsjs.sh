#!/bin/sh
# Installs hls.js for the browser test from the lock file beside this script into DEST
# (the build folder's tests/browser), with npm ci; npm's cache makes later runs work offline.
# Without npm, or offline with nothing cached, it says why and succeeds: the test then skips.
set -u
src=$(cd "$(dirname "$0")" && pwd)
dest=$1
if ! command -v npm >/dev/null 2>&1; then
  echo "npm is not installed: the browser test will be skipped"
  exit 0
fi
mkdir -p "$dest" && cp "$src/package.json" "$src/package-lock.json" "$dest/" || exit 1
cd "$dest" || exit 1
# Few and short retries: an offline machine should give up in seconds, not minutes.
if npm ci --prefer-offline --no-audit --no-fund --ignore-scripts --fetch-retries=1 \
      --fetch-retry-maxtimeout=10000 --fetch-timeout=30000 >npm-ci.log 2>&1; then
  echo "hls.js $(sed -n 's/^ *"version": "\(.*\)",*$/\1/p' node_modules/hls.js/package.json | head -n 1) installed in $dest/node_modules"
else
  rm -rf node_modules
  echo "npm ci failed, so the browser test will be skipped:"
  tail -n 5 npm-ci.log
fi
exit 0
