#!/usr/bin/env bash
# `cmake --install` lays out the program, its icon and the desktop file that declares the
# tavro:// scheme. Staged with DESTDIR, so nothing is registered for the user running it.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr/local >/dev/null
fail() { echo "install_test: $*" >&2; exit 1; }
[[ -x "$stage/usr/local/bin/tavro" ]] || fail "no program"
[[ -s "$stage/usr/local/share/icons/hicolor/scalable/apps/tavro.svg" ]] || fail "no icon"
desktop="$stage/usr/local/share/applications/tavro.desktop"
[[ -f "$desktop" ]] || fail "no desktop file"
for line in 'Exec=/usr/local/bin/tavro %u' 'Icon=tavro' 'MimeType=x-scheme-handler/tavro;' 'Type=Application'; do
  grep -qxF "$line" "$desktop" || fail "desktop file lacks: $line"
done
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
echo "install_test: ok"
