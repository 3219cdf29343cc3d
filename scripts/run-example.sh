#!/usr/bin/env bash
# Installs what is missing, builds the release build in build/release and runs moxhost on the
# bundled example script, then the page example in headless Chromium. Snapshots land in
# build/example/ and build/example/page/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
mkdir -p build/example
build/release/moxhost --script examples/hello/script.txt --out build/example "$@"
examples/page/run.sh build/release/moxhost build/example/page
