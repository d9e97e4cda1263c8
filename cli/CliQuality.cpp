// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "cli/CliQuality.h"

#include "cli/CliArgs.h"

#include <QCoreApplication>

// Declares --quality and turns its value into a ConversionQuality. A verb calls AddQualityOption
// before it parses its arguments and TakeQualityOption afterwards.
void AddQualityOption(CCliArgs &args)
{
    args.value(
        "quality", "standard|high",
        QT_TRANSLATE_NOOP("CliArgs",
                          "high: convert with libsoxr (default: the ConversionQuality setting)"));
}

bool TakeQualityOption(CCliArgs &args, ConversionQuality &quality)
{
    // Set first, so that the stored setting stands when --quality was not given.
    quality = StoredConversionQuality();
    if (!args.isSet("quality") || ParseConversionQuality(args.valueOf("quality"), quality))
        return true;
    args.fail(QCoreApplication::translate("CliQuality", "Unknown quality '%1'.")
                  .arg(args.valueOf("quality")));
    return false;
}
