#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
# Fresh Debian 12, as root: install, build, run the whole test suite with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Further arguments go to cmake (.ci/run: -DPENDREL_WERROR=ON).
bash scripts/build.sh "$@"
bash scripts/run-tests.sh build
