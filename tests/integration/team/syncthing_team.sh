#!/usr/bin/env bash
# Two laptops, A and B, share one team folder through two real Syncthing instances that
# talk only over loopback inside a network namespace of this test's own:
#   1. A files dash 1; after the sync B, which sees dash 1 too, downloads nothing from it and
#      lists its sessions as downloaded by A;
#   2. A and B own different dashes: after both ran and synced, each tree holds every session
#      exactly once, byte for byte the same;
#   3. A's published history edited on both laptops at once leaves a conflict copy, and no
#      entry is lost;
#   4. A leaves: once its heartbeat is stale B takes over dash 1 and downloads only the
#      session recorded after A left; A, back, leaves the dash alone.
# Every wait is bounded; the instances and the simulator are stopped on every exit path.
set -u
cli=$1
dashsim=$2

if [ -z "${ZEK_TEAM_NETNS:-}" ]; then
  command -v syncthing >/dev/null 2>&1 || { echo "SKIP: syncthing is not installed"; exit 77; }
  command -v ip >/dev/null 2>&1 || { echo "SKIP: the ip command (iproute2) is missing"; exit 77; }
  # Syncthing started with its defaults reaches for the internet at once; here it cannot.
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    ZEK_TEAM_NETNS=1 exec unshare -n bash "$0" "$@"
  elif unshare -rn true 2>/dev/null; then
    ZEK_TEAM_NETNS=1 exec unshare -rn bash "$0" "$@"
  fi
  echo "SKIP: no private network namespace could be made (needs root or user namespaces)"
  exit 77
fi
ip link set lo up || { echo "FAIL: loopback of the namespace"; exit 1; }

base=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$base"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
  echo "FAIL: $*"
  [ -f "$base/last" ] && cat "$base/last"
  for n in A B; do [ -f "$base/$n/st.log" ] && { echo "--- syncthing $n"; tail -20 "$base/$n/st.log"; }; done
  exit 1
}
export STNOUPGRADE=1 STNODEFAULTFOLDER=1 STNORESTART=1
unset XDG_STATE_HOME XDG_CONFIG_HOME

# ---- Syncthing instances -------------------------------------------------------------------
# Each laptop's HOME holds its ZEK state and its Syncthing home where ZEK looks for it.
sthome() { echo "$base/$1/.config/syncthing"; }
port_of() { [ "$1" = A ] && echo 18384 || echo 18385; }
listen_of() { [ "$1" = A ] && echo 127.0.0.21 || echo 127.0.0.22; }
team_of() { echo "$base/$1/team"; }

for n in A B; do
  mkdir -p "$(team_of $n)"
  syncthing generate --home="$(sthome $n)" --no-default-folder --skip-port-probing >/dev/null 2>&1 \
    || fail "syncthing generate $n"
done
id_A=$(syncthing serve --home="$(sthome A)" --device-id 2>/dev/null)
id_B=$(syncthing serve --home="$(sthome B)" --device-id 2>/dev/null)
[ -n "$id_A" ] && [ -n "$id_B" ] || fail "device ids"

