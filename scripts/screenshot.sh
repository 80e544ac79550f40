#!/usr/bin/env bash
# Takes docs/main-window.png, docs/main-window-150.png and docs/main-window-200.png: the program
# on the simulated product under Xvfb, at 100%, 150% and 200% (QT_SCALE_FACTOR), with Hive_5.0 and
# the passive update ticked, so the channel boxes show too.
# Needs x11-apps (xwd), xdotool and imagemagick, which only this script uses.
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
  # No window manager: the window sits where it asks to be, without a frame, and xwd takes it by
  # its title. Clicks are given in the layout's coordinates, scaled.
  QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 2600x1600x24" bash -c "
    click() { xdotool mousemove \$(( (331 + \$1) * $percent / 100 )) \$(( (213 + \$2) * $percent / 100 )) click 1; sleep 0.5; }
    '$root/build/bin/qxr-update' & app=\$!
    sleep 2
    click 470 98      # Hive_5.0
    click 46 209      # Passive Update: asks for the update mode
    xdotool key Return; sleep 0.5
    xdotool mousemove 0 0; sleep 0.3
    xwd -silent -name 'QXR UPDATE V2.4' > window.xwd
    kill \$app"
  /usr/bin/convert window.xwd "$root/docs/$name"
  echo "wrote docs/$name"
done
