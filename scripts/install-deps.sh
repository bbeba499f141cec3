#!/usr/bin/env bash
# Installs every Debian package Inkora needs. Idempotent: when all are present it
# only checks and returns.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
trap 'rc=$?; [ "$rc" -ne 0 ] || bash "$here/setup-locales.sh" || rc=$?; exit "$rc"' EXIT  # locales after packages
mapfile -t pkgs < <(cat "$here"/packages.d/*.txt | grep -v -E '^\s*(#|$)' | sort -u)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#pkgs[@]} packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
