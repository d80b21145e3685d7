#!/usr/bin/env bash
# Regenerates text/gb18030_table.inc, the module's GB 18030-2022 mapping, from the GB18030
# charmap of Debian 13's glibc (the `locales` package of trixie, 2.41, which implements the
# 2022 edition). Run by hand when the source should change, and check the result in; the
# build never runs it. The package is fetched into a temporary folder with apt-get's own
# options pointed there, so the system's apt state is left alone.
# Usage: tools/gen-gb18030-table.sh [CHARMAP]
#   CHARMAP  a GB18030 charmap (plain or .gz) to use instead of fetching `locales`
# Needs apt-get, dpkg-deb, gzip and a C++17 compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $# -ge 1 ]; then
  charmap=$1
  source="the charmap $(basename "$1")"
else
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
  echo "deb http://deb.debian.org/debian trixie main" > "$work/sources.list"
  apt=(apt-get -q -o "Dir::Etc::sourcelist=$work/sources.list" -o Dir::Etc::sourceparts=-
       -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
  # As root, apt-get would drop to _apt, which cannot write the scratch folder, and warn.
  [ "$(id -u)" = 0 ] && apt+=(-o APT::Sandbox::User=root)
  "${apt[@]}" update > /dev/null
  (cd "$work" && "${apt[@]}" download locales > /dev/null)
  deb=$(echo "$work"/locales_*.deb)
  dpkg-deb -x "$deb" "$work/root"
  charmap=$work/root/usr/share/i18n/charmaps/GB18030.gz
  source="Debian 13 glibc's GB18030 charmap, locales $(dpkg-deb -f "$deb" Version)"
fi

case $charmap in
  *.gz) gzip -dc "$charmap" > "$work/GB18030" ;;
  *) cp "$charmap" "$work/GB18030" ;;
esac
${CXX:-c++} -std=c++17 -O2 -o "$work/gen" tools/gb18030_table_gen.cpp
"$work/gen" "$work/GB18030" "$source" text/gb18030_table.inc
echo "text/gb18030_table.inc from $source"