# configure NAME: every way off loopback switched off before the first start.
configure() {
  local n=$1 peer=$2
  python3 - "$(sthome $n)/config.xml" "$(port_of $n)" "$(listen_of $n)" "$id_A" "$id_B" \
    "$(listen_of $peer)" "$(team_of $n)" "$n" <<'PY'
import sys, xml.etree.ElementTree as ET
path, port, listen, id_a, id_b, peer_listen, team, name = sys.argv[1:]
own, peer = (id_a, id_b) if name == "A" else (id_b, id_a)
tree = ET.parse(path)
root = tree.getroot()
gui = root.find("gui")
gui.set("enabled", "true"); gui.set("tls", "false")
gui.find("address").text = "127.0.0.1:" + port
opts = root.find("options")
def opt(key, value):
    e = opts.find(key)
    if e is None:
        e = ET.SubElement(opts, key)
    e.text = value
opt("listenAddress", "tcp://%s:22000" % listen)
for key, value in [("globalAnnounceEnabled", "false"), ("localAnnounceEnabled", "false"),
                   ("relaysEnabled", "false"), ("natEnabled", "false"), ("urAccepted", "-1"),
                   ("urSeen", "3"), ("autoUpgradeIntervalH", "0"), ("crashReportingEnabled", "false"),
                   ("startBrowser", "false"), ("reconnectionIntervalS", "1"),
                   ("stunServer", ""), ("announceLANAddresses", "false")]:
    opt(key, value)
for d in root.findall("device"):
    d.find("address").text = "tcp://127.0.0.21:22000" if d.get("id") == id_a else "tcp://127.0.0.22:22000"
dev = ET.SubElement(root, "device", id=peer, name=("B" if name == "A" else "A"),
                    compression="metadata", introducer="false")
ET.SubElement(dev, "address").text = "tcp://%s:22000" % peer_listen
ET.SubElement(dev, "autoAcceptFolders").text = "false"
folder = ET.SubElement(root, "folder", id="zekteam", label="Team", path=team,
                       type="sendreceive", rescanIntervalS="3600", fsWatcherEnabled="false",
                       ignorePerms="false", autoNormalize="true")
ET.SubElement(folder, "filesystemType").text = "basic"
for i in (id_a, id_b):
    ET.SubElement(folder, "device", id=i)
ET.SubElement(folder, "minDiskFree", unit="%").text = "1"
# Without it a concurrent change simply overwrites the other: no conflict copy is kept.
ET.SubElement(folder, "maxConflicts").text = "10"
tree.write(path)
PY
}
configure A B || fail "configure A"
configure B A || fail "configure B"
apikey() { python3 -c 'import sys,xml.etree.ElementTree as E; print(E.parse(sys.argv[1]).getroot().find("gui/apikey").text)' "$(sthome $1)/config.xml"; }
key_A=$(apikey A)
key_B=$(apikey B)

# rest NAME METHOD PATH: one REST call; the reply on standard output.
rest() {
  local key
  [ "$1" = A ] && key=$key_A || key=$key_B
  python3 - "$2" "http://127.0.0.1:$(port_of $1)$3" "$key" <<'PY'
import sys, urllib.request
method, url, key = sys.argv[1:]
req = urllib.request.Request(url, method=method, headers={"X-API-Key": key})
with urllib.request.urlopen(req, timeout=5) as r:
    sys.stdout.write(r.read().decode())
PY
}

for n in A B; do
  HOME=$base/$n syncthing serve --home="$(sthome $n)" --no-browser --no-restart --no-upgrade \
    --logfile="$base/$n/st.log" >/dev/null 2>&1 &
  pids+=($!)
done
for n in A B; do
  ok=
  for _ in $(seq 1 100); do
    rest $n GET /rest/system/ping >/dev/null 2>&1 && { ok=1; break; }
    sleep 0.2
  done
  [ -n "$ok" ] || fail "syncthing $n did not start"
done
# Connected to each other before anything is filed.
connected() {
  rest A GET /rest/system/connections 2>/dev/null |
    python3 -c 'import json,sys; d=json.load(sys.stdin); sys.exit(0 if d["connections"][sys.argv[1]]["connected"] else 1)' "$id_B"
}
ok=
for _ in $(seq 1 150); do connected && { ok=1; break; }; sleep 0.2; done
[ -n "$ok" ] || fail "the instances did not connect"

# same_trees: both team folders hold the same files with the same bytes (the sync's own
# folder marker and temporary files aside).
tree_sums() {
  (cd "$(team_of $1)" && find . -type f ! -path './.stfolder*' ! -name '.stignore' \
     ! -name '.syncthing.*' -print0 | sort -z | xargs -0 -r sha1sum)
}
# synced [CHECK]: rescans both and waits (bounded) until the trees agree and CHECK passes.
synced() {
  local check=${1:-true}
  for _ in $(seq 1 60); do
    rest A POST "/rest/db/scan?folder=zekteam" >/dev/null 2>&1
    rest B POST "/rest/db/scan?folder=zekteam" >/dev/null 2>&1
    sleep 0.5
    if [ "$(tree_sums A)" = "$(tree_sums B)" ] && eval "$check"; then return 0; fi
  done
  diff <(tree_sums A) <(tree_sums B)
  ls -la "$(team_of A)/.zek-team" "$(team_of B)/.zek-team"
  fail "the team folders did not sync"
}

