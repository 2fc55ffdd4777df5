#!/usr/bin/env bash
# One script for the whole project.
#   ./build.sh deps    install the Debian packages the build and the tests need
#   ./build.sh build   the three builds: build/native, build/win32, build/win64
#   ./build.sh test    deps, build, then every test (native ctest, Wine checks)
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
    grep -h "stub image" "$log" || true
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
  fuzz) fuzz "${2:-600}" ;;
  *)
    echo "usage: $0 deps|build|test|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
