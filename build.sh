#!/usr/bin/env bash
# One script for the whole project.
#   ./build.sh deps    install the Debian packages the build and the tests need
#   ./build.sh build   the three builds: build/native, build/win32, build/win64
#   ./build.sh test    deps, build, then every test (native ctest, Wine checks)
#   ./build.sh demo    deps, build, make build/demo/hello.exe from examples/hello and run it under Wine
#   ./build.sh install PREFIX   deps, build, then PREFIX/bin/mksfx, PREFIX/share/tessil-sfx/sfx32.exe
#                      and sfx64.exe, PREFIX/share/man/man1/mksfx.1
#   ./build.sh dist    deps, build, then build/dist/tessil-sfx-VERSION-windows.zip and
#                      tessil-sfx-VERSION-linux-x86_64.tar.gz (scripts/dist.sh)
#   ./build.sh bench   deps, build, then the benchmarks of bench/ (see README; other
#                      arguments after "bench" go to the inflate benchmark)
#   ./build.sh fuzz [SECONDS]  the libFuzzer targets of fuzz/ (clang) in build/fuzz, each run that long (600)
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD

# What the build, the tests, the demo and the benchmark need. wine64 runs the
# 64-bit programs and wine32:i386 (of the i386 architecture, which deps adds)
# the 32-bit ones, the stub mksfx takes by default among them. Both are taken
# without their recommendations, so fonts-wine is named: it brings Marlett,
# the font of the title bar's buttons; groff-base renders the man page the
# install test checks; icoutils' wrestool lists the resources mksfx writes.
# The fuzz targets' clang is installed only by ./build.sh fuzz.
packages=(cmake ninja-build pkg-config g++ python3 googletest libgtest-dev libbenchmark-dev zlib1g-dev
  libdeflate-dev libzopfli-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 wine32:i386 fonts-wine xvfb
  imagemagick zip unzip 7zip libarchive-tools osslsigncode openssl groff-base icoutils)
fuzz_packages=(clang libclang-rt-14-dev)

# One short line per phase, so that a newcomer sees what the minutes go to.
step() { echo "== $*"; }

