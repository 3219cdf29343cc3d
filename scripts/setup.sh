#!/usr/bin/env bash
# Installs the Debian packages the runtime, its tests and benchmarks need.
# Skips the install when every package is already present; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format
  libjsoncpp-dev libcurl4-openssl-dev
  libcivetweb-dev civetweb
  liburiparser-dev libtinyxml2-dev libpcre2-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libpng-dev libjpeg62-turbo-dev libsqlite3-dev zlib1g-dev libvorbis-dev libopenal-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  openjdk-17-jdk-headless junit4
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  curl python3 openssl
  python3-freetype
  wrk nginx-light
  chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
