// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "audio/HighQualityConverter.h"

class CCliArgs;

// The --quality option of the verbs that convert sound (import, export, restore).
#define PENDREL_CLI_QUALITY_USAGE "[--quality standard|high]"

void AddQualityOption(CCliArgs &args);
// The --quality given, or without it the ConversionQuality setting the window keeps. False,
// after the error and the usage line, for an unknown value.
bool TakeQualityOption(CCliArgs &args, ConversionQuality &quality);
