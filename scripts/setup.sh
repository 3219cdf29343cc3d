#!/usr/bin/env bash
# Installs the Debian packages the project needs, in tiers; each tier includes the ones before:
#
#   scripts/setup.sh [runtime|test|bench]     (default: test)
#
#   runtime  build libmox.so, moxhost and bundletool (the release preset)
#   test     also run the test suite (the test and tsan presets; what scripts/test.sh and
#            scripts/run-example.sh need)
#   bench    also run the benchmarks against nginx (bench/proxy/run.sh: wrk, nginx, strace)
#
# Skips the install when every package of the tier is already present; safe to run again.
# apt's own progress is shown while it installs.
set -euo pipefail

tier="${1:-test}"
case "$tier" in
  -h|--help)
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  runtime|test|bench) ;;
  *)
    echo "setup: unknown tier \"$tier\" (runtime, test or bench; see scripts/setup.sh --help)" >&2
    exit 2
    ;;
esac

runtime_packages=(
  build-essential cmake ninja-build pkg-config clang clang-format
  libjsoncpp-dev libcurl4-openssl-dev
  liburiparser-dev libtinyxml2-dev libpcre2-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libpng-dev libjpeg62-turbo-dev libsqlite3-dev zlib1g-dev libvorbis-dev libopenal-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  openjdk-17-jdk-headless
)
test_packages=(
  junit4
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  curl python3 openssl
  python3-freetype
  chromium
)
bench_packages=(
  wrk nginx-light strace
)

packages=("${runtime_packages[@]}")
if [ "$tier" != runtime ]; then packages+=("${test_packages[@]}"); fi
if [ "$tier" = bench ]; then packages+=("${bench_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages of the $tier tier present"
  exit 0
fi

echo "setup: installing for the $tier tier: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
