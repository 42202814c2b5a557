#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine.
# Idempotent: a second run only confirms what is already there.
set -euo pipefail

TEST_USER="${ORVIK_TEST_USER:-orviktest}"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

packages=(
    build-essential g++ cmake pkg-config
    libgtest-dev googletest
    postgresql-15 postgresql-server-dev-15 libpq-dev postgresql-doc-15
    nlohmann-json3-dev libgcc-12-dev libasan8 libubsan1
    iso-codes python3
    locales util-linux
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    as_root apt-get update -qq
    # The Debian postgresql package would otherwise create and start a cluster of its own.
    as_root mkdir -p /etc/postgresql-common/createcluster.d
    echo "create_main_cluster = false" | as_root tee /etc/postgresql-common/createcluster.d/orvik-no-main.conf >/dev/null
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Locales the tests select explicitly.
wanted_locales=(en_US.UTF-8 ru_RU.UTF-8 de_DE.UTF-8 sv_SE.UTF-8 en_GB.UTF-8)
need_gen=0
for l in "${wanted_locales[@]}"; do
    norm=$(echo "${l%%.*}.utf8")
    locale -a 2>/dev/null | grep -qx "$norm" && continue
    as_root sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    need_gen=1
done
if [ "$need_gen" -eq 1 ]; then
    as_root locale-gen >/dev/null
fi

# The server refuses to run as root, so the tests run as this user.
if ! id -u "$TEST_USER" >/dev/null 2>&1; then
    as_root useradd --create-home --shell /bin/bash "$TEST_USER"
fi
