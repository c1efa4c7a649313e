#!/usr/bin/env bash
# Installs the build into a temporary folder (DESTDIR), then checks that the
# installed files are where a desktop expects them (entry, metainfo, icons,
# manual pages, the service's defaults file), that the installed
# service answers a search over the installed sample catalog, that the
# installed program starts and keeps running on that catalog, and that
# systemd accepts the unit (where systemd-analyze is available).
#   installed-tree.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: installed-tree.sh BUILD_DIR}
tmp=$(mktemp -d)
trap 'kill $service $program 2>/dev/null || true; rm -rf "$tmp"' EXIT
service= program=
DESTDIR=$tmp/staged cmake --install "$build" --prefix /usr >/dev/null
prefix=$tmp/staged/usr

for f in bin/quorvel bin/quorvel-service bin/quorvel-catalog libexec/quorvel/search/高级搜索 \
         share/applications/quorvel.desktop share/metainfo/quorvel.metainfo.xml \
         share/icons/hicolor/48x48/apps/quorvel.png share/icons/hicolor/scalable/apps/quorvel.svg \
         share/quorvel/catalog/CURRENT lib/systemd/system/quorvel-service.service; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
grep -qx 'Path=/usr/libexec/quorvel' "$prefix/share/applications/quorvel.desktop" || { echo "desktop entry: wrong Path"; exit 1; }
desktop-file-validate "$prefix/share/applications/quorvel.desktop"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/quorvel.metainfo.xml" >"$tmp/appstream.out" 2>&1 \
  || { cat "$tmp/appstream.out"; exit 1; }

# The large icons are real pictures of their size.
for size in 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x$size/apps/quorvel.png
  file "$icon" | grep -q "PNG image data, $size x $size," || { echo "icon $size: $(file "$icon")"; exit 1; }
done

# A manual page for each program, written from its own --help (an option
# it lists is in the page) and naming its --version.
manual() {  # program, then an option its --help lists
  local page=$prefix/share/man/man1/$1.1.gz text
  [ -e "$page" ] || { echo "no manual page for $1"; exit 1; }
  text=$(zcat "$page")
  # help2man escapes an option's dashes in the page's text, not in a synopsis read from "Usage:".
  grep -qF ".TH ${1^^} \"1\"" <<<"$text" && { grep -qF -- "${2//-/\\-}" <<<"$text" || grep -qF -- "$2" <<<"$text"; } \
    && grep -qF "\"$("$prefix/bin/$1" --version)\"" <<<"$text" \
    || { echo "the manual page of $1 is not its --help:"; head -c 1500 <<<"$text"; exit 1; }
}
manual quorvel --version
manual quorvel-service --allow-host
manual quorvel-catalog --into

# The unit's options: the installed defaults file and the example in it are
# lines a shell can source, and the service is started below with its
# options (on a port of its own choosing).
defaults=$tmp/staged/etc/default/quorvel-service
[ -f "$defaults" ] || { echo "not installed: /etc/default/quorvel-service"; exit 1; }
QUORVEL_SERVICE_ARGS=$(sh -euc '. "$1"; printf %s "$QUORVEL_SERVICE_ARGS"' sh "$defaults")
grep -q -- '--listen 127\.0\.0\.1:' <<<"$QUORVEL_SERVICE_ARGS" \
  || { echo "the defaults file does not keep the service on 127.0.0.1: $QUORVEL_SERVICE_ARGS"; exit 1; }
sed -n 's/^#[[:space:]]*\(QUORVEL_SERVICE_ARGS=.*\)/\1/p' "$defaults" >"$tmp/example"
[ -s "$tmp/example" ] && sh -euc '. "$1"; case "$QUORVEL_SERVICE_ARGS" in *--allow-host*) ;; *) exit 1;; esac' sh "$tmp/example" \
  || { echo "the defaults file's example cannot be sourced:"; cat "$tmp/example"; exit 1; }

# A search for 热卖 on the service at port $1 finds items (a search waits
# for a catalog still opening).
search() {
  local answer
  exec 3<>"/dev/tcp/127.0.0.1/$1"
  printf 'GET /soft/quorvel/api/search?k=%%E7%%83%%AD%%E5%%8D%%96 HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$1" >&3
  answer=$(cat <&3)
  exec 3>&-
  grep -q '^HTTP/1.1 200' <<<"$answer" && grep -q '"total":[1-9]' <<<"$answer" || { head -c 600 <<<"$answer"; return 1; }
}

# The installed service over the installed catalog, with the defaults file's
# options on a port of its choosing.
# shellcheck disable=SC2086 # the options are words, as the unit splits them
"$prefix/bin/quorvel-service" --catalog "$prefix/share/quorvel/catalog" $(sed -E 's/--listen [^ ]+/--listen 127.0.0.1:0/' <<<"$QUORVEL_SERVICE_ARGS") \
  >"$tmp/service.out" 2>&1 &
service=$!
for _ in $(seq 100); do grep -qs '^Serving' "$tmp/service.out" && break; sleep 0.1; done
port=$(sed -n 's|^Serving.* at http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$tmp/service.out")
[ -n "$port" ] || { echo "the installed service did not start:"; cat "$tmp/service.out"; exit 1; }
search "$port" || { echo "the installed service found nothing"; exit 1; }

# The installed program on the installed sample catalog (no user catalog):
# it says where its own service listens, and that service answers a search.
mkdir -p "$tmp/home"
(cd "$tmp" && HOME=$tmp/home XDG_DATA_HOME=$tmp/home/data QT_QPA_PLATFORM=offscreen exec "$prefix/bin/quorvel" >"$tmp/program.out" 2>&1) &
program=$!
for _ in $(seq 300); do grep -q "results service: " "$tmp/program.out" && break; sleep 0.1; done
port=$(sed -n 's|.*results service: http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$tmp/program.out")
[ -n "$port" ] || { echo "the installed program did not start its service:"; cat "$tmp/program.out"; exit 1; }
search "$port" || { echo "the installed program's service found nothing:"; cat "$tmp/program.out"; exit 1; }
sleep 2
if ! kill -0 $program 2>/dev/null || grep -q 'could not' "$tmp/program.out"; then
  echo "the installed program did not start on its catalog:"; cat "$tmp/program.out"; exit 1
fi

if command -v systemd-analyze >/dev/null; then
  # Its binary is checked where it was installed to.
  sed "s|/usr/bin/quorvel-service|$prefix/bin/quorvel-service|" "$prefix/lib/systemd/system/quorvel-service.service" \
    >"$tmp/quorvel-service.service"
  # Its Documentation= pages are looked up where they were installed to.
  MANPATH=$prefix/share/man systemd-analyze verify "$tmp/quorvel-service.service"
fi
echo "installed tree: ok"