deps() {  # [extra package...]
  local missing=() log
  # dpkg-query takes a name with its architecture (wine32:i386) as it is.
  for p in "${packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  mkdir -p "$root/build"
  log=$root/build/deps.log
  step "installing ${#missing[@]} packages with apt-get (a few minutes on a fresh machine; log: build/deps.log)"
  export DEBIAN_FRONTEND=noninteractive
  # A package of another architecture needs that architecture known before the update.
  local arch
  for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\([a-z0-9]*\)$/\1/p' | sort -u); do
    if [ "$arch" != "$(dpkg --print-architecture)" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      dpkg --add-architecture "$arch"
    fi
  done
  if ! { apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    tail -20 "$log" >&2
    echo "installing packages failed (full log: $log)" >&2
    exit 1
  fi
}

configure() {  # dir [toolchain]
  local dir=$1 toolchain=${2:-}
  local args=(-G Ninja -S "$root" -B "$root/build/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain")
  [ -f "$root/build/$dir/build.ninja" ] && return 0
  step "configuring build/$dir"
  mkdir -p "$root/build/$dir"
  if ! cmake "${args[@]}" >"$root/build/$dir/configure.log" 2>&1; then
    cat "$root/build/$dir/configure.log" >&2
    echo "configuring build/$dir failed" >&2
    exit 1
  fi
  # Optional pieces say in one line what is missing, and the build goes on.
  grep -h '^-- optional:' "$root/build/$dir/configure.log" | sed 's/^-- /   /' || true
}

build() {
  configure native
  configure win32 mingw-i686.cmake
  configure win64 mingw-x86_64.cmake
  # Stubs before mksfx: the 64-bit build's mksfx.exe and the native one carry both images.
  for dir in win32 win64 native; do
    local log="$root/build/$dir/build.log"
    step "building $dir (log: build/$dir/build.log)"
    if ! cmake --build "$root/build/$dir" -- -j2 >"$log" 2>&1; then
      grep -v '^\[' "$log" | head -60 >&2
      echo "build of $dir failed (full log: $log)" >&2
      exit 1
    fi
    grep -h "stub image sfx" "$log" | sed 's/^/   /' || true
  done
}

native_tests() {
  step "native tests (ctest)"
  ctest --test-dir "$root/build/native" --output-on-failure -j2 --timeout 300
}

wine_tests() {
  local status=0
  step "scenarios natively and on the real API under Wine, both stubs (tests/wine/run.sh)"
  "$root/tests/wine/run.sh" || status=1
  step "the DLL search at start on the real API under Wine, both stubs (tests/wine/search-path.sh)"
  "$root/tests/wine/search-path.sh" || status=1
  step "after-extraction actions on the real API under Wine, both widths (tests/unit/actions/wine/run.sh)"
  "$root/tests/unit/actions/wine/run.sh" || status=1
  step "mksfx.exe with names and texts outside the ANSI code page under Wine (tests/unit/mksfx/wine/run.sh)"
  "$root/tests/unit/mksfx/wine/run.sh" || status=1
  step "mksfx --icon, --version-info, --elevation read back by the system under Wine (tests/unit/mksfx/wine/resources.sh)"
  "$root/tests/unit/mksfx/wine/resources.sh" || status=1
  return $status
}

# The demo: examples/hello packed with mksfx into build/demo/hello.exe with
# the stub mksfx takes by default (the 32-bit one), as a user would make it,
# and started under the 32-bit Wine in a fresh prefix. With a DISPLAY the
# person gets the dialog; without one the 32-bit robot plays the user on an
# Xvfb of our own, shoots the main dialog, presses Extract into a fresh
# folder, and we show what arrived.
demo_caption="Hello from mksfx"
demo_work=

demo() {
  local out=$root/build/demo
  . "$root/scripts/wine-session.sh"
  local mksfx=$root/build/native/tools/mksfx/mksfx robot=$root/build/win32/robot/robot.exe
  mkdir -p "$out"
  "$mksfx" --caption "$demo_caption" --default-folder 'C:\hello' -o "$out/hello.exe" "$root/examples/hello"
  echo "made build/demo/hello.exe ($(stat -c %s "$out/hello.exe") bytes); mksfx --inspect says:"
  "$mksfx" --inspect "$out/hello.exe" | sed -n '/^entries as/,$p'

  demo_work=$(mktemp -d /tmp/sfx-demo.XXXXXX)
  trap demo_cleanup EXIT
  trap 'exit 130' INT TERM
  export WINEPREFIX=$demo_work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

  local headless=
  if [ -z "${DISPLAY:-}" ]; then
    headless=1
    if ! wine_start_xvfb "$demo_work"; then
      cat "$demo_work/xvfb.log" >&2
      echo "demo: Xvfb did not start" >&2
      exit 1
    fi
  fi

  step "making a fresh Wine prefix ($WINEPREFIX)"
  if ! wine_make_prefix "$demo_work"; then
    tail -20 "$demo_work/wineboot.log" >&2
    echo "demo: the Wine prefix could not be made" >&2
    exit 1
  fi

  if [ -z "$headless" ]; then
    echo "hello.exe runs on $DISPLAY: the dialog is yours (it offers C:\\hello, inside the throw-away prefix)"
    # In the background, so that Ctrl-C reaches our trap (Wine ignores it) and ends the prefix.
    "$wine32" "$out/hello.exe" &
    wait $! || true
    "$wineserver" -w
    if [ -d "$WINEPREFIX/drive_c/hello" ]; then
      echo "extracted into C:\\hello:"
      (cd "$WINEPREFIX/drive_c/hello" && find . -mindepth 1 -printf '%P\n' | sort)
    fi
    return 0
  fi

  # No window manager on Xvfb: Wine draws the window frames itself.
  timeout 300 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  local dest=$out/extracted shots=$demo_work/shots
  rm -rf "$dest" "$out/main-dialog.png"
  mkdir -p "$shots"
  local win_dest="Z:${dest//\//\\}"
  printf '%s\n' \
    "window $demo_caption" \
    '  expect 101 C:\hello' \
    '  shot main-dialog' \
    "  set 101 $win_dest" \
    '  press 1' \
    'window Finished.' \
    '  press 1' >"$demo_work/script.txt"
  echo "hello.exe runs under Wine on Xvfb $DISPLAY; the robot presses Extract into build/demo/extracted ..."
  local status=0 same=
  "$wine32" "$robot" "Z:${out//\//\\}\\hello.exe" "Z:${demo_work//\//\\}\\script.txt" "Z:${shots//\//\\}" \
    >"$demo_work/robot.out" 2>"$demo_work/robot.err" </dev/null || status=$?
  if [ -f "$shots/main-dialog.bmp" ]; then
    convert "$shots/main-dialog.bmp" "$out/main-dialog.png"
    echo "screenshot of the main dialog: build/demo/main-dialog.png"
  fi
  echo "extracted tree (build/demo/extracted):"
  if [ -d "$dest" ]; then
    (cd "$dest" && find . -mindepth 1 \( -type d -printf '  %P/\n' \) -o \
      \( -printf '  %P  (%s bytes, modified %TY-%Tm-%Td %TH:%TM)\n' \) | sort)
    if diff -r "$root/examples/hello" "$dest/hello" >/dev/null 2>&1; then
      echo "  (the same bytes as examples/hello)"
      same=1
    else
      echo "  (differs from examples/hello)"
    fi
  fi
  echo "closing message the robot saw:"
  sed 's/\r$//; s/^/  /' "$demo_work/robot.out"
  if [ $status -ne 0 ]; then
    sed 's/\r$//' "$demo_work/robot.err" >&2
    echo "demo: the robot's run failed (exit code $status)" >&2
    exit 1
  fi
  [ -n "$same" ] || { echo "demo: the extracted files differ from examples/hello" >&2; exit 1; }
}

# Stops what the demo started: the wineserver of its own prefix and its Xvfb.
demo_cleanup() {
  if [ -n "$demo_work" ]; then
    wine_stop "$demo_work"
    rm -rf "$demo_work"
  fi
  return 0
}

bench() {
  local program=$root/build/native/bench/inflate_bench whole=() entries=() args=()
  [ -x "$program" ] || { echo "the benchmark was not built (see build/native/configure.log)" >&2; exit 1; }
  for a in "$@"; do
    case "$a" in
      --long|--trace) whole+=("$a") ;;
      --large) entries+=("$a") ;;
      *) args+=("$a") ;;
    esac
  done
  "$program" "${args[@]}"
  python3 "$root/bench/whole_process.py" "${whole[@]}"
  python3 "$root/bench/startup_bench.py"
  python3 "$root/bench/entries_bench.py" "${entries[@]}"
  python3 "$root/bench/levels_bench.py"
}

