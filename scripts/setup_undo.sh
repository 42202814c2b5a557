#!/usr/bin/env bash
# Takes back what scripts/setup.sh recorded, and nothing else; run as
# `bash scripts/setup.sh --undo [--dry-run]`. The dry run only reads (the
# record, locale.gen, dpkg and apt's simulation) and changes nothing.
#
# It never purges and never autoremoves. A package is left alone, with the
# reason, when it is a PostgreSQL server package with clusters, or when apt
# would remove along with it a package that the set-up did not install (or
# one that is left alone). Nothing at all is done while a server of the test
# user runs. What is undone, or already gone, leaves the record. The exit
# status is 1 when anything is refused, left alone or fails, else 0.
# ORVIK_SETUP_PG_CONF_DIR (default /etc/postgresql, where the clusters'
# configuration lives) lets the tests put clusters elsewhere.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup_record.sh"

dry_run=0
case "${1:-}" in
    --dry-run) dry_run=1 ;;
    "") ;;
    *) echo "usage: bash scripts/setup.sh --undo [--dry-run]" >&2; exit 2 ;;
esac
PG_CONF_DIR="${ORVIK_SETUP_PG_CONF_DIR:-/etc/postgresql}"
native=":$(dpkg --print-architecture)"

if [ ! -e "$SETUP_RECORD" ]; then
    echo "Nothing to undo: there is no record at $SETUP_RECORD."
    exit 0
fi
[ -r "$SETUP_RECORD" ] || { echo "cannot read the record $SETUP_RECORD" >&2; exit 1; }

# The record's changes in its order; dropped[i] once undone or found gone.
lines=() kinds=() values=() dropped=()
while IFS= read -r line || [ -n "$line" ]; do
    case $line in '' | '#'*) continue ;; esac
    read -r kind value <<<"$line"
    lines+=("$line") kinds+=("$kind") values+=("$value") dropped+=(0)
done <"$SETUP_RECORD"
failed=0

say() { printf '  %s %s: %s\n' "${kinds[$1]}" "${values[$1]}" "$2"; }
drop() { say "$1" "$2"; dropped[$1]=1; }
fail() { say "$1" "$2"; failed=1; }
# would I DRY_RUN_TEXT: in a dry run, says what would be done and returns 1.
would() { [ "$dry_run" -eq 1 ] || return 0; say "$1" "would $2"; return 1; }

if [ "$dry_run" -eq 1 ]; then
    echo "Dry run of the undo of $SETUP_RECORD: nothing is changed."
else
    echo "Undoing what $SETUP_RECORD lists."
fi

# A running server would lose its user, its files or its binaries.
users=("$TEST_USER")
for i in "${!kinds[@]}"; do
    [ "${kinds[i]}" != user ] || users+=("${values[i]}")
done
for u in $(printf '%s\n' "${users[@]}" | sort -u); do
    id -u -- "$u" >/dev/null 2>&1 || continue
    pids=$(pgrep -u "$u" -x postgres | paste -sd ' ' || true)
    if [ -n "$pids" ]; then
        echo "Refused: a server of the user $u runs (processes $pids); stop it first. Nothing was changed." >&2
        exit 1
    fi
done

undo_workdirs() {
    local i path
    for i in "${!kinds[@]}"; do
        [ "${kinds[i]}" = workdir ] || continue
        path=${values[i]}
        case $path in
            /?*) ;;
            *) fail "$i" "left alone: not an absolute path"; continue ;;
        esac
        if [ ! -e "$path" ]; then drop "$i" "already gone"; continue; fi
        would "$i" "be removed" || continue
        if as_root rm -rf -- "$path"; then drop "$i" "removed"; else fail "$i" "could not be removed"; fi
    done
}

undo_users() {
    local i u out
    for i in "${!kinds[@]}"; do
        [ "${kinds[i]}" = user ] || continue
        u=${values[i]}
        if ! id -u -- "$u" >/dev/null 2>&1; then drop "$i" "already gone"; continue; fi
        would "$i" "be removed with its home (userdel --remove)" || continue
        if out=$(as_root userdel --remove -- "$u" 2>&1); then
            drop "$i" "removed with its home"
        else
            fail "$i" "userdel failed: $out"
        fi
    done
}

undo_locales() {
    local i re changed=0
    for i in "${!kinds[@]}"; do
        [ "${kinds[i]}" = locale ] || continue
        re=$(locale_line_re "${values[i]}")
        if ! grep -q "^$re" "$LOCALE_GEN"; then drop "$i" "already off in $LOCALE_GEN"; continue; fi
        would "$i" "be commented out in $LOCALE_GEN, then locale-gen runs" || continue
        if as_root sed -i "s/^\($re\)/# \1/" "$LOCALE_GEN"; then
            drop "$i" "commented out in $LOCALE_GEN"
            changed=1
        else
            fail "$i" "could not be commented out in $LOCALE_GEN"
        fi
    done
    if [ "$changed" -eq 1 ] && ! as_root locale-gen >/dev/null; then
        echo "  locale-gen failed: run it again as root" >&2
        failed=1
    fi
}

