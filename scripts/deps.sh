#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12, once:
# packages already present are not installed again.
set -euo pipefail

# What the builds need, and what running the tests needs besides (Wine, X,
# fonts, locales): the test command installs the second while it builds.
build_packages=(cmake make g++ googletest libgtest-dev
                g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                clang libclang-rt-14-dev clang-format git zlib1g-dev libz-mingw-w64-dev)
run_packages=(wine wine64 fonts-wine xvfb xauth x11-utils fonts-ipafont-gothic fonts-wqy-microhei
              imagemagick locales)
packages=("${build_packages[@]}" "${run_packages[@]}")
# --build: the build's packages only; --run: the tests' others and the
# locales; --only P...: just these packages (the benchmarks need Google
# Benchmark only).
only=false
case "${1:-}" in
  --only)
    shift
    packages=("$@")
    only=true
    ;;
  --build)
    packages=("${build_packages[@]}")
    only=true
    ;;
  --run) packages=("${run_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null
  # Without a sync after every file: on a machine being set up that only
  # costs time (most of an install's, for the compilers and Wine).
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    -o Dpkg::Options::=--force-unsafe-io "${missing[@]}" >/dev/null
fi

$only && exit 0

# Wine reads file names through the glibc locale: without a generated
# ja_JP.UTF-8 every "＠" name is garbled. The window tests also run kel.exe
# in every other language of the program's list (core/Texts.h), whose
# locales Wine takes its UI language from.
testLocales=$(sed -n 's/^ *{Language::[A-Za-z]*, "[a-z]*", "\([A-Za-z_]*\)\.UTF-8".*/\1/p' \
  "$(dirname "$0")/../core/Texts.h")
missingLocales=()
for l in $testLocales; do
  locale -a 2>/dev/null | grep -qi "^$l\.utf-\?8$" || missingLocales+=("$l")
done
if [ ${#missingLocales[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    for l in "${missingLocales[@]}"; do
      $sudo sh -c "grep -q '^$l.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo '$l.UTF-8 UTF-8' >> /etc/locale.gen"
    done
    $sudo locale-gen >/dev/null
  fi
fi
