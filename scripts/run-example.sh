#!/usr/bin/env bash
# Installs the package and runs the example.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-system-deps.sh
python3 -m pip install --quiet --disable-pip-version-check .
cd /tmp && python3 "$OLDPWD/examples/example.py"
