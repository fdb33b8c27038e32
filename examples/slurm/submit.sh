#!/bin/bash
# Submits a korvalen-sim wind sweep to Slurm as a job array of SHARDS tasks, one
# shard each, and a merge job that runs when all of them have ended well. Prints the
# two job ids: the array's, then the merge's.
#
# Usage: submit.sh SWEEP_DIR SHARDS [KORVALEN-SIM OPTIONS...]
#   SWEEP_DIR  a folder that every node sees: the shards' results, then sweep.txt
#              (the table) and sweep.csv (every run)
#   SHARDS     number of array tasks
# The options are the sweep's, e.g. --duration 3600 --sweep-wind 4:14:1 --runs 100,
# conditions and seed included (--conditions FILE --seed N, --current X,Y, ...): every
# shard gets them all, so that every run sails in the same conditions with the same
# shifts, and merge refuses shards of other conditions. A file named there must be
# one every node sees. CONDITIONS (a condition set's file, given relative to this
# folder or absolute) and SEED add --conditions and --seed to the options, the file
# made absolute.
# KORVALEN_SIM names the program (default: korvalen-sim on the PATH); any sbatch
# option may be added through SBATCH_* variables or SBATCH_EXTRA.
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: submit.sh SWEEP_DIR SHARDS KORVALEN-SIM-OPTIONS..." >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
sweep_dir=$(cd "$1" && pwd)
shards=$2
shift 2
sim=${KORVALEN_SIM:-$(command -v korvalen-sim || true)}
[ -x "$sim" ] || { echo "submit.sh: korvalen-sim not found; set KORVALEN_SIM" >&2; exit 2; }

args=("$@")
if [ -n "${CONDITIONS:-}" ]; then
  [ -f "$CONDITIONS" ] || { echo "submit.sh: CONDITIONS: no file $CONDITIONS" >&2; exit 2; }
  args+=(--conditions "$(cd "$(dirname "$CONDITIONS")" && pwd)/$(basename "$CONDITIONS")")
fi
if [ -n "${SEED:-}" ]; then args+=(--seed "$SEED"); fi

export KORVALEN_SIM=$sim SWEEP_DIR=$sweep_dir SWEEP_ARGS="${args[*]}" SHARDS=$shards
# shellcheck disable=SC2086  # SBATCH_EXTRA holds several options
array=$(sbatch --parsable ${SBATCH_EXTRA:-} --array="0-$((shards - 1))" \
  --output="$sweep_dir/shard-%a.log" "$here/sweep-shard.sbatch")
array=${array%%;*}
# shellcheck disable=SC2086
merge=$(sbatch --parsable ${SBATCH_EXTRA:-} --dependency="afterok:$array" --kill-on-invalid-dep=yes \
  --output="$sweep_dir/merge.log" "$here/merge.sbatch")
echo "$array ${merge%%;*}"
