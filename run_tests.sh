#!/usr/bin/env bash
# Set up like ./zav, build everything (always: the build tool decides what is out of date) and
# run every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
zav_install_packages
zav_build build
# Without the PMML 4.4 schema the PMML tests still run but skip validating their documents (each
# names the document in its skip line; ctest lists those tests as Skipped). CI requires the schema.
if [[ ! -s "$ZAV_ROOT/tests/codegen_pmml/schema/pmml-4-4.xsd" ]]; then
    echo "run_tests: the PMML 4.4 schema tests/codegen_pmml/schema/pmml-4-4.xsd is missing: the PMML documents are not validated (their tests show as Skipped)" >&2
fi
cd "$ZAV_ROOT/build"
ctest -j "$(nproc)" --output-on-failure --timeout 600 "$@"
