#!/usr/bin/env bash
# Builds and runs the libFuzzer targets of fuzz/ under AddressSanitizer,
# UndefinedBehaviorSanitizer and leak detection, in build-fuzz/ (clang++-14).
#
#   scripts/fuzz.sh build                   configure and build every target
#   scripts/fuzz.sh replay [SECONDS]        every target: replay its corpus, then fuzz for
#                                           SECONDS (default 5); fails on any finding (./test)
#   scripts/fuzz.sh run TARGET SECONDS [LIBFUZZER FLAGS...]
#                                           one target for as long as asked; new inputs go to
#                                           build-fuzz/corpus/TARGET, findings to
#                                           build-fuzz/findings/TARGET/, the log to
#                                           build-fuzz/logs/TARGET.log and the logs of -jobs
#                                           (fuzz-N.log) to build-fuzz/logs/TARGET/
#   scripts/fuzz.sh list                    the targets
#
# A finding is reproduced with: build-fuzz/fuzz/fuzz_TARGET FILE. Once fixed, the input goes
# into fuzz/corpus/TARGET/ as regression-WHAT, so that every later replay checks it.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

BUILD=${TRAVIK_FUZZ_BUILD:-build-fuzz}
CXX_FUZZ=${TRAVIK_FUZZ_CXX:-clang++-14}
# An allocation over 256 MiB is a finding: no input of these sizes needs that much. The GL
# targets hold a software GL with its shader compiler, hence the larger RSS limit.
# The readers' own messages are silenced (-close_fd_mask=3): libFuzzer, the sanitizers and the
# targets' checks report through a descriptor of their own.
FUZZ_FLAGS=(-malloc_limit_mb=256 -rss_limit_mb=3072 -timeout=30 -close_fd_mask=3 -print_final_stats=1)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=0${ASAN_OPTIONS_EXTRA:+:$ASAN_OPTIONS_EXTRA}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

build() {
    if ! command -v "$CXX_FUZZ" >/dev/null; then
        echo "Error: $CXX_FUZZ is missing (scripts/deps.sh test installs it)" >&2
        exit 1
    fi
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$BUILD" -DCMAKE_CXX_COMPILER="$CXX_FUZZ" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTRAVIK_FUZZ=ON -DTRAVIK_WERROR=ON -DTRAVIK_TESTS=OFF -DTRAVIK_BENCH=OFF -DTRAVIK_TOOLS=OFF \
        "${launcher[@]}" >/dev/null
    cmake --build "$BUILD" -j"$(nproc)" --target travik_fuzzers
}

targets() {
    tr ';' ' ' <"$BUILD/fuzz/targets.txt"
}

# The GL targets open a hidden window: a display that answers, or a private Xvfb.
source scripts/xvfb.sh
trap xvfb_stop EXIT
ensure_display() { xvfb_ensure_display || exit 1; }

# Runs one target on its corpus for the given seconds; the log goes to $BUILD/logs/.
run_target() {
    local target=$1 seconds=$2
    shift 2
    # Absolute paths: the targets work in a private copy of the assets.
    local build_dir
    build_dir=$(cd "$BUILD" && pwd)
    local scratch="$build_dir/corpus/$target" findings="$build_dir/findings/$target"
    local log="$build_dir/logs/$target.log" jobs="$build_dir/logs/$target"
    mkdir -p "$scratch" "$findings" "$jobs"
    rm -f "$jobs"/fuzz-*.log
    # libFuzzer writes the log of each of -jobs=N (fuzz-0.log ...) into the working directory:
    # the target runs in a folder of its own for them.
    cd "$jobs"
    # Every input of the repository's corpus once, whole; then fuzzing, with new inputs no
    # longer than FUZZ_MAX_LEN (the long regression inputs would slow the mutations down).
    "$build_dir/fuzz/fuzz_$target" "${FUZZ_FLAGS[@]}" -runs=0 -artifact_prefix="$findings/" \
        "$ROOT/fuzz/corpus/$target" >"$log" 2>&1 || { cd "$ROOT"; return 1; }
    local status=0
    "$build_dir/fuzz/fuzz_$target" "${FUZZ_FLAGS[@]}" -max_total_time="$seconds" \
        -max_len="${FUZZ_MAX_LEN:-4096}" -artifact_prefix="$findings/" "$@" "$scratch" \
        "$ROOT/fuzz/corpus/$target" >>"$log" 2>&1 || status=$?
    cd "$ROOT"
    return "$status"
}

# The line of libFuzzer's last status report, e.g. "#123 DONE cov: 45 ft: 67 ...".
summary() {
    grep -a -E '^#[0-9]+' "$1" | tail -n1 | sed -E 's/ +/ /g'
}

command=${1:-}
case "$command" in
build)
    build
    ;;
list)
    targets
    ;;
replay)
    seconds=${2:-5}
    build
    ensure_display
    failed=()
    for t in $(targets); do
        if run_target "$t" "$seconds"; then
            echo "fuzz_$t: clean: $(summary "$BUILD/logs/$t.log")"
        else
            echo "fuzz_$t: FINDING, see $BUILD/logs/$t.log and $BUILD/findings/$t/" >&2
            grep -a -E 'ERROR|runtime error|fuzz: |SUMMARY|Test unit written|==[0-9]+==' \
                "$BUILD/logs/$t.log" | head -n 20 >&2 || true
            failed+=("$t")
        fi
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "Error: fuzz targets with findings: ${failed[*]}" >&2
        exit 1
    fi
    echo "fuzz replay: every target clean after ${seconds}s each"
    ;;
run)
    [ $# -ge 3 ] || { echo "usage: scripts/fuzz.sh run TARGET SECONDS [FLAGS...]" >&2; exit 2; }
    target=$2
    seconds=$3
    shift 3
    build
    ensure_display
    status=0
    run_target "$target" "$seconds" "$@" || status=$?
    grep -a -E '^#[0-9]+.*(pulse|DONE|NEW)|stat::|ERROR|runtime error|fuzz: ' \
        "$BUILD/logs/$target.log" | tail -n 12
    for job_log in "$BUILD/logs/$target"/fuzz-*.log; do
        if [ -e "$job_log" ]; then echo "job log: $job_log"; fi
    done
    exit "$status"
    ;;
*)
    sed -n '2,18p' "$0" >&2
    exit 2
    ;;
esac
