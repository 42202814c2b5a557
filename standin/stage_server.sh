#!/bin/sh
# Builds a relocated copy of the PostgreSQL 15 server under OUT, keeping the
# relative positions of its bin, lib and share directories: the server finds
# its share and library directories relative to its own executable, and
# resolves symbolic links first, so the executable is a real copy. The library
# directory is a real directory of links, so that extensions can be installed
# into it without touching the system's.
# Usage: stage_server.sh BINDIR PKGLIBDIR SHAREDIR PREFIX OUT
set -eu
bindir=$1 pkglibdir=$2 sharedir=$3 prefix=$4 out=$5

rel() { printf '%s' "${1#"$prefix"/}"; }

mkdir -p "$out/$(rel "$bindir")" "$out/$(rel "$pkglibdir")" "$out/$(rel "$sharedir")"
cp "$bindir/postgres" "$out/$(rel "$bindir")/postgres.tmp"
mv -f "$out/$(rel "$bindir")/postgres.tmp" "$out/$(rel "$bindir")/postgres"
for f in "$pkglibdir"/*; do
  ln -sfn "$f" "$out/$(rel "$pkglibdir")/$(basename "$f")"
done
# Files installed here later (extensions) are left in place.
cp -R "$sharedir/." "$out/$(rel "$sharedir")/"
