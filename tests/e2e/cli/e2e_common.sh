# Shared by the zek-cli end-to-end scripts: a fresh HOME, a simulator that is stopped on exit,
# and a failure helper that shows the last command's output.
home=$(mktemp -d)
export HOME=$home APPDATA=$home
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; fi
  rm -rf "$home"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$home/last" ] && cat "$home/last"; exit 1; }

# start_sim ARGS...: starts zek-dashsim and waits until it says its devices run.
start_sim() {
  "$dashsim" "$@" >"$home/sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 1 100); do
    grep -q "device(s) running" "$home/sim.out" && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$home/sim.out"
  fail "simulator did not start"
}

# run NAME ARGS...: zek-cli with its output kept in $home/last; the exit code in $rc.
run() {
  "$cli" "$@" >"$home/last" 2>&1
  rc=$?
}
