#!/usr/bin/env bash
# Runs the Slurm example (examples/slurm) end to end on this machine and checks that
# the merged table is the one-machine sweep's, byte for byte.
#
# Installs Debian's slurm-wlm and munge when they are missing, builds korvalen-sim
# when it is not built, starts a one-node cluster on localhost (munged, slurmctld,
# slurmd) with a generated slurm.conf and a private folder for all their state,
# submits the sweep as a job array with its merge job, waits for both, compares the
# merged table and results file with those of the sweep run here, and stops every
# daemon it started, whatever way it ends. Meant to run as root (CI); the daemons
# run as root too. Exit status: 0 same bytes, 1 anything else.
#
# Environment: KORVALEN_BUILD_DIR (default build/release), KORVALEN_SLURM_SHARDS
# (default 4), KORVALEN_SLURM_TIMEOUT (seconds to wait for the jobs, default 600),
# KORVALEN_SLURM_KEEP=1 keeps the state folder for a look afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVALEN_BUILD_DIR:-$root/build/release}
shards=${KORVALEN_SLURM_SHARDS:-4}
timeout=${KORVALEN_SLURM_TIMEOUT:-600}
# The sweep: 5 wind speeds x 6 runs of ten minutes.
sweep=(--duration 600 --sweep-wind 4:12:2 --runs 6 --skip 1000)
# The conditions and the seed go to every shard: shifts keyed by the run, a current.
conditions=(--conditions "$root/examples/conditions/shifty" --seed 7)

say() { echo "slurm-check: $*"; }
fail() { echo "slurm-check: FAILED: $*" >&2; exit 1; }

# --- Packages ---------------------------------------------------------------
packages=(slurm-wlm munge)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || fail "needs root to install ${missing[*]}"
  say "installing ${missing[*]}"
  # The packages' own services (the system's munged, slurmctld, slurmd) are not
  # started: this check runs daemons of its own. A policy that refuses every start
  # is put in place for the installation only, unless the system has one.
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Put here by slurm-check.sh while it installs packages.\nexit 101\n' >"$policy"
    chmod 0755 "$policy"
    own_policy=1
    trap 'rm -f "$policy"' EXIT
  fi
  apt_name=slurm-check
  source "$root/scripts/lib/apt.sh"
  apt_install "${missing[@]}"
  if [ "$own_policy" = 1 ]; then
    rm -f "$policy"
    trap - EXIT
  fi
fi
[ "$(id -u)" -eq 0 ] || fail "needs root: the daemons run as root"

# --- korvalen-sim -----------------------------------------------------------
sim=$build/sim/korvalen-sim
if [ ! -x "$sim" ]; then
  say "building korvalen-sim in $build"
  command -v cmake >/dev/null && command -v ninja >/dev/null || "$root/scripts/deps.sh" headless
  # A build tree of its own is made headless; an existing one keeps its settings.
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVALEN_BUILD_GUI=OFF \
      -DKORVALEN_BUILD_TESTS=OFF -DKORVALEN_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build "$build" --target korvalen-sim >/dev/null
fi

# --- A private cluster, stopped on every way out ----------------------------
state=$(mktemp -d /tmp/korvalen-slurm.XXXXXX)
chmod 0700 "$state"
daemon_pids=()
job_ids=()
status=1

