#include "cli/CliQuality.h"

bool TakeQualityFlag(QStringList &args, ConversionQuality &quality)
{
    quality = StoredConversionQuality();
    for (int i = 0; i < args.size();)
    {
        const QString arg = args[i];
        if (arg != "--quality" && !arg.startsWith("--quality="))
        {
            ++i;
            continue;
        }
        QString value = arg.mid(int(qstrlen("--quality=")));
        args.removeAt(i);
        if (arg == "--quality")
            value = i < args.size() ? args.takeAt(i) : QString();
        if (!ParseConversionQuality(value, quality))
            return false;
    }
    return true;
}
