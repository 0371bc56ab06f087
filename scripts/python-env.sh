# Sourced by run-example.sh and test.sh from the project's root: the project's
# own virtual environment, .venv/, made once with the first python3 on PATH.
# Everything Python goes into it, so an interpreter that refuses outside
# installs (Debian's, "externally managed") is never written to.

# Parallel jobs of every build and test run: KESTAVO_JOBS, or one per core.
jobs="${KESTAVO_JOBS:-$(nproc)}"

venv="$PWD/.venv"
if ! "$venv/bin/python" -c '' 2>/dev/null; then
  echo "making the project's Python environment .venv/ with $(command -v python3) ($(python3 -V 2>&1))"
  rm -rf "$venv"
  python3 -m venv "$venv"
fi
python="$venv/bin/python"

# install_package REQUIREMENT: builds the module where its sources changed and
# installs the package into .venv/. Both commands build the one configuration
# (warnings are errors) in the one folder, so the second compiles nothing again.
# The build backend is installed in .venv/ as well: in a fresh isolated
# environment for each install it would throw the previous build away.
install_package() {
  local log=build/pip-install.log requires status
  mkdir -p build
  echo "building the module and installing $1 into .venv/ (the first build compiles about" \
    "150 C++ files, several minutes on a few cores; later ones only what changed)"
  requires=$("$python" -c 'import tomllib; print(*tomllib.load(open("pyproject.toml", "rb"))["build-system"]["requires"])')
  # pip -v passes the build's own lines through: their progress lines are
  # shown, the whole output is kept in the log.
  set +e
  {
    # shellcheck disable=SC2086  # one word per requirement
    "$python" -m pip install --disable-pip-version-check $requires &&
      CMAKE_BUILD_PARALLEL_LEVEL="$jobs" "$python" -m pip install -v --disable-pip-version-check \
        --no-build-isolation --config-settings=cmake.define.KESTAVO_WERROR=ON "$1"
  } 2>&1 | tee "$log" | grep --line-buffered -E '^ *\[[0-9]+/[0-9]+\] |^Successfully installed'
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "installing the package failed; the whole output is in $log"
    return "$status"
  fi
}
