#!/usr/bin/env bash
# The Windows installer (zek-<version>-setup.exe from scripts/package-windows.sh) in a fresh
# Wine prefix: a silent install (/S), the installed zek-cli.exe --version, the installed
# zek.exe --demo until its window is painted (on the windows platform, on the X server
# scripts/test-windows.sh starts), then a silent uninstall that leaves nothing behind but the
# user's own state folder.
#   installer.sh <packages folder>
set -u
packages=$1
setup=$(find "$packages" -maxdepth 1 -name 'zek-[0-9]*-setup.exe' | head -n 1)
fail() { echo "FAIL: $*"; exit 1; }
[ -n "$setup" ] || fail "no zek-<version>-setup.exe in $packages"
[ -n "${DISPLAY:-}" ] || fail "no X display for the windows platform"
work=$(mktemp -d)
export WINEPREFIX=$work/prefix
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
wine wineboot --init >/dev/null 2>&1
wineserver -w

timeout 300 wine "$setup" /S >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "the installer failed"; }
dir="$WINEPREFIX/drive_c/Program Files/Trakfetch"
for f in zek.exe zek-cli.exe Qt6Widgets.dll platforms/qwindows.dll tls/qschannelbackend.dll \
         libstdc++-6.dll Images/app_icon.ico README.md Uninstall.exe; do
  [ -f "$dir/$f" ] || { (cd "$WINEPREFIX/drive_c" && find . -path '*Trakfetch*'); fail "$f was not installed"; }
done
shortcut=$(find "$WINEPREFIX/drive_c" -name 'Trakfetch.lnk' -path '*Start Menu*' | head -n 1)
[ -n "$shortcut" ] || fail "no Start-menu entry"
echo "installed into C:\\Program Files\\Trakfetch, Start-menu entry ${shortcut#"$WINEPREFIX/drive_c/"}"

version=$(wine "$dir/zek-cli.exe" --version 2>/dev/null | tr -d '\r')
echo "$version"
[[ "$version" == zek-cli\ * ]] || fail "the installed zek-cli.exe --version said: $version"

mkdir -p "$work/run"
(cd "$work/run" && WINEQT_QPA_PLATFORM=windows ZEK_NO_SPLASH=1 \
   timeout 120 wine "$dir/zek.exe" --demo >"$work/demo.log" 2>&1) &
demo=$!
painted=0
for _ in $(seq 600); do
  if tr -d '\r' <"$work/demo.log" | grep -q 'main window painted'; then painted=1; break; fi
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.1
done
[ "$painted" = 1 ] || { tr -d '\r' <"$work/demo.log" | tail -n 20; fail "the installed zek.exe --demo painted no window"; }
echo "the installed zek.exe --demo painted its window"
# Closed as a user closes it (WM_CLOSE); the demo takes its own state folder with it.
wine taskkill /IM zek.exe >/dev/null 2>&1
wait "$demo" 2>/dev/null

# The user's own state, which the uninstaller must leave alone.
state="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming/ZEK"
mkdir -p "$state" && echo '{"theme": "light"}' >"$state/config.json"
wine "$dir/Uninstall.exe" /S >/dev/null 2>&1
# The uninstaller runs on from a copy of itself: wait for it to finish.
for _ in $(seq 300); do [ -e "$dir" ] || break; sleep 0.2; done
wineserver -w
[ ! -e "$dir" ] || { find "$dir"; fail "the uninstaller left files in the program folder"; }
left=$(find "$WINEPREFIX/drive_c" -iname '*trakfetch*')
[ -z "$left" ] || fail "left behind: $left"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Trakfetch' >/dev/null 2>&1 &&
  fail "the uninstall entry is still registered"
[ -f "$state/config.json" ] || fail "the uninstaller removed the user's state folder"
echo "PASS: installed, ran, uninstalled; only the user's state folder is left"
