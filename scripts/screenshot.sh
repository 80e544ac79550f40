#!/usr/bin/env bash
# Takes docs/main-window.png, docs/main-window-150.png and docs/main-window-200.png: the program
# on the simulated product under Xvfb, at 100%, 150% and 200% (QT_SCALE_FACTOR).
# Needs x11-apps (xwd) and imagemagick, which only this script uses.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d)
sim=""
trap '[ -n "$sim" ] && kill $sim 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
"$root/build/bin/qxr-devsim" --port-name COM7 > devsim.out &
sim=$!
sleep 0.5
printf '[com]\nport=COM7\nbaudrate=57600\n[devices]\n%s\n' "$(sed -n 2p devsim.out)" > config.ini
mkdir -p "$root/docs"
for percent in 100 150 200; do
  scale=$(printf '%d.%d' $((percent / 100)) $((percent % 100 / 10)))
  name=main-window.png
  [ "$percent" -ne 100 ] && name=main-window-$percent.png
  # No window manager: xwd takes the window by its title, without a frame.
  QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 2600x1600x24" bash -c "
    '$root/build/bin/qxr-update' & app=\$!
    sleep 2
    xwd -silent -name 'QXR UPDATE V2.4' > window.xwd
    kill \$app"
  /usr/bin/convert window.xwd "$root/docs/$name"
  echo "wrote docs/$name"
done
