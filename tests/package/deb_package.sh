#!/usr/bin/env bash
# Builds the Debian package from this build tree, unpacks it into a scratch root (no dpkg -i:
# the host's /usr is never touched) and runs the unpacked zek-cli: its version and the demo,
# which downloads and files every simulated session. Also checks the files a desktop needs.
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
  tail -n 40 "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(find "$work/out" -maxdepth 1 -name 'zek_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "FAIL: no .deb built"; ls -R "$work/out"; exit 1; }
echo "built $(basename "$deb")"

# Read once: `grep -q` on a pipe stops reading at its first match, and under pipefail the
# writer's broken pipe would fail the check that just matched.
info=$(dpkg-deb --info "$deb")
grep -E '^ (Package|Version|Depends):' <<<"$info"
grep -q '^ Depends:.*libc6' <<<"$info" || { echo "FAIL: no library dependencies"; exit 1; }

root="$work/root"
dpkg -x "$deb" "$root"
for f in usr/bin/zek-cli usr/share/doc/zek/README.md; do
  [ -f "$root/$f" ] || { echo "FAIL: $f missing from the package"; exit 1; }
done
if [ -f "$root/usr/bin/zek" ]; then
  for f in usr/share/zek/Images/app_icon.png usr/share/zek/Images/Icon/zek_logo_white.png \
           usr/share/applications/com.brellow.zek.desktop \
           usr/share/metainfo/com.brellow.zek.metainfo.xml \
           usr/share/icons/hicolor/256x256/apps/com.brellow.zek.png; do
    [ -f "$root/$f" ] || { echo "FAIL: $f missing from the package"; exit 1; }
  done
  grep -q '^Exec=zek$' "$root/usr/share/applications/com.brellow.zek.desktop" ||
    { echo "FAIL: the desktop entry does not start zek"; exit 1; }
fi

version=$("$root/usr/bin/zek-cli" --version)
echo "$version"
[[ "$version" == zek-cli\ * ]] || { echo "FAIL: unexpected --version output"; exit 1; }

home="$work/home"
mkdir -p "$home/run"
(cd "$home/run" && HOME="$home" "$root/usr/bin/zek-cli" demo >"$work/demo.log" 2>&1) || {
  tail -n 40 "$work/demo.log"; echo "FAIL: the packaged demo failed"; exit 1; }
grep -E 'session\(s\) filed under' "$work/demo.log"
filed=$(find "$home/run" -name '*.xrk' | wc -l)
[ "$filed" -gt 0 ] || { echo "FAIL: the demo filed no .xrk"; exit 1; }
echo "PASS: package installs into a scratch root; zek-cli runs and its demo filed $filed .xrk file(s)"