# ---- Laptops and dashes --------------------------------------------------------------------
scenario() {
  python3 - "$1" "$2" <<'PY'
import json, sys
path, third = sys.argv[1], sys.argv[2] == "yes"
def dash(address, serial, sessions):
    return {"address": address, "serial": serial,
            "settings": {"device": "Kart " + serial, "pilota": "Driver " + serial},
            "sessions": sessions}
one = [{"name": "a_0002.xrz", "size": 26000, "date": "01/06/2024", "hour": "11:40:00"},
       {"name": "a_0001.xrz", "size": 30000, "date": "01/06/2024", "hour": "10:15:00"}]
if third:
    one.insert(0, {"name": "a_0003.xrz", "size": 28000, "date": "01/06/2024", "hour": "15:05:00"})
two = [{"name": "a_0002.xrz", "size": 27000, "date": "01/06/2024", "hour": "12:00:00"},
       {"name": "a_0001.xrz", "size": 31000, "date": "01/06/2024", "hour": "10:30:00"}]
json.dump({"dashes": [dash("127.0.80.10", "7001", one), dash("127.0.80.11", "7002", two)]},
          open(path, "w"))
PY
}
sim_pid=
start_sim() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; fi
  "$dashsim" --scenario "$1" >"$base/sim.out" 2>&1 &
  sim_pid=$!
  pids+=($sim_pid)
  for _ in $(seq 1 100); do
    grep -q "device(s) running" "$base/sim.out" && return 0
    sleep 0.1
  done
  fail "simulator did not start"
}
# zek NAME ARGS...: zek-cli as laptop NAME, its output in $base/last, the exit code in $rc.
zek() {
  local n=$1
  shift
  HOME=$base/$n APPDATA=$base/$n "$cli" "$@" >"$base/last" 2>&1
  rc=$?
}
# zekj NAME ARGS...: the same, JSON on standard output kept in $base/json.
zekj() {
  local n=$1
  shift
  HOME=$base/$n APPDATA=$base/$n "$cli" "$@" >"$base/json" 2>"$base/last"
  rc=$?
}
setup() {  # setup NAME ADDRESS
  zek $1 config set setup_devices "[{\"ip\": \"$2\", \"device_type\": \"mychron\", \"device_name\": \"Kart\", \"driver_name\": \"Driver\"}]"
  [ $rc -eq 0 ] || fail "setup $1"
}
for n in A B; do
  zek $n config set team_folder "\"$(team_of $n)\""
  [ $rc -eq 0 ] || fail "team_folder $n"
  zek $n config set team_laptop_name "\"$n\""
  zek $n config set output_dir "\"$base/$n/out\""
done
xrk_count() { find "$(team_of $1)" -name '*.xrk' | wc -l; }

scenario "$base/two.json" no
start_sim "$base/two.json"

# ---- 1. What A filed, B does not fetch again -----------------------------------------------
setup A 127.0.80.10
zek A auto --cycles 1 --interval 0.5
[ $rc -eq 0 ] || fail "A's first run exits $rc"
grep -q "^1 cycle(s), 2 saved, 0 failed." "$base/last" || fail "A files dash 1"
[ -f "$(team_of A)/.stignore" ] && grep -qx '\*.part' "$(team_of A)/.stignore" || fail ".stignore"
[ -z "$(find "$base/A/out" -type f 2>/dev/null)" ] || fail "A filed into its output folder"
synced '[ "$(xrk_count B)" -eq 2 ]'
setup B 127.0.80.10
zek B auto --cycles 1 --interval 0.5
[ $rc -eq 0 ] || fail "B's run on dash 1 exits $rc"
grep -q "^1 cycle(s), 0 saved, 0 failed." "$base/last" || fail "B downloaded dash 1 again"
zek B list 127.0.80.10
[ "$(grep -c '  downloaded by A$' "$base/last")" -eq 2 ] || fail "B lists dash 1 as downloaded by A"

# ---- 2. Different dashes, one tree ---------------------------------------------------------
setup B 127.0.80.11
zek B auto --cycles 1 --interval 0.5
grep -q "^1 cycle(s), 2 saved, 0 failed." "$base/last" || fail "B files dash 2"
synced '[ "$(xrk_count A)" -eq 4 ]'
[ "$(xrk_count B)" -eq 4 ] || fail "B's tree holds $(xrk_count B) sessions"
# The product asks its own Syncthing (address and key from Syncthing's config.xml).
ok=
for _ in $(seq 1 20); do
  zek A team
  grep -q "^Sync: Team folder in sync$" "$base/last" && { ok=1; break; }
  sleep 0.5
