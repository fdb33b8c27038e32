#!/bin/bash
# One shard of a wind sweep, as one task of a Slurm job array: task I of N runs
# shard I/N and writes its results file. Submit it through submit.sh, which also
# queues the merge.
#
# Environment (submit.sh sets it): KORVALEN_SIM, the korvalen-sim program;
# SWEEP_DIR, the shared folder for the results; SWEEP_ARGS, the sweep's options, its
# conditions and seed among them, the same for every shard.
#SBATCH --job-name=korvalen-sweep
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail

# One worker per processor that Slurm gave the task.
jobs=${SLURM_CPUS_PER_TASK:-1}
shard="$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT"
# shellcheck disable=SC2086  # SWEEP_ARGS holds several options
exec "$KORVALEN_SIM" $SWEEP_ARGS --jobs "$jobs" --shard "$shard" \
  --results "$SWEEP_DIR/shard-$SLURM_ARRAY_TASK_ID.csv"
