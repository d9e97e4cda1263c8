// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// A request to stop the long operation that runs: set by the window when the user confirms
// "Stop the export?", by pendrel-cli on SIGINT or SIGTERM. The operations look at it between
// pages (or between slots of a whole job) and end with a "stopped" result where stopping
// loses nothing; where a step must complete once begun, they do not look.
//
// Setting it is async-signal-safe. On a thread that runs a job (see base/CancelToken.h),
// StopRequested() answers for that job's token instead, and the request here is not heard.
void RequestStop();
bool StopRequested();
void ClearStopRequest();