done
[ -n "$ok" ] || fail "zek-cli team reads Syncthing's state"
grep -q "$key_A" "$base/last" && fail "the API key was shown"
zekj B team --json
python3 - "$base/json" <<'PY' || fail "team --json after both filed"
import json, sys
d = json.load(open(sys.argv[1]))
by = {l["label"]: l for l in d["laptops"]}
assert by["A"]["sessions"] == 2 and by["B"]["sessions"] == 2, by
assert by["B"]["own"] and not by["A"]["gone"], by
assert d["duplicates"] == [], d["duplicates"]
PY

# ---- 3. A published history changed on both laptops at once -------------------------------
a_file=$(cd "$(team_of A)/.zek-team" && ls | grep -v sync-conflict | while read -r f; do
  grep -q '"host": "A"' "$f" && echo "$f"; done)
[ -n "$a_file" ] || fail "A's published history"
rest A POST "/rest/system/pause?device=$id_B" >/dev/null || fail "pause"
rest B POST "/rest/system/pause?device=$id_A" >/dev/null || fail "pause"
# On B, someone's copy of A's history gains an entry; A meanwhile publishes a new heartbeat.
python3 - "$(team_of B)/.zek-team/$a_file" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["downloaded"].setdefault("127.0.80.12", {})["a_0009.xrz"] = {
    "path": "elsewhere.xrk", "timestamp": "2024-06-01T16:00:00.000000", "size": 1234,
    "date": "1/6/2024", "hour": "16:00"}
json.dump(d, open(sys.argv[1], "w"), indent=1)
PY
sleep 1.1
zek A auto --cycles 1 --interval 0.5
[ $rc -eq 0 ] || fail "A's run while paused exits $rc"
rest A POST "/rest/db/scan?folder=zekteam" >/dev/null
rest B POST "/rest/db/scan?folder=zekteam" >/dev/null
sleep 0.5
rest A POST "/rest/system/resume?device=$id_B" >/dev/null || fail "resume"
rest B POST "/rest/system/resume?device=$id_A" >/dev/null || fail "resume"
synced 'ls "$(team_of B)/.zek-team" | grep -q sync-conflict'
for n in A B; do
  zekj $n team --json
  python3 - "$base/json" <<'PY' || fail "team on $n after the conflict"
import json, sys
d = json.load(open(sys.argv[1]))
a = [l for l in d["laptops"] if l["label"] == "A"][0]
assert a["sessions"] == 3, a   # both of A's sessions and the entry added on B
PY
done

# ---- 4. A leaves, B takes over ----------------------------------------------------------------
scenario "$base/three.json" yes
start_sim "$base/three.json"
# A's last heartbeat ages past B's limit (the refusal while A is there is the unit tests').
zek B config set team_gone_after_min 0.05
sleep 4
zek B team takeover A
[ $rc -eq 0 ] || fail "takeover exits $rc"
grep -q "Took over from A: 127.0.80.10" "$base/last" || fail "takeover line"
zek B auto --cycles 1 --interval 0.5
[ $rc -eq 0 ] || fail "B's run after the takeover exits $rc"
grep -q "^1 cycle(s), 1 saved, 0 failed." "$base/last" || fail "B downloads only the new session"
grep -q "a_0003.xrz saved to" "$base/last" || fail "the new session is the one saved"
synced '[ "$(xrk_count A)" -eq 5 ]'
# A comes back: its dash was claimed by a laptop that is still there.
zek A auto --cycles 1 --interval 0.5
grep -q "Team: leaving 127.0.80.10 alone" "$base/last" || fail "A leaves the claimed dash alone"
grep -q "^1 cycle(s), 0 saved, 0 failed." "$base/last" || fail "A's run after the takeover"
zekj A team --json
python3 - "$base/json" <<'PY' || fail "no session filed twice"
import json, sys
assert json.load(open(sys.argv[1]))["duplicates"] == []
PY
echo "team folder over syncthing ok"
