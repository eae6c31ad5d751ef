#!/usr/bin/env bash
# Builds the library and stretches a short generated sound through the C interface.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "The main job (stretching audio through the C interface) arrives with the library interface."
