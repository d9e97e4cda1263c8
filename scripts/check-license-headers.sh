#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# Fails, listing them, when a source file or script lacks its licence and copyright lines;
# the files and the lines are those of scripts/add-license-headers.sh.
set -euo pipefail
exec bash "$(dirname "$0")/add-license-headers.sh" --check
