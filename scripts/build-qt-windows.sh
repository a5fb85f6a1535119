#!/usr/bin/env bash
# Makes a Qt for 64-bit Windows (MinGW-w64, posix threads) from Debian's own source packages,
# for the cross-built window: qt6-base 6.4.2 (QtCore, QtGui, QtWidgets, QtNetwork with Schannel
# TLS, QtTest; the windows and offscreen platform plugins, the windowsvista style) and Qt Charts
# on top. Debian ships no Qt for MinGW; its host Qt of the same version supplies moc, rcc and uic.
#
# The result is a prefix in a cache folder outside the clone, so that a fresh clone (CI) finds
# it again:
#     ~/.cache/zek/qt-mingw/<qt version>-<key>/
# The key is a hash of everything that shapes the qtbase build: the configure options, the
# version of the source package, the cross compiler and the host Qt, the toolchain file and this
# script's recipe revision (the inputs are kept beside the build as zek-build-key.txt). A prefix
# is reused when its stamp file (written last) is there; a changed key builds anew beside it.
# Qt Charts is a stage of its own on top, with its own stamp (so far a stub here: see
# build_charts). The last line printed is the prefix.
#
#   bash scripts/build-qt-windows.sh            # build if missing, verify, print the prefix
#   bash scripts/build-qt-windows.sh --check    # ... then build and run a small Qt Widgets +
#                                               # QtTest program against it under Wine
#   JOBS=6 bash scripts/build-qt-windows.sh     # parallel jobs (default: nproc)
#   ZEK_QT_MINGW_CACHE=/somewhere bash scripts/build-qt-windows.sh   # another cache folder
#   ZEK_QT_CHARTS=0 bash scripts/build-qt-windows.sh                # without Qt Charts
#
# How it will be used: once zek.exe cross-builds, the Windows stage of scripts/test.sh runs this
# first (a cold cache costs the build, a warm one a few seconds) and hands the printed prefix to
# scripts/build-windows.sh as the Qt it builds the window against. Until then it is run by hand.
#
# The sources come from `apt-get source`. If the machine has no deb-src entry for its Debian
# archive, one is added (a file of its own in /etc/apt/sources.list.d, for the archive and
# release the machine's own entries name) and the package lists are refreshed; nothing else in
# the apt configuration is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
CACHE=${ZEK_QT_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zek/qt-mingw}
TRIPLE=x86_64-w64-mingw32
HOST_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
# Bump when a build step changes in a way the options and versions below do not show.
RECIPE=1
STAMP=.zek-qt-complete
CHARTS_STAMP=.zek-charts-complete

check=0
for arg in "$@"; do
  case "$arg" in
    --check) check=1 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "build-qt-windows: unknown argument $arg (try --help)" >&2; exit 2 ;;
  esac
done

start=$(date +%s)
say() { echo "build-qt-windows: [$(( $(date +%s) - start ))s] $*" >&2; }
die() { echo "build-qt-windows: $*" >&2; exit 1; }
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

bash "$ROOT/scripts/install-deps.sh" --windows >&2
for tool in $TRIPLE-gcc-posix $TRIPLE-g++-posix $TRIPLE-windres cmake ninja dpkg-source; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh --windows)"
done

# The host tools must be the very version that is cross-built: moc's output format and the
# CMake packages of the two halves are only compatible within one release.
HOST_QT_DEB=$(dpkg-query -W -f='${Version}' qt6-base-dev)
QT_VERSION=${HOST_QT_DEB%%+*}
QT_VERSION=${QT_VERSION%%-*}
[ -x /usr/lib/qt6/libexec/moc ] || die "the host Qt's moc is missing (qt6-base-dev-tools)"
[ -f "$HOST_CMAKE_DIR/Qt6HostInfo/Qt6HostInfoConfig.cmake" ] ||
  die "the host Qt's CMake packages are missing in $HOST_CMAKE_DIR (qt6-base-dev)"
MINGW_VERSION=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)