# Each target of fuzz/ built with clang's libFuzzer, ASan and UBSan, then run
# for the given seconds on a copy of its corpus (one job; new inputs stay in
# build/fuzz/corpus/NAME, crashes in build/fuzz/artifacts/NAME). The targets
# write their scratch files to memory where it can: a disk makes them slow.
fuzz() {
  deps "${fuzz_packages[@]}"
  local seconds=${1:-600} dir="$root/build/fuzz" flags="-fsanitize=fuzzer-no-link,address,undefined"
  flags+=" -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
  [ -f "$dir/build.ninja" ] || CC=clang CXX=clang++ cmake -G Ninja -S "$root" -B "$dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_LIBFUZZER=ON -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_CXX_FLAGS="$flags" >/dev/null
  local names=() status=0 scratch=/tmp
  [ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
  for t in "$root"/fuzz/*/target.cpp; do names+=("$(basename "$(dirname "$t")")"); done
  cmake --build "$dir" --target "${names[@]/#/fuzz_}" -- -j2 >"$dir/build.log" 2>&1 ||
    { grep -v '^\[' "$dir/build.log" | head -60 >&2; echo "fuzz build failed" >&2; exit 1; }
  for name in "${names[@]}"; do
    mkdir -p "$dir/corpus/$name" "$dir/artifacts/$name"
    echo "fuzzing $name for $seconds s"
    TMPDIR=$scratch "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/artifacts/$name/" "$dir/corpus/$name" "$root/fuzz/$name/corpus" \
      >"$dir/$name.log" 2>&1 || status=1
    grep -E "^(stat::number_of_executed_units|stat::new_units_added)|ERROR|SUMMARY" "$dir/$name.log" || true
  done
  return $status
}

case "${1:-}" in
  deps) deps ;;
  build) build ;;
  test)
    deps
    build
    native_tests
    wine_tests
    ;;
  demo)
    deps
    build
    demo
    ;;
  bench)
    shift
    deps
    build
    bench "$@"
    ;;
  install)
    [ -n "${2:-}" ] || { echo "usage: $0 install PREFIX" >&2; exit 2; }
    deps
    build
    step "installing into $2"
    if ! cmake --install "$root/build/native" --prefix "$2" --strip >"$root/build/install.log" 2>&1; then
      cat "$root/build/install.log" >&2
      exit 1
    fi
    sed -n 's/^-- [A-Za-z-]*: /   /p' "$root/build/install.log"
    ;;
  dist)
    deps
    build
    step "packing build/dist"
    "$root/scripts/dist.sh" "$root/build/dist"
    ;;
  fuzz) fuzz "${2:-600}" ;;
  *)
    echo "usage: $0 deps|build|test|demo|bench|install PREFIX|dist|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
