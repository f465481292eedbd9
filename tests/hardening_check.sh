#!/usr/bin/env bash
# Checks that each program given was built hardened, as lintian's hardening tags ask: relocations
# read-only and bound at start-up, fortified libc calls, a stack protector, position independent.
# Usage: tests/hardening_check.sh PROGRAM...
set -euo pipefail
failures=0
for program in "$@"; do
  headers="$(readelf --wide --program-headers --dynamic "$program")"
  symbols="$(readelf --wide --dyn-syms "$program")"
  say() { echo "$(basename "$program"): $1"; }
  grep -q "GNU_RELRO" <<<"$headers" || { say "no read-only relocations (-z relro)"; failures=$((failures + 1)); }
  grep -Eq "\(BIND_NOW\)|\(FLAGS_1\).*NOW" <<<"$headers" || { say "not bound at start-up (-z now)"; failures=$((failures + 1)); }
  grep -q "(FLAGS_1).*PIE" <<<"$headers" || { say "not position independent"; failures=$((failures + 1)); }
  grep -q "__stack_chk_fail" <<<"$symbols" || { say "no stack protector"; failures=$((failures + 1)); }
  grep -Eq "__[a-z0-9_]+_chk@" <<<"$symbols" || { say "no fortified libc call"; failures=$((failures + 1)); }
done
if ((failures > 0)); then
  echo "0 passed, $failures failed"
  exit 1
fi
echo "hardened: $*"
