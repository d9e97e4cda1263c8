// pendrel-cli list: the rows of the song list, exactly as the window shows them.
#include "cli/CliSession.h"
#include "cli/CliVerbs.h"

#include "songs/CLooperSongList.h"
#include "songs/SongCommands.h"

#include <cstdio>

namespace
{
int RunList(const QStringList &args)
{
    if (!args.isEmpty())
    {
        std::fprintf(stderr, "Usage: pendrel-cli list\n");
        return 2;
    }
    CCliSession session;
    if (!session.OpenSongs())
        return 1;
    CLooperSongList &songs = session.Songs();
    for (unsigned i = 0; i < songs.count(); ++i)
    {
        std::printf("%s\n", SongRowText(songs, i).toLocal8Bit().constData());
    }
    std::fflush(stdout);
    return 0;
}
} // namespace

PENDREL_CLI_VERB("list", "list",
                 "Finds the pedal as info does and prints the rows of the song list as the "
                 "window shows them, one per line. Exit status 1 when no pedal with songs "
                 "answers or the song information cannot be loaded.",
                 RunList);