# --- configure options --------------------------------------------------------------------
# The Windows program needs Widgets, Network (TLS through Windows' own Schannel, with the
# system's certificate store) and Test. Everything else is off so that nothing of the Linux host
# can leak in (no pkg-config at all) and the build stays small; the few libraries Qt needs are
# its bundled copies.
QT_OPTIONS=(
  -release -shared -opensource -confirm-license
  -nomake examples -nomake tests
  -no-pkg-config
  -no-opengl -no-dbus -no-icu -no-zstd -no-openssl -schannel
  -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml
  -qt-zlib -qt-libpng -no-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion
  -qt-libmd4c
  # Debian's source drops the wintab header that the windows plugin's tablet code includes.
  -no-feature-tabletevent
  # A Debian patch switches androiddeployqt on for every cross build.
  -no-feature-androiddeployqt
  # Direct2D stays on: without it qwindows.dll fails to link in 6.4.
)
# Qt Charts needs nothing beyond Widgets; its OpenGL series are off with OpenGL. It is a stage
# of its own on top of qtbase (see build_charts): qtbase alone is a usable prefix.
CHARTS=${ZEK_QT_CHARTS:-1}

# --- the source packages ------------------------------------------------------------------
# The deb-src entry this script adds when the machine has none for its own Debian archive.
DEB_SRC_LIST=/etc/apt/sources.list.d/zek-deb-src.sources

source_version() {  # source_version <package>: the newest source version of this Qt release
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' |
    grep -E "^${QT_VERSION//./\\.}([+-]|$)" | sort -V | tail -1 || true
}

ensure_deb_src() {
  if [ -n "$(source_version qt6-base)" ]; then
    return
  fi
  # shellcheck source=/dev/null
  . /etc/os-release
  # The machine's own entry for its release's main archive (not -updates, not -security).
  local uri
  # shellcheck disable=SC2016  # apt's own $(FIELD) placeholders
  uri=$(apt-get indextargets --format '$(REPO_URI)|$(RELEASE)|$(ORIGIN)|$(COMPONENT)' \
          'Created-By: Packages' | awk -F'|' -v rel="$VERSION_CODENAME" \
          '$2 == rel && $3 == "Debian" && $4 == "main" { print $1; exit }')
  [ -n "$uri" ] || die "no apt entry for Debian $VERSION_CODENAME main: cannot add its deb-src"
  # A deb-src entry of the machine's own, only not yet fetched, needs no second one.
  local added=0
  # shellcheck disable=SC2016
  if ! apt-get indextargets --format '$(REPO_URI)|$(RELEASE)' 'Created-By: Sources' |
       grep -qFx "$uri|$VERSION_CODENAME"; then
    say "adding one deb-src entry ($uri $VERSION_CODENAME main) as $DEB_SRC_LIST"
    local entry=("# Added by ZEK's scripts/build-qt-windows.sh: Debian's Qt sources for the Qt for Windows."
                 "Types: deb-src" "URIs: $uri" "Suites: $VERSION_CODENAME" "Components: main")
    if [ -f /usr/share/keyrings/debian-archive-keyring.gpg ]; then
      entry+=("Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg")
    fi
    printf '%s\n' "${entry[@]}" | $SUDO tee "$DEB_SRC_LIST" >/dev/null
    added=1
  fi
  say "refreshing the package lists for the source entry"
  if ! $SUDO apt-get update -qq; then
    # Leave apt as it was found rather than with an entry it cannot read.
    if [ "$added" = 1 ]; then
      $SUDO rm -f "$DEB_SRC_LIST"
      die "apt-get update failed with the new deb-src entry; it was removed again"
    fi
    die "apt-get update failed"
  fi
}

ensure_deb_src
QTBASE_SRC_VERSION=$(source_version qt6-base)
[ -n "$QTBASE_SRC_VERSION" ] || die "Debian has no qt6-base source of Qt $QT_VERSION"
CHARTS_SRC_VERSION=""
if [ "$CHARTS" = 1 ]; then
  CHARTS_SRC_VERSION=$(source_version qt6-charts)
  [ -n "$CHARTS_SRC_VERSION" ] || say "Debian lists no qt6-charts source of Qt $QT_VERSION: Qt Charts is left out"
