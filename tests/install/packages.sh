#!/usr/bin/env bash
# Builds the two Debian packages, checks what each holds and declares, and
# runs lintian on them.
#   packages.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: packages.sh BUILD_DIR}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G DEB >"$tmp/cpack.out" 2>&1) || { cat "$tmp/cpack.out"; exit 1; }
deb() {  # the one file of package $1 with extension $2 (deb by default)
  local found
  found=$(ls "$tmp"/"$1"_*."${2:-deb}" 2>/dev/null | head -1)
  [ -n "$found" ] || { echo "no package $1 (.${2:-deb}):"; ls "$tmp"; cat "$tmp/cpack.out"; exit 1; }
  echo "$found"
}
check() {  # package, then the files it must hold
  local file contents
  file=$(deb "$1")
  contents=$(dpkg-deb --contents "$file")
  shift
  for f in "$@"; do
    grep -qE " \./$f( -> .*)?\$" <<<"$contents" || { echo "$file lacks $f:"; echo "$contents"; exit 1; }
  done
}
field() { dpkg-deb --field "$(deb "$1")" "$2"; }

check quorvel usr/bin/quorvel usr/libexec/quorvel/search/高级搜索 usr/share/applications/quorvel.desktop \
  usr/share/metainfo/quorvel.metainfo.xml usr/share/icons/hicolor/48x48/apps/quorvel.png \
  usr/share/icons/hicolor/256x256/apps/quorvel.png usr/share/icons/hicolor/scalable/apps/quorvel.svg \
  usr/share/quorvel/catalog/CURRENT usr/share/man/man1/quorvel.1.gz \
  usr/share/doc/quorvel/copyright usr/share/doc/quorvel/changelog.Debian.gz
check quorvel-service usr/bin/quorvel-service usr/bin/quorvel-catalog usr/lib/systemd/system/quorvel-service.service \
  etc/default/quorvel-service usr/share/man/man1/quorvel-service.1.gz usr/share/man/man1/quorvel-catalog.1.gz \
  usr/share/doc/quorvel-service/copyright usr/share/doc/quorvel-service/changelog.Debian.gz
if grep -q ' \./usr/bin/quorvel$' <<<"$(dpkg-deb --contents "$(deb quorvel-service)")"; then
  echo "the service package holds the program"; exit 1
fi

# What each package declares.
grep -q 'libqt6webenginewidgets6' <<<"$(field quorvel Depends)" || { echo "quorvel does not depend on Qt WebEngine"; exit 1; }
grep -qF 'fonts-noto-cjk | fonts-wqy-microhei' <<<"$(field quorvel Depends)" || { echo "quorvel does not depend on a CJK font"; exit 1; }
grep -q 'xdg-utils' <<<"$(field quorvel Recommends)" || { echo "quorvel does not recommend xdg-utils"; exit 1; }
[ "$(field quorvel Description | head -1)" != "$(field quorvel-service Description | head -1)" ] \
  || { echo "both packages have one synopsis"; exit 1; }
grep -qx '/etc/default/quorvel-service' <<<"$(dpkg-deb --info "$(deb quorvel-service)" conffiles)" \
  || { echo "the defaults file is not a conffile"; exit 1; }

# The debug symbols are split off into a -dbgsym package each, by build id.
for p in quorvel quorvel-service; do
  grep -qE '\./usr/lib/debug/\.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug$' <<<"$(dpkg-deb --contents "$(deb "$p-dbgsym" ddeb)")" \
    || { echo "$p-dbgsym holds no debug symbols"; exit 1; }
done

# lintian as a distribution runs it: an error or a warning fails (a tag
# the packages keep is overridden in them, with its reason).
lintian --pedantic --display-info --fail-on error,warning "$(deb quorvel)" "$(deb quorvel-service)" \
  >"$tmp/lintian.out" 2>&1 || { echo "lintian:"; cat "$tmp/lintian.out"; exit 1; }
echo "packages: ok"
