/*
 * Gives the song upload, download and delete handlers bodies that do nothing.
 */
#include "app/PendrelQT.h"

void PendrelQT::OnUploadSong() {}

void PendrelQT::OnDownloadSong() {}

void PendrelQT::OnDeleteSong() {}
