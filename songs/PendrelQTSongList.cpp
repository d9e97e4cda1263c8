/*
 * Keeps the latest row passed in, as is, replacing the previous one.
 */
#include "app/PendrelQT.h"

void PendrelQT::currentRowChanged(int currentRow)
{
    m_nCurSongRow = currentRow;
}
