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
  phases_machine_cpu >"$brannox_phases/cpu"
}

# The CPU seconds the whole machine has spent busy since it started (user,
# nice and system time in /proc/stat, in clock ticks of 1/100 s).
phases_machine_cpu() {
  awk '$1 == "cpu" { print ($2 + $3 + $4 + $7 + $8) / 100 }' /proc/stat
}

# The CPU seconds (user and system) of this shell's children waited for so
# far, into FILE: the second line of `times`, each figure as 0m1.250s.
# Never in a command substitution, whose `times` is a subshell's own.
phases_children_cpu() {
  times >"$1"
  awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); sum += t[1] * 60 + t[2] } print sum }' "$1" >"$1.s"
  mv "$1.s" "$1"
}

phase() {
  local name=$1 start rc=0 cpu=$brannox_phases/cpu.$BASHPID
  shift
  start=$(date +%s.%N)
  # In a subshell of its own, whose only children are the command's: a job
  # beside it that ends meanwhile is reaped by this shell, not counted here.
  ( "$@"; rc=$?; phases_children_cpu "$cpu"; exit "$rc" ) || rc=$?
  # One file per phase: jobs side by side never write the same file. The
  # CPU time counts the processes the phase waited for, not daemons it left
  # running (a wineserver).
  printf '%s\t%s\t%s\t%s\t%s\n' "$start" "$(date +%s.%N)" "$rc" "$name" "$(cat "$cpu" 2>/dev/null || echo 0)" \
    >"$brannox_phases/phase.$start.$BASHPID"
  rm -f "$cpu"
  return "$rc"
}

phases_report() {
  [ -n "$brannox_phases" ] && [ -f "$brannox_phases/begin" ] || return 0
  local begin
  begin=$(cat "$brannox_phases/begin")
  echo "== phases (m:ss; a phase that began before the one above ended ran beside it; cpu: its processes' user and system time)"
  cat "$brannox_phases"/phase.* 2>/dev/null | sort -n | awk -F '\t' -v begin="$begin" -v now="$(date +%s.%N)" \
    -v cpu="$(phases_machine_cpu) $(cat "$brannox_phases/cpu")" -v cores="$(nproc)" '
    function mmss(s) { s = int(s + 0.5); return sprintf("%d:%02d", int(s / 60), s % 60) }
    { printf "  %-50s from %6s  took %6s  cpu %6s%s\n", $4, mmss($1 - begin), mmss($2 - $1), mmss($5),
             $3 == 0 ? "" : "  (exit " $3 ")" }
    END { split(cpu, c, " "); printf "  %-50s        %6s  took %6s  cpu %6s of %s\n", "the whole run (the machine)", "",
                mmss(now - begin), mmss(c[1] - c[2]), mmss(cores * (now - begin)) }'
}