fi

# --- the cache key and the prefix -----------------------------------------------------------
toolchain_file() {  # the cross toolchain, kept inside the prefix: qt-cmake chain-loads it
  cat <<EOF
# The MinGW-w64 cross compilers this Qt was built with (posix threads: std::thread needs them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $TRIPLE-gcc-posix)
set(CMAKE_CXX_COMPILER $TRIPLE-g++-posix)
set(CMAKE_RC_COMPILER $TRIPLE-windres)
# Only the MinGW sysroot is searched for libraries, headers and packages (Qt's own toolchain
# file adds the prefix in front); programs (the host Qt's moc, rcc, uic) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/$TRIPLE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

key_inputs() {
  printf '%s\n' "recipe $RECIPE" "qt6-base $QTBASE_SRC_VERSION" "host qt6-base-dev $HOST_QT_DEB" \
    "g++-mingw-w64-x86-64-posix $MINGW_VERSION" "${QT_OPTIONS[@]}"
  toolchain_file
}
KEY=$(key_inputs | sha256sum | cut -c1-12)
PREFIX=$CACHE/$QT_VERSION-$KEY
WORK=$CACHE/work-$QT_VERSION-$KEY
SOURCES=$CACHE/sources

verify_prefix() {
  local missing=()
  for f in bin/qt-cmake lib/cmake/Qt6/qt.toolchain.cmake bin/Qt6Core.dll bin/Qt6Gui.dll \
           bin/Qt6Widgets.dll bin/Qt6Network.dll bin/Qt6Test.dll \
           plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll \
           plugins/tls/qschannelbackend.dll plugins/styles/qwindowsvistastyle.dll; do
    [ -e "$PREFIX/$f" ] || missing+=("$f")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "build-qt-windows: the prefix $PREFIX lacks: ${missing[*]}" >&2
    return 1
  fi
}

fetch_source() {  # fetch_source <package> <version>: its .dsc and tarballs, once, into SOURCES
  local dsc="$SOURCES/${1}_${2#*:}.dsc"
  if [ ! -f "$dsc" ]; then
    say "fetching the source package $1 $2"
    mkdir -p "$SOURCES"
    # As root, apt's download user may not write into root's cache folder.
    local as_root=()
    if [ "$(id -u)" -eq 0 ]; then as_root=(-o APT::Sandbox::User=root); fi
    if ! (cd "$SOURCES" && apt-get source -qq "${as_root[@]}" --download-only "$1=$2" >"$SOURCES/$1.log" 2>&1); then
      grep -E '^(E|W):' "$SOURCES/$1.log" >&2 || true
      # A .dsc without its tarballs would pass for a finished fetch next time.
      rm -f "$dsc"
      echo "build-qt-windows: apt-get source $1=$2 failed" >&2
      return 1
    fi
  fi
  [ -f "$dsc" ] || { echo "build-qt-windows: apt-get source left no $dsc" >&2; return 1; }
  echo "$dsc"
}

unpack_source() {  # unpack_source <dsc> <folder>: the upstream tree with Debian's patches applied
  say "unpacking $(basename "$1")"
  rm -rf "$2"
  # Its warnings about Debian's own patches (one patches a file twice) are harmless.
  dpkg-source --no-check -x "$1" "$2" >"$2.unpack.log" 2>&1 ||
    { cat "$2.unpack.log" >&2; echo "build-qt-windows: dpkg-source -x $1 failed" >&2; return 1; }
}

build_qtbase() {
  local src=$WORK/qtbase build=$WORK/qtbase-build dsc
  dsc=$(fetch_source qt6-base "$QTBASE_SRC_VERSION")
  unpack_source "$dsc" "$src"
  mkdir -p "$PREFIX/lib/cmake" "$build"
  toolchain_file >"$PREFIX/lib/cmake/zek-mingw-toolchain.cmake"
  key_inputs >"$PREFIX/zek-build-key.txt"
  say "configuring qtbase"
  (cd "$build" && "$src/configure" -prefix "$PREFIX" -qt-host-path /usr -xplatform win32-g++ \
      "${QT_OPTIONS[@]}" -- -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$PREFIX/lib/cmake/zek-mingw-toolchain.cmake" \
      -DQT_HOST_PATH_CMAKE_DIR="$HOST_CMAKE_DIR" >"$WORK/qtbase-configure.log" 2>&1) ||
    { tail -40 "$WORK/qtbase-configure.log" >&2; die "qtbase configure failed (log: $WORK/qtbase-configure.log)"; }
  say "building qtbase with $JOBS jobs"
  cmake --build "$build" --parallel "$JOBS" >"$WORK/qtbase-build.log" 2>&1 ||
    { grep -E 'error|FAILED' "$WORK/qtbase-build.log" | head -30 >&2; die "qtbase build failed (log: $WORK/qtbase-build.log)"; }
  say "installing qtbase"
  cmake --install "$build" >"$WORK/qtbase-install.log" 2>&1 || die "qtbase install failed (log: $WORK/qtbase-install.log)"
}

# Qt Charts, built with the prefix's own qt-configure-module (which chain-loads the toolchain and
# the host tools) and installed into the prefix. Runs in a subshell of its own: when it fails,
# the qtbase prefix stays as it is and the next run tries again.
#
# STUB on this machine so far: the archive's mirror serves the qt6-charts .dsc but answers 404
# for its two tarballs (qt6-charts_6.4.2.orig.tar.xz, qt6-charts_6.4.2-3.debian.tar.xz), so the
# steps below have not yet run to the end here. The Windows build of the day sheet needs them.
build_charts() {
  local src=$WORK/qtcharts build=$WORK/qtcharts-build dsc
  dsc=$(fetch_source qt6-charts "$CHARTS_SRC_VERSION")
  mkdir -p "$WORK"
  unpack_source "$dsc" "$src"
  mkdir -p "$build"
  say "configuring qtcharts"
  (cd "$build" && "$PREFIX/bin/qt-configure-module" "$src" -- -G Ninja \
      -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >"$WORK/qtcharts-configure.log" 2>&1) ||
    { tail -40 "$WORK/qtcharts-configure.log" >&2; die "qtcharts configure failed (log: $WORK/qtcharts-configure.log)"; }
  say "building qtcharts with $JOBS jobs"
  cmake --build "$build" --parallel "$JOBS" >"$WORK/qtcharts-build.log" 2>&1 ||
    { grep -E 'error|FAILED' "$WORK/qtcharts-build.log" | head -30 >&2; die "qtcharts build failed (log: $WORK/qtcharts-build.log)"; }
  say "installing qtcharts"
  cmake --install "$build" >"$WORK/qtcharts-install.log" 2>&1 || die "qtcharts install failed (log: $WORK/qtcharts-install.log)"
}

build_prefix() {
  say "building Qt $QT_VERSION for Windows into $PREFIX (qt6-base $QTBASE_SRC_VERSION)"
  # A prefix without its stamp is a build that was cut short: start it over.
  rm -rf "$PREFIX" "$WORK"
  mkdir -p "$WORK"
  build_qtbase
  verify_prefix || die "the build finished but the prefix is incomplete (logs: $WORK)"
  printf '%s\n' "qt6-base $QTBASE_SRC_VERSION" \
    "built $(date -u +%FT%TZ) in $(( $(date +%s) - start ))s with $JOBS jobs" >"$PREFIX/$STAMP"
  rm -rf "$WORK"
  say "qtbase for Windows built ($(du -sh "$PREFIX" | cut -f1))"
}

ensure_charts() {
  [ "$CHARTS" = 1 ] && [ -n "$CHARTS_SRC_VERSION" ] || return 0
  local stamp="qt6-charts $CHARTS_SRC_VERSION"
  if [ "$(head -1 "$PREFIX/$CHARTS_STAMP" 2>/dev/null)" = "$stamp" ] && [ -e "$PREFIX/bin/Qt6Charts.dll" ]; then
    return 0
  fi
  say "building Qt Charts $CHARTS_SRC_VERSION into the prefix"
  local status=0
  set +e
  ( set -e; build_charts )
  status=$?
  set -e
  if [ "$status" -eq 0 ] && [ -e "$PREFIX/bin/Qt6Charts.dll" ]; then
    printf '%s\n' "$stamp" "built $(date -u +%FT%TZ)" >"$PREFIX/$CHARTS_STAMP"
    rm -rf "$WORK"
    say "Qt Charts built"
  else
    say "Qt Charts NOT built (see above); the prefix has qtbase only, the next run tries again"
  fi
}

# --- the self-check -----------------------------------------------------------------------
# A Widgets program with QtTest cases, built with the prefix's qt-cmake and run under Wine on
# the offscreen platform, with its folder laid out as a shipped program's would be.
self_check() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/zek-qt-check.XXXXXX")
  # shellcheck disable=SC2064  # the folder is fixed now
  trap "WINEPREFIX='$dir/wineprefix' wineserver -k 2>/dev/null; rm -rf '$dir'" EXIT
  mkdir -p "$dir/src"
  cat >"$dir/src/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.21)
project(qt_check LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_AUTOMOC ON)
find_package(Qt6 REQUIRED COMPONENTS Widgets Network Test)
find_package(Qt6 QUIET COMPONENTS Charts)
add_executable(qt_check main.cpp)
target_link_libraries(qt_check PRIVATE Qt6::Widgets Qt6::Network Qt6::Test)
if(TARGET Qt6::Charts)
  target_link_libraries(qt_check PRIVATE Qt6::Charts)
  target_compile_definitions(qt_check PRIVATE HAVE_CHARTS)
endif()
EOF
  cat >"$dir/src/main.cpp" <<'EOF'
#include <QtTest>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSslSocket>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWidget>
#ifdef HAVE_CHARTS
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#endif

class QtCheck : public QObject {
  Q_OBJECT
 private slots:
  // Input reaches widgets and signals are delivered: the event loop and the platform plugin work.
  void widgets_take_input() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* button = new QPushButton("Download all");
    layout->addWidget(edit);
    layout->addWidget(button);
    int clicks = 0;
    connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::keyClicks(edit, "Kart 7");
    QCOMPARE(edit->text(), QString("Kart 7"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
  }
  // The offscreen plugin finds the fonts shipped in <program folder>/lib/fonts. Without them it
  // still measures and paints text, with empty boxes: only the font list shows the fault.
  void fonts_are_found() {
    const QStringList families = QFontDatabase::families();
    QVERIFY2(!families.isEmpty(), "no font in the program's lib/fonts");
    QWidget w;
    QVERIFY2(families.contains(QFontInfo(w.font()).family()), qPrintable(QFontInfo(w.font()).family()));
    QVERIFY(QFontMetrics(w.font()).horizontalAdvance("Session 12") > 20);
  }
  // HTTPS goes through Windows' own TLS (Schannel), never OpenSSL.
  void tls_is_schannel() {
    QVERIFY2(QSslSocket::availableBackends().contains("schannel"),
             qPrintable(QSslSocket::availableBackends().join(',')));
    QVERIFY(QSslSocket::supportsSsl());
  }
  // The native style is found as a plugin beside the program; Fusion is built in.
  void styles_are_found() {
    const QStringList keys = QStyleFactory::keys();
    QVERIFY2(keys.contains("windowsvista", Qt::CaseInsensitive), qPrintable(keys.join(',')));
    QVERIFY(keys.contains("Fusion", Qt::CaseInsensitive));
  }
#ifdef HAVE_CHARTS
  // A chart with a series paints into a widget. (Not yet run here: see build_charts.)
  void chart_paints() {
    auto* series = new QLineSeries;
    for (int lap = 1; lap <= 5; ++lap) series->append(lap, 60.0 - lap);
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->createDefaultAxes();
    QChartView view(chart);
    view.resize(320, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QImage image = view.grab().toImage();
    QVERIFY(!image.isNull());
    QCOMPARE(series->count(), 5);
  }
#endif
};

QTEST_MAIN(QtCheck)
#include "main.moc"
EOF
  say "self-check: building a Qt Widgets + QtTest program with $PREFIX/bin/qt-cmake"
  "$PREFIX/bin/qt-cmake" -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; return 1; }
  cmake --build "$dir/build" >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; return 1; }

  # The program's folder as it would ship: the Qt DLLs, the plugins, the MinGW runtime.
  local app=$dir/app
  mkdir -p "$app/lib/fonts"
  cp "$dir/build/qt_check.exe" "$app/"
  cp "$PREFIX"/bin/Qt6*.dll "$app/"
  for plugins in platforms styles tls imageformats; do
    [ -d "$PREFIX/plugins/$plugins" ] && cp -r "$PREFIX/plugins/$plugins" "$app/"
  done
  local runtime
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    runtime=$($TRIPLE-g++-posix -print-file-name="$dll")
    [ -f "$runtime" ] || runtime=$(find /usr/lib/gcc/$TRIPLE /usr/$TRIPLE/lib -name "$dll" -path '*posix*' 2>/dev/null | head -1)
    [ -f "$runtime" ] || runtime=$(find /usr/lib/gcc/$TRIPLE /usr/$TRIPLE/lib -name "$dll" 2>/dev/null | head -1)
    [ -f "$runtime" ] || { echo "build-qt-windows: the MinGW runtime $dll is missing" >&2; return 1; }
    cp "$runtime" "$app/"
  done
  # The offscreen plugin reads fonts from <program folder>/lib/fonts.
  cp /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf "$app/lib/fonts/" 2>/dev/null ||
    cp /usr/share/fonts/truetype/liberation2/*.ttf "$app/lib/fonts/"

  # Wine passes no QT_* variable on; WINEQT_* ones arrive without the prefix.
  local loader=/usr/lib/wine/wine64
  [ -x "$loader" ] || loader=wine
  say "self-check: running its tests under Wine, offscreen"
  local status=0
  WINEPREFIX=$dir/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1 \
    timeout 300 "$loader" "$app/qt_check.exe" >"$dir/run.log" 2>&1 || status=$?
  tr -d '\r' <"$dir/run.log" >"$dir/run.txt"
  if [ "$status" -ne 0 ] || ! grep -q '^Totals: .* 0 failed' "$dir/run.txt"; then
    grep -v '^wine: ' "$dir/run.txt" | tail -40 >&2
    echo "build-qt-windows: self-check FAILED (exit $status)" >&2
    return 1
  fi
  grep -E '^(PASS|SKIP)' "$dir/run.txt" >&2 || true
  say "self-check passed: $(grep '^Totals' "$dir/run.txt")"
}

# --- main -----------------------------------------------------------------------------------
mkdir -p "$CACHE"
# One build per cache at a time; a second caller waits and then finds the prefix complete.
exec 9>"$CACHE/.lock"
flock 9
if [ -f "$PREFIX/$STAMP" ] && verify_prefix; then
  say "reusing $PREFIX ($(sed -n 2p "$PREFIX/$STAMP"))"
else
  build_prefix
fi
ensure_charts
exec 9>&-
if [ -e "$PREFIX/bin/Qt6Charts.dll" ]; then charts_state="with Qt Charts"; else charts_state="without Qt Charts"; fi
say "Qt $QT_VERSION for Windows ready, $charts_state ($(du -sh "$PREFIX" | cut -f1))"
if [ "$check" = 1 ]; then self_check || die "the prefix $PREFIX does not pass its self-check"; fi
echo "$PREFIX"
