// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// Developer traces (qDebug and friends) go nowhere unless asked for, so that stderr carries
// only what the user is meant to read. `verbose` (a --verbose option) or PENDREL_DEBUG=1 in
// the environment lets them through. Critical and fatal messages always pass.
void InstallDebugOutput(bool verbose);
