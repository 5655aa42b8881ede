#!/usr/bin/env bash
# Idle memory of the desktop program's window against a bare WebKitGTK
# window (bench/bare_webview.c) that loads an empty page: each is started
# with a throwaway home folder, left alone for ten seconds, and measured as
# the proportional set size of its whole process tree (the program, WebKit's
# web and network processes and whatever else it started). Five runs of
# each, alternating; prints the medians and their ratio, for the whole PSS
# and for its anonymous part.
#
#   bench/window_memory.sh [PROGRAM [BARE_WINDOW]]
#
# The defaults are the Release build's (build/release: the zendro-agent and
# bare_webview targets). Without a display it runs itself again under
# xvfb-run and a private session bus.
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-build/release/clients/agent/desktop/zendro-agent}
bare=${2:-build/release/bench/bare_webview}
runs=${WINDOW_MEMORY_RUNS:-5}
idle_seconds=${WINDOW_MEMORY_IDLE:-10}

for binary in "$program" "$bare"; do
  if [ ! -x "$binary" ]; then
    echo "window_memory: $binary is missing (build the zendro-agent and bare_webview targets)" >&2
    exit 1
  fi
done

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$program" "$bare"
fi

# The process ids of `root` and every process below it.
tree_of() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      keep[root] = 1
      for (grew = 1; grew; ) {
        grew = 0
        for (pid in parent) if (!(pid in keep) && (parent[pid] in keep)) { keep[pid] = 1; grew = 1 }
      }
      for (pid in keep) printf "%s ", pid
    }'
}

# The summed proportional set size and its anonymous part, in KiB, of the
# processes named. The anonymous part does not depend on what else on the
# machine maps the same libraries, so it moves less between runs.
pss_kib() {
  local pss=0 anon=0 pid p a
  for pid in "$@"; do
    read -r p a < <(awk '/^Pss:/ {p = $2} /^Pss_Anon:/ {a = $2} END {print p + 0, a + 0}' \
                      "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0 0)
    pss=$((pss + p))
    anon=$((anon + a))
  done
  echo "$pss $anon"
}

# Starts `binary` with a home folder of its own, waits, measures, ends it.
measure() {
  local binary=$1 home pid pids kib
  home=$(mktemp -d /tmp/zk-window-memory.XXXXXX)
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
    HOME="$home" "$binary" >/dev/null 2>&1 &
  pid=$!
  sleep "$idle_seconds"
  pids=$(tree_of "$pid")
  kib=$(pss_kib $pids)
  kill $pids 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 $pids 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # The next run must not share pages with this one's last processes.
  while [ -n "$(ps -o pid= -p "${pids// /,}" 2>/dev/null)" ]; do sleep 0.1; done
  rm -rf "$home"
  echo "$kib"
}

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

ours_pss=()
ours_anon=()
floor_pss=()
floor_anon=()
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq "$runs"); do
  read -r p a < <(measure "$program")
  ours_pss+=("$p")
  ours_anon+=("$a")
  read -r fp fa < <(measure "$bare")
  floor_pss+=("$fp")
  floor_anon+=("$fa")
  echo "run $i: program $((p / 1024)) MiB ($((a / 1024)) anonymous), bare window $((fp / 1024)) MiB ($((fa / 1024)) anonymous)"
done
awk -v o="$(median "${ours_pss[@]}")" -v f="$(median "${floor_pss[@]}")" \
    -v oa="$(median "${ours_anon[@]}")" -v fa="$(median "${floor_anon[@]}")" 'BEGIN {
  printf "idle memory after %s s, medians (MiB):\n", '"$idle_seconds"'
  printf "  PSS        program %6.1f  bare window %6.1f  ratio %.2f\n", o / 1024, f / 1024, o / f
  printf "  anonymous  program %6.1f  bare window %6.1f  ratio %.2f\n", oa / 1024, fa / 1024, oa / fa }'
