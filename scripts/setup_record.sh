# The record of what scripts/setup.sh changed on this machine, which its --undo
# takes back. Sourced by setup.sh, setup_undo.sh and common.sh.
# ORVIK_SETUP_RECORD and ORVIK_SETUP_LOCALE_GEN let the tests work on copies.

SETUP_RECORD="${ORVIK_SETUP_RECORD:-/var/lib/orvik-setup/record}"
LOCALE_GEN="${ORVIK_SETUP_LOCALE_GEN:-/etc/locale.gen}"
TEST_USER="${ORVIK_TEST_USER:-orviktest}"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

record_header() {
    cat <<'EOF'
# What scripts/setup.sh changed on this machine, one change a line, "KIND VALUE":
#   package NAME     a package it installed because it was missing
#   dependency NAME  a package that apt installed along with those
#   locale NAME      a locale it enabled in /etc/locale.gen
#   user NAME        the user it created, with its home
#   workdir PATH     a work directory that run.sh, test.sh or test_sanitize.sh created
#   file PATH        a file it wrote
# `bash scripts/setup.sh --undo` takes back these and nothing else.
EOF
}

# record_add KIND VALUE: appends the line once; only root writes the record.
record_add() {
    local line="$1 $2"
    if [ -f "$SETUP_RECORD" ]; then
        grep -Fqx -- "$line" "$SETUP_RECORD" && return 0
    else
        as_root install -d -m 755 "$(dirname "$SETUP_RECORD")"
        record_header | as_root tee "$SETUP_RECORD" >/dev/null
        as_root chmod 644 "$SETUP_RECORD"
    fi
    printf '%s\n' "$line" | as_root tee -a "$SETUP_RECORD" >/dev/null
}

# The installed packages, one a line, without the suffix of the machine's own architecture.
installed_packages() {
    local native
    native=$(dpkg --print-architecture)
    dpkg-query -W -f='${db:Status-Status} ${binary:Package}\n' 2>/dev/null |
        awk -v suffix=":$native" '$1 == "installed" {
            name = $2
            if (substr(name, length(name) - length(suffix) + 1) == suffix) name = substr(name, 1, length(name) - length(suffix))
            print name
        }' | sort -u
}

# The line of locale.gen that enables LOCALE, as a basic regular expression.
locale_line_re() {
    printf '%s UTF-8' "$(printf '%s' "$1" | sed 's/[.[\*^$/]/\\&/g')"
}
