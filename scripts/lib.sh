# Shared by the scripts in this folder; sourced, not run.
#   MORVANE_BUILD_ROOT  where the build folders go (default: build, relative to
#                       the repository); each preset builds in <root>/<preset>.
#   MORVANE_JOBS        parallel build jobs (default: the cores, at most 8).

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
build_root=${MORVANE_BUILD_ROOT:-build}
[[ $build_root == /* ]] || build_root=$repo/$build_root
if [[ -z ${MORVANE_JOBS:-} ]]; then
    MORVANE_JOBS=$(nproc 2>/dev/null || echo 2)
    ((MORVANE_JOBS > 8)) && MORVANE_JOBS=8
fi

# Sanitizer options of every run, tests and fuzzers alike: any report fails
# the run.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# Configures a preset once, then builds it (only the TARGETs, if any are
# named); ninja skips what is up to date and reruns cmake itself when a CMake
# file changed.
# usage: build_preset PRESET [TARGET...]
build_preset() {
    local preset=$1 dir=$build_root/$1
    shift
    echo "== build $preset ($dir)${1:+: $*}"
    if [[ ! -f $dir/build.ninja ]]; then
        cmake --preset "$preset" -B "$dir" --log-level=WARNING || return 1
    fi
    cmake --build "$dir" -j "$MORVANE_JOBS" ${1:+--target "$@"}
}

# What a package needs built, and nothing else.
package_targets=(KV_Morvane_Node morvane-host morvane-validate morvane_package_files)

# Writes the package of a build folder into OUT_DIR with cpack and prints the
# archive's path.
# usage: package_build BUILD_DIR OUT_DIR
package_build() {
    local dir=$1 out=$2 name
    name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$dir/CPackConfig.cmake")
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
    if ! cpack --config "$dir/CPackConfig.cmake" -B "$dir/cpack" \
        -D CPACK_OUTPUT_FILE_PREFIX="$out" >"$dir/cpack.log" 2>&1 ||
        [[ ! -f $out/$name.zip ]]; then
        cat "$dir/cpack.log" >&2
        echo "package: cpack made no $out/$name.zip" >&2
        return 1
    fi
    echo "$out/$name.zip"
}

passed=0
failed=0
failures=()

# Counts one GoogleTest run from its log; a run that ends badly without its
# own count of failures (crash, sanitizer report at exit, hang) counts one.
count_gtest_run() {
    local name=$1 log=$2 rc=$3 p f
    p=$(tr -d '\r' <"$log" | sed -n 's/^\[  PASSED  \] \([0-9][0-9]*\) tests\{0,1\}\..*/\1/p' | tail -n 1)
    f=$(tr -d '\r' <"$log" | sed -n 's/^\[  FAILED  \] \([0-9][0-9]*\) tests\{0,1\}, listed below:.*/\1/p' | tail -n 1)
    p=${p:-0}
    f=${f:-0}
    if ((rc != 0 && f == 0)); then
        f=1
    fi
    passed=$((passed + p))
    failed=$((failed + f))
    if ((rc != 0 || f != 0)); then
        failures+=("$name (exit $rc, log $log)")
        echo "-- FAILED: $name: $p passed, $f failed, exit $rc"
    else
        echo "-- ok: $name: $p passed"
    fi
}

# One check that is not a GoogleTest suite passed, or failed; each counts one.
note_pass() {
    passed=$((passed + 1))
    echo "-- ok: $1"
}

note_failure() {
    failed=$((failed + 1))
    failures+=("$1")
    echo "-- FAILED: $1"
}

# Runs every libFuzzer target of the fuzz build for $1 seconds each, on a copy
# of its seed corpus inside the build folder, a few at a time.
run_fuzzers() {
    local seconds=$1 dir=$build_root/fuzz exe name work logs=$build_root/fuzz/logs
    local -a names=() pids=()
    mkdir -p "$logs"
    while IFS= read -r exe; do
        name=$(basename "$exe")
        work=$dir/corpus/$name
        rm -rf "$work" "$dir/artifacts/$name"
        mkdir -p "$work" "$dir/artifacts/$name"
        if [[ -d $repo/fuzz/corpus/$name ]]; then
            cp -R "$repo/fuzz/corpus/$name/." "$work/"
        fi
        while (($(jobs -rp | wc -l) >= MORVANE_JOBS)); do
            sleep 1
        done
        echo "== fuzz $name for ${seconds}s"
        timeout $((seconds + 120)) "$exe" -max_total_time="$seconds" -timeout=20 \
            -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$dir/artifacts/$name/" "$work" >"$logs/$name.log" 2>&1 &
        names+=("$name")
        pids+=($!)
    done < <(find "$dir/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x 2>/dev/null | sort)
    if ((${#names[@]} == 0)); then
        note_failure "fuzz: no fuzz_* targets in $dir/fuzz"
        return
    fi
    local i rc
    for i in "${!names[@]}"; do
        rc=0
        wait "${pids[$i]}" || rc=$?
        if ((rc == 0)); then
            note_pass "fuzz ${names[$i]}: $(grep -a 'stat::number_of_executed_units' \
                "$logs/${names[$i]}.log" | awk '{print $2}') runs"
        else
            tail -n 40 "$logs/${names[$i]}.log"
            note_failure "fuzz ${names[$i]} (exit $rc, log $logs/${names[$i]}.log)"
        fi
    done
}

print_summary() {
    local f
    if ((${#failures[@]} > 0)); then
        echo "Failed:"
        for f in "${failures[@]}"; do
            echo "  $f"
        done
    fi
    echo "$passed passed, $failed failed"
}
