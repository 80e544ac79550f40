#!/usr/bin/env bash
# Takes docs/main-window.png: the program on the simulated product, under Xvfb.
# Needs x11-apps (xwd) and imagemagick, which only this script uses.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$root/build/bin/qxr-devsim" --port-name COM7 > devsim.out &
sim=$!
sleep 0.5
printf '[com]\nport=COM7\nbaudrate=57600\n[devices]\n%s\n' "$(sed -n 2p devsim.out)" > config.ini
xvfb-run -a -s "-screen 0 1200x700x24" bash -c "
  '$root/build/bin/qxr-update' & app=\$!
  sleep 2
  xwd -root -silent > screen.xwd
  kill \$app"
kill $sim; wait $sim 2>/dev/null || true
mkdir -p "$root/docs"
# The window sits at 331,213 with its frame; crop to it.
/usr/bin/convert screen.xwd -crop 804x356+331+213 +repage "$root/docs/main-window.png"
echo "wrote docs/main-window.png"
