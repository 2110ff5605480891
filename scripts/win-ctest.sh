# Sourced: ctest over the Windows tests, in the order and as many times as
# these ask (the tests must depend on neither):
#   BRANNOX_WIN_ORDER=reverse  the test programs in reverse order
#   BRANNOX_WIN_ROUNDS=N       the whole group N times over, in the same
#                              prefix, the wineserver left running between
# win_ctest ARGS...: in the current folder (a built tree), ARGS being the
# selection and output options ctest takes (-L, -LE, -V ...).
win_ctest() {
  local order=${BRANNOX_WIN_ORDER:-forward} rounds=${BRANNOX_WIN_ROUNDS:-1}
  case "$order" in forward | reverse) ;; *) echo "BRANNOX_WIN_ORDER: forward or reverse, not $order" >&2; return 2 ;; esac
  case "$rounds" in '' | *[!0-9]* | 0) echo "BRANNOX_WIN_ROUNDS: a count, not $rounds" >&2; return 2 ;; esac
  if [ "$order" = forward ] && [ "$rounds" = 1 ]; then
    ctest --output-on-failure "$@"
    return
  fi
  # The tests the selection takes, in ctest's order, each once: a fixture's
  # set-up and clean-up come along with the test that needs them.
  local names
  names=$(ctest --show-only=json-v1 "$@" | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    props = {p["name"] for p in test.get("properties", [])}
    if not props & {"FIXTURES_SETUP", "FIXTURES_CLEANUP"}:
        print(test["name"])')
  [ "$order" = forward ] || names=$(tac <<<"$names")
  local round name failed=()
  for round in $(seq "$rounds"); do
    echo "== Windows tests, round $round of $rounds, $order order"
    while IFS= read -r name; do
      [ -n "$name" ] || continue
      # A name as a regular expression of its own.
      ctest --output-on-failure "$@" -R "^$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$name")\$" ||
        failed+=("round $round: $name")
    done <<<"$names"
  done
  [ ${#failed[@]} = 0 ] && { echo "100% tests passed over $rounds round(s), $order order"; return 0; }
  printf 'failed: %s\n' "${failed[@]}"
  return 1
}
