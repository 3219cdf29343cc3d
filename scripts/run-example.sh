#!/usr/bin/env bash
# Installs what is missing, builds the release build in build/release and runs moxhost on the
# bundled example script. Snapshots land in build/example/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
mkdir -p build/example
exec build/release/moxhost --script examples/hello/script.txt --out build/example "$@"
