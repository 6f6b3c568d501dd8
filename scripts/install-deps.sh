#!/usr/bin/env bash
# Installs what the build and the tests need, for x86-64 and i386, on Debian 12.
# Does nothing (and needs no network) when everything is already there.
set -euo pipefail

native=(cmake g++ clang make pkg-config python3 qtbase5-dev qttools5-dev-tools
        zlib1g-dev libsodium-dev locales)
i386=(g++-multilib qemu-user qtbase5-dev:i386 zlib1g-dev:i386 libsodium-dev:i386
      libc6:i386 libstdc++6:i386)

sudo_() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${native[@]}" "${i386[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo_ dpkg --add-architecture i386
    missing+=(force-update)
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}" >&2
    sudo_ apt-get update -q
    pkgs=()
    for p in "${missing[@]}"; do [ "$p" = force-update ] || pkgs+=("$p"); done
    [ ${#pkgs[@]} -eq 0 ] || sudo_ env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${pkgs[@]}"
fi

# The money-format tests run under ru_RU.UTF-8 too. The list is read whole first: with
# pipefail, grep -q quitting early would let a long list end in SIGPIPE and look missing.
locales=$(locale -a 2>/dev/null || true)
if ! grep -qix 'ru_RU.utf8' <<<"$locales"; then
    echo "install-deps: generating ru_RU.UTF-8" >&2
    sudo_ sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | sudo_ tee -a /etc/locale.gen >/dev/null
    sudo_ locale-gen >/dev/null
fi
