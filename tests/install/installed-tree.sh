#!/usr/bin/env bash
# Installs the build into a temporary folder (DESTDIR), then checks that the
# installed files are where a desktop expects them, that the installed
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
         share/icons/hicolor/48x48/apps/quorvel.png share/quorvel/catalog/CURRENT lib/systemd/system/quorvel-service.service; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
grep -qx 'Path=/usr/libexec/quorvel' "$prefix/share/applications/quorvel.desktop" || { echo "desktop entry: wrong Path"; exit 1; }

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

# The installed service over the installed catalog, on a port of its choosing.
"$prefix/bin/quorvel-service" --catalog "$prefix/share/quorvel/catalog" --listen 127.0.0.1:0 >"$tmp/service.out" 2>&1 &
service=$!
for _ in $(seq 100); do grep -q '^Serving' "$tmp/service.out" && break; sleep 0.1; done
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
  systemd-analyze verify "$tmp/quorvel-service.service"
fi
echo "installed tree: ok"
