#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
# SANITIZE=1 runs the same suite under address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
dir=$(bash scripts/build.sh | tail -n 1)

# A third-party RFC 1006 peer for the interoperation tests (test-only; skipped when absent).
if command -v npm >/dev/null 2>&1; then
  (cd tests/rfc1006/peer && npm install --no-audit --no-fund --silent >/dev/null 2>&1) ||
    echo "note: npm could not install the RFC 1006 test peer; its tests will be skipped"
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$dir"
# Test programs whose outcome depends on who runs them (file permissions, owners, folders).
# Run as root, they run once more as an unprivileged user, so that neither side goes untested.
user_dependent=(base_test_FileReplace base_test_IniFile base_test_OrvLibPaths base_test_StringList scriptlib_test_ap_OrvLib
                script_libs_test_ScriptFileWriters
                engine_test_FlowFile engine_test_LogFile engine_test_Scripter
                engine_interfaces_test_FileExport engine_interfaces_test_FilePolling)

failed=()
if [ "$(id -u)" -eq 0 ]; then
  user=nobody
  as_user=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups)
  tmp=$(mktemp -d)
  chown "$user" "$tmp"
  # The checkout may sit in a folder the user cannot enter (as /root): such folders on the way to
  # the build and the test data are opened for passing through, for this run only.
  opened=()
  restore() {
    for d in "${opened[@]}"; do chmod o-x "$d"; done
    rm -rf "$tmp"
  }
  trap restore EXIT
  for start in "$PWD" "$(cd .. && pwd)/tests"; do
    d=$start
    while [ "$d" != / ]; do
      d=$(dirname "$d")
      if [ -z "$(find "$d" -maxdepth 0 -perm -o+x)" ]; then
        chmod o+x "$d"
        opened+=("$d")
      fi
    done
  done
  echo "Running the user-dependent tests as $user"
  for t in "${user_dependent[@]}"; do
    "${as_user[@]}" env TMPDIR="$tmp" HOME="$tmp" "bin/$t" --gtest_brief=1 || failed+=("$t (as $user)")
  done
fi

# A red run ends with the names of what failed, after ctest's own output.
status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 || status=$?
if [ $status -ne 0 ] && [ -f Testing/Temporary/LastTestsFailed.log ]; then
  while IFS=: read -r _ name; do failed+=("$name"); done < Testing/Temporary/LastTestsFailed.log
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "Tests that failed:"
  printf '  %s\n' "${failed[@]}"
  [ $status -ne 0 ] || status=1
fi
exit $status