stop_all() {
  set +e
  trap - EXIT INT TERM HUP
  if [ ${#job_ids[@]} -gt 0 ] && [ -n "${SLURM_CONF:-}" ]; then
    scancel "${job_ids[@]}" >/dev/null 2>&1
  fi
  # slurmd first, so that no job step outlives it; munged last.
  local i pid
  for ((i = ${#daemon_pids[@]} - 1; i >= 0; i--)); do
    pid=${daemon_pids[i]}
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if [ "$status" -ne 0 ]; then
    for log in "$state"/log/*.log "$state"/log/*.out "$state"/sweep/*.log; do
      [ -s "$log" ] && { echo "--- $log (last lines)"; tail -n 20 "$log"; }
    done >&2
  fi
  if [ "${KORVALEN_SLURM_KEEP:-0}" = 1 ]; then say "state kept in $state"; else rm -rf "$state"; fi
  say "stopped ${#daemon_pids[@]} daemons"
  exit "$status"
}
trap stop_all EXIT
trap 'status=130; exit' INT
trap 'status=143; exit' TERM
trap 'status=129; exit' HUP

# Starts a daemon in the foreground of a background job, so that its pid is ours.
start() {
  local name=$1
  shift
  "$@" >"$state/log/$name.out" 2>&1 &
  daemon_pids+=($!)
}

# free_port [TAKEN...]: a port that nothing listens on and that is none of TAKEN, from
# a range that depends on this process.
free_port() {
  local port
  for port in $(seq $((20000 + $$ % 20000)) $((20100 + $$ % 20000))); do
    [[ " $* " == *" $port "* ]] && continue
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
  fail "no free port"
}

# Waits until the command succeeds, for at most the given seconds.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

mkdir -p "$state"/{munge,log,ctld,spool,sweep}
chmod 0700 "$state/munge"

# munged with a key of its own.
dd if=/dev/urandom of="$state/munge/munge.key" bs=1024 count=1 status=none
chmod 0400 "$state/munge/munge.key"
socket=$state/munge/munge.socket
start munged munged --foreground --force --key-file="$state/munge/munge.key" --socket="$socket" \
  --pid-file="$state/munge/munged.pid" --log-file="$state/log/munged.log" --seed-file="$state/munge/seed"
wait_for 10 munge --socket="$socket" --string=check || fail "munged did not start"
say "munged runs (pid ${daemon_pids[0]})"

# slurm.conf for one node, this machine, as root.
node=$(hostname -s)
cpus=$(nproc)
ctld_port=$(free_port)
slurmd_port=$(free_port "$ctld_port")
export SLURM_CONF=$state/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=korvalen-check
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/spool
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd.pid
SlurmctldLogFile=$state/log/slurmctld.log
SlurmdLogFile=$state/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$state/log/jobs.txt
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MinJobAge=3600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=check Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF

start slurmctld slurmctld -D -i -f "$SLURM_CONF"
wait_for 30 scontrol ping || fail "slurmctld did not answer"
start slurmd slurmd -D -f "$SLURM_CONF" -N "$node"
node_idle() { sinfo -h -n "$node" -o %T | grep -qx idle; }
wait_for 60 node_idle || fail "the node did not come up: $(sinfo -h -o '%N %T %E' 2>&1)"
say "slurmctld (port $ctld_port) and slurmd (port $slurmd_port) run; node $node idle with $cpus CPUs"

# --- The example ------------------------------------------------------------
say "submitting ${sweep[*]} ${conditions[*]} as $shards shards"
read -r array merge < <(KORVALEN_SIM=$sim CONDITIONS="$root/examples/conditions/shifty" SEED=7 \
  "$root/examples/slurm/submit.sh" "$state/sweep" "$shards" "${sweep[@]}")
job_ids=("$array" "$merge")
say "array job $array, merge job $merge (afterok:$array)"

unfinished() { squeue -h -t PENDING,CONFIGURING,RUNNING,COMPLETING,SUSPENDED -j "$array,$merge" -o %i | grep -q .; }
for _ in $(seq $((timeout * 2))); do unfinished || break; sleep 0.5; done
unfinished && fail "the jobs did not finish within $timeout s"

echo "jobs:"
squeue -t all -j "$array,$merge" -o '%.14i %.16j %.12T %.10M %.20R' | sed 's/^/  /'
states=$(squeue -h -t all -j "$array,$merge" -o %T | sort | uniq -c | tr -s ' ')
say "states:$states"
[ "$(squeue -h -t all -j "$array,$merge" -o %T | sort -u)" = COMPLETED ] || fail "not every job COMPLETED"
[ "$(squeue -h -t all -j "$array" -o %i | wc -l)" -eq "$shards" ] || fail "not $shards array tasks"

# --- The comparison ---------------------------------------------------------
"$sim" "${sweep[@]}" "${conditions[@]}" --results "$state/one-machine.csv" >"$state/one-machine.txt"
echo "merged table (merge job's output):"
sed 's/^/  /' "$state/sweep/sweep.txt"
if cmp "$state/one-machine.txt" "$state/sweep/sweep.txt" && cmp "$state/one-machine.csv" "$state/sweep/sweep.csv"; then
  say "merged table ($(wc -c <"$state/sweep/sweep.txt") bytes) and results file ($(wc -c <"$state/sweep/sweep.csv") bytes) are byte for byte the one-machine sweep's"
  status=0
else
  diff "$state/one-machine.txt" "$state/sweep/sweep.txt" >&2 || true
  fail "the merged sweep differs from the one-machine sweep"
fi
