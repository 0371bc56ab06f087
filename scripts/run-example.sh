#!/usr/bin/env bash
# Installs the package into the project's environment (.venv/) and runs the
# example, which writes its files to build/example/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-system-deps.sh
source scripts/python-env.sh
install_package .
"$python" examples/example.py build/example
