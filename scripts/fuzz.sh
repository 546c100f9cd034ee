#!/usr/bin/env bash
# Builds the fuzz targets with clang 16 and libFuzzer (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for a given time, one after the other.
#
#   scripts/fuzz.sh SECONDS [TARGET...]     e.g. scripts/fuzz.sh 60, scripts/fuzz.sh 600 config_toml
#
# TARGET is the name without "fuzz_" (decode_frame, record_json, ...); default: every
# fuzz/*_fuzz.cpp. Each run starts from the seeds in fuzz/corpus/TARGET plus what earlier runs
# found (kept in BUILD_DIR/corpus-work/TARGET, never committed). Exits 1 when any target reports a
# finding: the input that caused it is under BUILD_DIR/findings/TARGET/. A finding is fixed in the
# code and its input is then copied into fuzz/corpus/TARGET/, where the replay test keeps it.
#
# Environment: BUILD_DIR (default build-fuzz), JOBS (build jobs, default nproc), CXX_FUZZ
# (default clang++-16). Needs scripts/install-fuzz-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
fi
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$root"/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" _fuzz.cpp)
    targets+=("$name")
  done
fi

build=${BUILD_DIR:-$root/build-fuzz}
jobs=${JOBS:-$(nproc)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

# clang 16 reports an older __cpp_concepts than libstdc++ 12's <expected> asks for, although it
# implements what <expected> uses; the define lets it through.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVDESK_LIBFUZZER=ON \
  -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++-16}" \
  -DCMAKE_CXX_FLAGS="-D__cpp_concepts=202002L -Wno-macro-redefined \
-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

# The stream's vocabulary helps the JSON-shaped targets; the TOML one has its own.
dictionary_for() {
  case "$1" in
    decode_frame | record_json) echo "$root/fuzz/dict/stream.dict" ;;
    *) [ -f "$root/fuzz/dict/$1.dict" ] && echo "$root/fuzz/dict/$1.dict" ;;
  esac
  return 0
}

# Stack traces of a finding name functions and lines.
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer

status=0
summary=()
for name in "${targets[@]}"; do
  work=$build/corpus-work/$name
  findings=$build/findings/$name
  log=$build/logs/$name.log
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  args=("$work" "$root/fuzz/corpus/$name"
        -max_total_time="$seconds" -timeout=25 -max_len=65536 -print_final_stats=1
        -close_fd_mask=2 -artifact_prefix="$findings/")
  dict=$(dictionary_for "$name")
  [ -n "$dict" ] && args+=(-dict="$dict")
  echo "== fuzz_$name for ${seconds}s"
  result=ok
  "$build/fuzz/fuzz_$name" "${args[@]}" >"$log" 2>&1 || result=FINDING
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  units=$(find "$work" -type f | wc -l)
  summary+=("fuzz_$name: ${runs:-?} runs in ${seconds}s, $units inputs in the working corpus, $result")
  if [ "$result" != ok ]; then
    status=1
    tail -n 60 "$log" >&2
    echo "fuzz.sh: fuzz_$name found a problem; its input is under $findings/" >&2
  fi
done
printf '%s\n' "${summary[@]}"
exit $status
