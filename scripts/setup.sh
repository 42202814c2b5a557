#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, and records
# each change it makes (see setup_record.sh) so that --undo can take back
# exactly those. Idempotent: a second run only confirms what is already there
# and records nothing.
#
# Usage: scripts/setup.sh                    set up
#        scripts/setup.sh --undo [--dry-run]  take back what the record lists
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/setup_record.sh"

undo=0
dry_run=0
for arg do
    case $arg in
        --undo) undo=1 ;;
        --dry-run) dry_run=1 ;;
        *) echo "usage: $0 [--undo [--dry-run]]" >&2; exit 2 ;;
    esac
done
if [ "$undo" -eq 1 ]; then
    [ "$dry_run" -eq 0 ] || exec bash "$here/setup_undo.sh" --dry-run
    exec bash "$here/setup_undo.sh"
fi
[ "$dry_run" -eq 0 ] || { echo "--dry-run goes with --undo" >&2; exit 2; }

packages=(
    build-essential g++ cmake pkg-config
    libgtest-dev googletest
    postgresql-15 postgresql-server-dev-15 libpq-dev postgresql-doc-15
    nlohmann-json3-dev libgcc-12-dev libasan8 libubsan1
    iso-codes python3
    locales util-linux
)

before=$(installed_packages)
missing=()
for p in "${packages[@]}"; do
    grep -Fqx -- "$p" <<<"$before" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    as_root apt-get update -qq
    # The Debian postgresql package would otherwise create and start a cluster of its own.
    no_main=/etc/postgresql-common/createcluster.d/orvik-no-main.conf
    if [ ! -e "$no_main" ]; then
        as_root mkdir -p "$(dirname "$no_main")"
        echo "create_main_cluster = false" | as_root tee "$no_main" >/dev/null
        record_add file "$no_main"
    fi
    status=0
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
        status=$?
    # Whatever got installed, also by an install that failed half-way.
    added=$(comm -13 <(printf '%s\n' "$before") <(installed_packages))
    while IFS= read -r p; do
        [ -n "$p" ] || continue
        if printf '%s\n' "${missing[@]}" | grep -Fqx -- "$p"; then
            record_add package "$p"
        else
            record_add dependency "$p"
        fi
    done <<<"$added"
    [ "$status" -eq 0 ] || exit "$status"
fi

# Locales the tests select explicitly.
wanted_locales=(en_US.UTF-8 ru_RU.UTF-8 de_DE.UTF-8 sv_SE.UTF-8 en_GB.UTF-8)
need_gen=0
for l in "${wanted_locales[@]}"; do
    norm="${l%%.*}.utf8"
    locale -a 2>/dev/null | grep -qx "$norm" && continue
    line_re=$(locale_line_re "$l")
    if ! grep -q "^$line_re" "$LOCALE_GEN"; then
        as_root sed -i "s/^# *\($line_re\)/\1/" "$LOCALE_GEN"
        grep -q "^$line_re" "$LOCALE_GEN" || echo "${l} UTF-8" | as_root tee -a "$LOCALE_GEN" >/dev/null
        record_add locale "$l"
    fi
    need_gen=1
done
if [ "$need_gen" -eq 1 ]; then
    as_root locale-gen >/dev/null
fi

# The server refuses to run as root, so the tests run as this user.
if ! id -u "$TEST_USER" >/dev/null 2>&1; then
    as_root useradd --create-home --shell /bin/bash "$TEST_USER"
    record_add user "$TEST_USER"
fi
