#!/usr/bin/env bash
# Set up like ./zav, build everything (always: the build tool decides what is out of date) and
# run every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
zav_install_packages
zav_build build
cd "$ZAV_ROOT/build"
ctest -j "$(nproc)" --output-on-failure --timeout 600 "$@"
