#!/usr/bin/env bash
# One script for the whole project.
#   ./build.sh deps    install the Debian packages the build and the tests need
#   ./build.sh build   the three builds: build/native, build/win32, build/win64
#   ./build.sh test    deps, build, then every test (native ctest, Wine checks)
#   ./build.sh demo    deps, build, make build/demo/hello.exe from examples/hello and run it under Wine
#   ./build.sh bench   deps, build, then the inflate benchmark (arguments after
#                      "bench" go to the benchmark program)
#   ./build.sh fuzz [SECONDS]  the libFuzzer targets of fuzz/ (clang) in build/fuzz, each run that long (600)
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD

packages=(cmake ninja-build g++ python3 xxd googletest libgtest-dev libbenchmark-dev zlib1g-dev
  libdeflate-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 xvfb xauth imagemagick
  zip unzip 7zip libarchive-tools clang libclang-rt-14-dev libz-mingw-w64-dev)

deps() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

configure() {  # dir [toolchain]
  local dir=$1 toolchain=${2:-}
  local args=(-G Ninja -S "$root" -B "$root/build/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain")
  [ -f "$root/build/$dir/build.ninja" ] || cmake "${args[@]}" >/dev/null
}

build() {
  configure native
  configure win32 mingw-i686.cmake
  configure win64 mingw-x86_64.cmake
  # Stubs before mksfx: the 64-bit build's mksfx.exe and the native one carry both images.
  for dir in win32 win64 native; do
    local log="$root/build/$dir/build.log"
    if ! cmake --build "$root/build/$dir" -- -j2 >"$log" 2>&1; then
      grep -v '^\[' "$log" | head -60 >&2
      echo "build of $dir failed (full log: $log)" >&2
      exit 1
    fi
    grep -h "stub image sfx" "$log" || true
  done
}

native_tests() {
  ctest --test-dir "$root/build/native" --output-on-failure -j2 --timeout 300
}

wine_tests() {
  local status=0
  "$root/tests/wine/run.sh" || status=1
  "$root/tests/unit/actions/wine/run.sh" || status=1
  return $status
}

# The demo: examples/hello packed with mksfx into build/demo/hello.exe (64-bit
# stub: the Wine here runs 64-bit programs only) and started under Wine in a
# fresh prefix. With a DISPLAY the person gets the dialog; without one the
# robot plays the user on an Xvfb of our own, shoots the main dialog, presses
# Extract into a fresh folder, and we show what arrived.
demo_caption="Hello from mksfx"
demo_work=
demo_xvfb=

demo() {
  local out=$root/build/demo wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver64
  local mksfx=$root/build/native/tools/mksfx/mksfx robot=$root/build/win64/robot/robot.exe
  mkdir -p "$out"
  "$mksfx" --stub64 --caption "$demo_caption" --default-folder 'C:\hello' -o "$out/hello.exe" "$root/examples/hello"
  echo "made build/demo/hello.exe ($(stat -c %s "$out/hello.exe") bytes); mksfx --inspect says:"
  "$mksfx" --inspect "$out/hello.exe" | sed -n '/^entries as/,$p'

  demo_work=$(mktemp -d /tmp/sfx-demo.XXXXXX)
  trap demo_cleanup EXIT
  trap 'exit 130' INT TERM
  export WINEPREFIX=$demo_work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

  local headless=
  if [ -z "${DISPLAY:-}" ]; then
    headless=1
    # Xvfb picks a free display itself and writes its number to the fd it is given.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$demo_work/display" >"$demo_work/xvfb.log" 2>&1 &
    demo_xvfb=$!
    for _ in $(seq 100); do
      [ -s "$demo_work/display" ] && break
      kill -0 "$demo_xvfb" 2>/dev/null || break
      sleep 0.1
    done
    if [ ! -s "$demo_work/display" ]; then
      cat "$demo_work/xvfb.log" >&2
      echo "demo: Xvfb did not start" >&2
      exit 1
    fi
    export DISPLAY=:$(head -n1 "$demo_work/display")
  fi

  echo "making a fresh Wine prefix ($WINEPREFIX) ..."
  if ! timeout 180 "$wine" wineboot --init >"$demo_work/wineboot.log" 2>&1 || ! timeout 120 "$wineserver" -w; then
    tail -20 "$demo_work/wineboot.log" >&2
    echo "demo: the Wine prefix could not be made" >&2
    exit 1
  fi

  if [ -z "$headless" ]; then
    echo "hello.exe runs on $DISPLAY: the dialog is yours (it offers C:\\hello, inside the throw-away prefix)"
    # In the background, so that Ctrl-C reaches our trap (Wine ignores it) and ends the prefix.
    "$wine" "$out/hello.exe" &
    wait $! || true
    "$wineserver" -w
    if [ -d "$WINEPREFIX/drive_c/hello" ]; then
      echo "extracted into C:\\hello:"
      (cd "$WINEPREFIX/drive_c/hello" && find . -mindepth 1 -printf '%P\n' | sort)
    fi
    return 0
  fi

  # No window manager on Xvfb: Wine draws the window frames itself.
  timeout 60 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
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
  "$wine" "$robot" "Z:${out//\//\\}\\hello.exe" "Z:${demo_work//\//\\}\\script.txt" "Z:${shots//\//\\}" \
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
  if [ -n "$demo_work" ] && [ -d "$demo_work/prefix" ]; then
    WINEPREFIX=$demo_work/prefix timeout 20 /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    WINEPREFIX=$demo_work/prefix timeout 20 /usr/lib/wine/wineserver64 -w 2>/dev/null || true
  fi
  if [ -n "$demo_xvfb" ]; then
    kill "$demo_xvfb" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$demo_xvfb" 2>/dev/null || break; sleep 0.1; done
  fi
  if [ -n "$demo_work" ]; then rm -rf "$demo_work"; fi
  return 0
}

bench() {
  local whole=() args=()
  for a in "$@"; do
    case "$a" in
      --long|--trace) whole+=("$a") ;;
      *) args+=("$a") ;;
    esac
  done
  "$root/build/native/bench/inflate_bench" "${args[@]}"
  python3 "$root/bench/whole_process.py" "${whole[@]}"
}

# Each target of fuzz/ built with clang's libFuzzer, ASan and UBSan, then run
# for the given seconds on a copy of its corpus (one job; new inputs stay in
# build/fuzz/corpus/NAME, crashes in build/fuzz/artifacts/NAME). The targets
# write their scratch files to memory where it can: a disk makes them slow.
fuzz() {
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
  fuzz) fuzz "${2:-600}" ;;
  *)
    echo "usage: $0 deps|build|test|demo|bench|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
