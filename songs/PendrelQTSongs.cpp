/*
 * The three song commands do nothing; a row change overwrites the stored row.
 */
#include "app/PendrelQT.h"

void PendrelQT::OnUploadSong() {}

void PendrelQT::OnDownloadSong() {}

void PendrelQT::OnDeleteSong() {}

void PendrelQT::currentRowChanged(int currentRow)
{
    m_nCurSongRow = currentRow;
}
