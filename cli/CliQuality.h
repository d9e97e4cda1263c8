#pragma once

#include "songs/HighQualityConverter.h"

#include <QStringList>

// The --quality flag of the verbs that convert sound (import, export, restore).
#define PENDREL_CLI_QUALITY_USAGE "[--quality standard|high]"

// Takes "--quality standard|high" (or "--quality=...") out of `args`. Without the flag the
// quality is the ConversionQuality setting the window keeps. False for a missing or unknown
// value.
bool TakeQualityFlag(QStringList &args, ConversionQuality &quality);
