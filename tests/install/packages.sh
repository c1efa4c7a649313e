#!/usr/bin/env bash
# Builds the two Debian packages and checks what each holds.
#   packages.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: packages.sh BUILD_DIR}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G DEB >"$tmp/cpack.out" 2>&1) || { cat "$tmp/cpack.out"; exit 1; }
check() {  # package, then the files it must hold
  local deb
  deb=$(ls "$tmp"/"$1"_*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || { echo "no package $1:"; ls "$tmp"; cat "$tmp/cpack.out"; exit 1; }
  local contents
  contents=$(dpkg-deb --contents "$deb")
  shift
  for f in "$@"; do
    grep -qE " \./usr/$f( -> .*)?\$" <<<"$contents" || { echo "$deb lacks usr/$f:"; echo "$contents"; exit 1; }
  done
}
check quorvel bin/quorvel libexec/quorvel/search/高级搜索 share/applications/quorvel.desktop \
  share/metainfo/quorvel.metainfo.xml share/icons/hicolor/48x48/apps/quorvel.png share/quorvel/catalog/CURRENT
check quorvel-service bin/quorvel-service bin/quorvel-catalog lib/systemd/system/quorvel-service.service
if dpkg-deb --contents "$(ls "$tmp"/quorvel-service_*.deb)" | grep -q ' \./usr/bin/quorvel$'; then
  echo "the service package holds the program"; exit 1
fi
dpkg-deb --field "$(ls "$tmp"/quorvel_*.deb)" Depends | grep -q 'libqt6webenginewidgets6' \
  || { echo "the program's package does not depend on Qt WebEngine"; exit 1; }
echo "packages: ok"
