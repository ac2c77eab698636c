#!/usr/bin/env bash
# Builds the Debian package (build-pkg/), checks it with lintian (--pedantic; its errors fail
# the check, its other tags are shown), checks its desktop entry and AppStream metadata with
# their validators, the file types its desktop entry opens, its icons and changelog, unpacks it
# into a throwaway root and runs the packaged program's --version there without a display.
# Prints the package's path.
#   scripts/check-package.sh [build folder]
# Without an argument the package is built in Release in build-pkg/; CI passes the folder the
# tests were built in, which saves a second build of the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

if [ $# -gt 0 ]; then
  build=$(cd "$1" && pwd)
  cmake --build "$build" -j"$(nproc)" --target Tarnwick wdi tarnwick_packaging_files
else
  build="$root/build-pkg"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)"
fi
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/*.deb)

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
echo "lintian --pedantic:"
lintian --pedantic --fail-on error --display-info "$deb" || {
  echo "lintian reports errors in $deb" >&2
  exit 1
}
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
# A file manager opens firmware with the program: the entry takes the file, and the package's
# Intel HEX type builds into a MIME database.
grep -q '^Exec=Tarnwick %f$' "$unpacked"/usr/share/applications/*.desktop || {
  echo "the desktop entry does not pass the file to open (Exec=Tarnwick %f)" >&2; exit 1; }
grep -q '^MimeType=.*application/x-ihex;' "$unpacked"/usr/share/applications/*.desktop || {
  echo "the desktop entry names no Intel HEX type" >&2; exit 1; }
mime="$unpacked/mime-check/mime"
mkdir -p "$mime" && cp -r "$unpacked"/usr/share/mime/packages "$mime"/
XDG_DATA_HOME="$unpacked/mime-check" update-mime-database "$mime"
grep -q '^[0-9]*:application/x-ihex:\*\.hex$' "$mime"/globs2 || {
  echo "the package's MIME type does not give .hex files application/x-ihex" >&2; exit 1; }
appstreamcli validate --no-net --pedantic "$unpacked"/usr/share/metainfo/*.metainfo.xml
for size in 16 22 24 32 48 64 128 256; do
  icon=$(ls "$unpacked"/usr/share/icons/hicolor/${size}x${size}/apps/*.png 2>/dev/null || true)
  [ -n "$icon" ] || { echo "no ${size}x${size} icon in the package" >&2; exit 1; }
done
package_version=$(dpkg-deb -f "$deb" Version)
changelog_version=$(zcat "$unpacked"/usr/share/doc/tarnwick/changelog.gz | sed -n '1s/^tarnwick (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$package_version" ] || {
  echo "resources/linux/changelog's first entry is $changelog_version, the package is $package_version" >&2
  exit 1
}
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$unpacked/usr/bin/Tarnwick" --version)
[ "$version" = "Tarnwick $(sed -n 's/^project(Tarnwick VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")" ] || {
  echo "unexpected version output: $version" >&2
  exit 1
}
echo "$version"
# The update check runs the helper from the package's private folder.
helper=$(ls "$unpacked"/usr/lib/*/tarnwick/tarnwick-update-helper "$unpacked"/usr/lib/tarnwick/tarnwick-update-helper 2>/dev/null | head -n 1 || true)
[ -n "$helper" ] && [ -x "$helper" ] || { echo "no update helper in the package's private folder" >&2; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libzip4' || { echo "the package does not depend on libzip4" >&2; exit 1; }
# The window uses Qt's private font interface; the shared-library scan then holds the package
# to the exact Qt it was built against.
dpkg-deb -f "$deb" Depends | grep -q 'qt6-base-abi (= ' || { echo "the package does not hold to its Qt version (qt6-base-abi)" >&2; exit 1; }
dpkg-deb -f "$deb" Package Version Depends
echo "Package: $deb"
