#!/usr/bin/env bash
# Generates the de_DE.UTF-8 locale that the number-formatting tests run under
# (a comma-decimal locale). Idempotent: when the locale exists it only checks.
set -euo pipefail
if locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  echo "setup-locales: de_DE.UTF-8 present"
  exit 0
fi
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if [ -f /etc/locale.gen ] && grep -qE '^[# ]*de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
  "${sudo_cmd[@]}" sed -i -E 's/^[# ]*(de_DE\.UTF-8 UTF-8)/\1/' /etc/locale.gen
else
  echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
fi
if command -v locale-gen >/dev/null; then
  "${sudo_cmd[@]}" locale-gen >/dev/null
else
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
echo "setup-locales: generated de_DE.UTF-8"