undo_files() {
    local i path
    for i in "${!kinds[@]}"; do
        [ "${kinds[i]}" = file ] || continue
        path=${values[i]}
        if [ ! -e "$path" ]; then drop "$i" "already gone"; continue; fi
        would "$i" "be removed" || continue
        if as_root rm -f -- "$path"; then drop "$i" "removed"; else fail "$i" "could not be removed"; fi
    done
}

# The clusters of a PostgreSQL server package (postgresql-NN), comma-separated;
# removing the package stops them, purging it drops them.
server_clusters() {
    [[ $1 =~ ^postgresql-([0-9]+)$ ]] || return 0
    local dir names=""
    for dir in "$PG_CONF_DIR/${BASH_REMATCH[1]}"/*/; do
        [ -d "$dir" ] && names+="${names:+, }$(basename "$dir")"
    done
    printf '%s' "$names"
}

# The actions of `apt-get remove` of PACKAGES..., as "Remv NAME" and "Inst NAME" lines.
simulate_removal() {
    local out
    if ! out=$(LC_ALL=C apt-get -s remove "$@" 2>&1); then
        printf '%s\n' "$out" | grep '^E:' >&2
        return 1
    fi
    printf '%s\n' "$out" | awk -v suffix="$native" '$1 == "Remv" || $1 == "Inst" {
        name = $2
        if (substr(name, length(name) - length(suffix) + 1) == suffix) name = substr(name, 1, length(name) - length(suffix))
        print $1, name
    }'
}

# culprits "EXTRAS" "CANDIDATES": "CANDIDATE EXTRA" for every candidate that an
# extra depends on, directly or not (any alternative counts: this may blame too many).
culprits() {
    local graph
    # shellcheck disable=SC2086
    graph=$(LC_ALL=C apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances $1 2>/dev/null || true)
    printf '%s\n' "$graph" | awk -v extras="$1" -v cands="$2" -v suffix="$native" '
        function norm(n) {
            gsub(/[<>]/, "", n); sub(/:any$/, "", n)
            if (substr(n, length(n) - length(suffix) + 1) == suffix) n = substr(n, 1, length(n) - length(suffix))
            return n
        }
        /^[^ ]/ { current = norm($1); next }
        $1 ~ /^\|?(Pre)?Depends:$/ { deps[current] = deps[current] " " norm($2); next }
        /^    [^ ]/ { deps[current] = deps[current] " " norm($1) }  # a provider of a virtual package
        END {
            split(cands, c, " ")
            for (k in c) is_cand[c[k]] = 1
            n = split(extras, e, " ")
            for (k = 1; k <= n; k++) {
                split("", seen); head = tail = 0
                queue[tail++] = e[k]; seen[e[k]] = 1
                while (head < tail) {
                    m = split(deps[queue[head++]], d, " ")
                    for (j = 1; j <= m; j++) {
                        if (d[j] in seen) continue
                        seen[d[j]] = 1; queue[tail++] = d[j]
                        if (d[j] in is_cand) print d[j], e[k]
                    }
                }
            }
        }'
}

# "A, B, C" of at most five names, and how many more.
name_list() {
    local -a names
    read -r -a names <<<"$1"
    local IFS=' '
    if [ "${#names[@]}" -le 5 ]; then
        printf '%s' "${names[*]}" | sed 's/ /, /g'
    else
        printf '%s and %d more' "$(printf '%s' "${names[*]:0:5}" | sed 's/ /, /g')" $((${#names[@]} - 5))
    fi
}

undo_packages() {
    local i name clusters installed recorded=" " extra installs culprit victim round sim
    local -a candidates=() rest=()
    # verdict[NAME]: "gone", "keep:REASON" or "victims:NAMES" (what apt would take with it).
    local -A verdict=() blamed=()
    installed=$(installed_packages)
    for i in "${!kinds[@]}"; do
        case ${kinds[i]} in package | dependency) ;; *) continue ;; esac
        name=${values[i]}
        recorded+="$name "
        [ -z "${verdict[$name]:-}" ] || continue
        if ! grep -Fqx -- "$name" <<<"$installed"; then
            verdict[$name]=gone
            continue
        fi
        clusters=$(server_clusters "$name")
        if [ -n "$clusters" ]; then
            verdict[$name]="keep:a PostgreSQL server package with clusters ($clusters); removing it would stop them, purging it would drop them"
            continue
        fi
        verdict[$name]=remove
        candidates+=("$name")
    done

    # Leave out, round by round, the candidates whose removal would take other packages.
    for ((round = 0; round <= ${#candidates[@]}; round++)); do
        [ "${#candidates[@]}" -gt 0 ] || break
        if ! sim=$(simulate_removal "${candidates[@]}"); then
            for name in "${candidates[@]}"; do verdict[$name]="keep:apt-get could not simulate the removal"; done
            candidates=()
            break
        fi
        installs=$(awk '$1 == "Inst" { printf "%s ", $2 }' <<<"$sim")
        if [ -n "$installs" ]; then
            for name in "${candidates[@]}"; do
                verdict[$name]="keep:removing the recorded packages would make apt install $(name_list "$installs")"
            done
            candidates=()
            break
        fi
        extra=$(awk -v cands=" ${candidates[*]} " '$1 == "Remv" && index(cands, " " $2 " ") == 0 { printf "%s ", $2 }' <<<"$sim")
        [ -n "$extra" ] || break
        blamed=()
        while read -r culprit victim; do
            [ -z "$culprit" ] || blamed[$culprit]+="$victim "
        done <<<"$(culprits "$extra" "${candidates[*]}")"
        if [ "${#blamed[@]}" -eq 0 ]; then
            for name in "${candidates[@]}"; do
                verdict[$name]="keep:removing the recorded packages together would also remove $(name_list "$extra")"
            done
            candidates=()
            break
        fi
        rest=()
        for name in "${candidates[@]}"; do
            if [ -n "${blamed[$name]:-}" ]; then verdict[$name]="victims:${blamed[$name]}"; else rest+=("$name"); fi
        done
        candidates=("${rest[@]}")
    done

    if [ "$dry_run" -eq 0 ] && [ "${#candidates[@]}" -gt 0 ]; then
        as_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q "${candidates[@]}" || true
        installed=$(installed_packages)
    fi

    local others ours why
    for i in "${!kinds[@]}"; do
        case ${kinds[i]} in package | dependency) ;; *) continue ;; esac
        name=${values[i]}
        case ${verdict[$name]} in
            gone) drop "$i" "already gone (not installed)" ;;
            keep:*) fail "$i" "left alone: ${verdict[$name]#keep:}" ;;
            victims:*)
                # The set-up's own packages (left alone) apart from the others.
                others="" ours=""
                for victim in ${verdict[$name]#victims:}; do
                    if [[ $recorded == *" $victim "* ]]; then ours+="$victim "; else others+="$victim "; fi
                done
                why="removing it would also remove"
                [ -z "$others" ] || why+=" $(name_list "$others") (not installed by the set-up)"
                [ -z "$others" ] || [ -z "$ours" ] || why+=" and"
                [ -z "$ours" ] || why+=" $(name_list "$ours") (left alone)"
                fail "$i" "left alone: $why"
                ;;
            remove)
                if [ "$dry_run" -eq 1 ]; then
                    say "$i" "would be removed (apt-get remove; its configuration files stay)"
                elif grep -Fqx -- "$name" <<<"$installed"; then
                    fail "$i" "still installed: apt-get remove failed"
                else
                    drop "$i" "removed (its configuration files stay)"
                fi
                ;;
        esac
    done
}

undo_workdirs
undo_users
# Before the packages: locale-gen may be among them.
undo_locales
undo_files
undo_packages
for i in "${!kinds[@]}"; do
    case ${kinds[i]} in package | dependency | locale | user | workdir | file) ;; *) fail "$i" "left alone: not a kind of change the set-up records" ;; esac
done

if [ "$dry_run" -eq 1 ]; then
    echo "Dry run: nothing was changed."
    exit "$failed"
fi

# What is left to undo stays in the record.
left=()
for i in "${!lines[@]}"; do
    [ "${dropped[i]}" -eq 1 ] || left+=("${lines[i]}")
done
if [ "${#left[@]}" -eq 0 ]; then
    as_root rm -f "$SETUP_RECORD"
    as_root rmdir "$(dirname "$SETUP_RECORD")" 2>/dev/null || true
    echo "Done: the record is cleared."
else
    { record_header; printf '%s\n' "${left[@]}"; } | as_root tee "$SETUP_RECORD.new" >/dev/null
    as_root chmod 644 "$SETUP_RECORD.new"
    as_root mv "$SETUP_RECORD.new" "$SETUP_RECORD"
    echo "Left in $SETUP_RECORD: ${#left[@]} change(s), for the reasons above."
fi
exit "$failed"
