# Sourced: times the phases of a run, those that run beside others too, and
# prints them when the run ends, so that the next person sees where the time
# goes.
#
#   phases_begin DIR    a run starts; its times go to DIR (made afresh)
#   phase NAME CMD...   runs CMD as the phase NAME and returns its status;
#                       from a background job ( phase ... & ) as well
#   phases_report       the table: when each phase began, how long it took,
#                       how it ended, and the whole run so far

brannox_phases=""

phases_begin() {
  brannox_phases=$1
  rm -rf "$brannox_phases"
  mkdir -p "$brannox_phases"
  date +%s.%N >"$brannox_phases/begin"
}

phase() {
  local name=$1 start rc=0
  shift
  start=$(date +%s.%N)
  "$@" || rc=$?
  # One file per phase: jobs side by side never write the same file.
  printf '%s\t%s\t%s\t%s\n' "$start" "$(date +%s.%N)" "$rc" "$name" \
    >"$brannox_phases/phase.$start.$BASHPID"
  return "$rc"
}

phases_report() {
  [ -n "$brannox_phases" ] && [ -f "$brannox_phases/begin" ] || return 0
  local begin
  begin=$(cat "$brannox_phases/begin")
  echo "== phases (m:ss; a phase that began before the one above ended ran beside it)"
  cat "$brannox_phases"/phase.* 2>/dev/null | sort -n | awk -F '\t' -v begin="$begin" -v now="$(date +%s.%N)" '
    function mmss(s) { s = int(s + 0.5); return sprintf("%d:%02d", int(s / 60), s % 60) }
    { printf "  %-50s from %6s  took %6s%s\n", $4, mmss($1 - begin), mmss($2 - $1), $3 == 0 ? "" : "  (exit " $3 ")" }
    END { printf "  %-50s        %6s  took %6s\n", "the whole run", "", mmss(now - begin) }'
}
