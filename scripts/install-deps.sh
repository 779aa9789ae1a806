#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test vuzadureda.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkgconf git
  nlohmann-json3-dev libsimdjson-dev libpcre2-dev libasio-dev libspdlog-dev libfmt-dev libcli11-dev nettle-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev
  python3  # a test reads check --json back as Python's json and os.fsencode do
  clang-14 libclang-rt-14-dev
  zsh  # the tests run the commands the tool prints in bash and in zsh
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
