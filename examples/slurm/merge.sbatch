#!/bin/bash
# The shards' results files put together: the whole sweep's table (in the job's
# output file) and its results file. Queued by submit.sh to start once every task of
# the array has ended well (--dependency=afterok).
#
# Environment: KORVALEN_SIM, SWEEP_DIR and SHARDS, the number of shards.
#SBATCH --job-name=korvalen-merge
#SBATCH --ntasks=1
set -euo pipefail

files=()
for ((i = 0; i < SHARDS; i++)); do files+=("$SWEEP_DIR/shard-$i.csv"); done
"$KORVALEN_SIM" merge --results "$SWEEP_DIR/sweep.csv" "${files[@]}" > "$SWEEP_DIR/sweep.txt"
cat "$SWEEP_DIR/sweep.txt"
