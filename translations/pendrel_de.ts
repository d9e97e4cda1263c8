<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>AudioDecoder</name>
    <message>
        <source>it is damaged or too short to hold any sound</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid format (%1 channels, %2 frames per second)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio file &apos;%1&apos; cannot be read: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio file &apos;%1&apos; has too many channels (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio file &apos;%1&apos; cannot be decoded: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio file &apos;%1&apos; ends early: %2 of its %3 frames could be decoded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio file &apos;%1&apos; holds no sound</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio file &apos;%1&apos; is too large to be read</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CUSBPort</name>
    <message>
        <source>Data length error,need %1 bytes,got %2 bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checksum错误,算出来是%1, 包内校验是%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data length error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cmd type error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取回复码长度错误,需要%1字节,收到%2字节</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Files</name>
    <message>
        <source>Open file &apos;%1&apos; failed, it may be occupied by other process</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write file &apos;%1&apos; failed, the disk may be full</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FirmwarePackage</name>
    <message>
        <source>Open file failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Token Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File header checksum Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too many data items in package (%u, at most %u)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data%ul header checksum Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data%u cannot be read from the file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>decode bin file failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not enough memory for the package data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data%u flash map lies outside the file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data%u image lies outside the file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data%u flash map of %u bytes is too large</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data%u stored image of %u bytes is too large</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data%u image size %u is too large</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FirmwareSources</name>
    <message>
        <source>Open web firmware info failed !</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FirmwareUpdate</name>
    <message>
        <source>Data%u flash map has no sector</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space not enough !</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase sector failed,address=0x%.8X</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write data failed !</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verify data failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write data timeout !</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File not match the connected device,please confirm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pedal firmware version not known</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pedal firmware V%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>package firmware V%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>package firmware version not known</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Items to be written: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n sector erased first.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n sectors erased first.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Data%1: %2 bytes at 0x%3, flash type %4, %5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The selected firmware version less or equal to the connected device, still update ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download firmware failed !</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded package could not be saved intact as &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FlashMap</name>
    <message>
        <source>Cannot write the flash map scratch file in &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read back the flash map scratch file &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All FLASH should be same type!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s type %u is not a flash type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FLASH start address is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s address not follow the last flash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FLASH end address is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s end address 0x%.8X is below its start address 0x%.8X</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s sector size is missing or 0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s has too many sectors</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Http</name>
    <message>
        <source>cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>reply larger than %1 bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not done within %1 ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no data for %1 ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTTP status %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>another download is in progress</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PedalScan</name>
    <message>
        <source>Please replug the USB cable to enter update mode!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You should enter update mode first! For how to enter update mode, please refer to the manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 - (No device connected !)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 - (Please enter update mode !)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 - (Unknown device connected !)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 - (Connected - %2, Ver=V%3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected to a pedal of a model this program does not know (id %1). Its firmware can be updated from a local file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected to %1. This model keeps no songs; its firmware can be updated.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected to %1: no songs stored.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected to %1: 1 song stored.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Connected to %1: %n songs stored.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>No MIDI service is available on this computer, so no pedal can be found (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A pedal is plugged in but not in update mode: unplug its USB cable and plug it in again to switch it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A pedal is plugged in but not in update mode: switch it to update mode as its manual describes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 It is tried again every second.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No pedal found. Plug the pedal in with its USB cable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The pedal was disconnected during the import.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The pedal was disconnected during the export.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The pedal was disconnected during the firmware update.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PortLock</name>
    <message>
        <source>The pedal is in use by another Pendrel program (PID %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The pedal is in use by another Pendrel program.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot take the lock file &apos;%1&apos; of the pedal&apos;s port</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>%1 - %2 left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 MB/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 KB/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SafetyCopies</name>
    <message>
        <source>&apos;%1&apos; is missing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; differs from the song that was kept (length or SHA-256)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot create &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write file &apos;%1&apos; failed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SongBackup</name>
    <message>
        <source>model %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slot %u</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup is of a %1, the pedal is a %2: nothing was written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup lists %1, the pedal has %2 slots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not a song in this pedal&apos;s own format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; holds a backup already; --yes replaces it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot remove the old %1 in &apos;%2&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot create the folder &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write file &apos;%1&apos; failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read &apos;%1&apos; back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 would be replaced by %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 would be deleted (empty in the backup)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 stays (empty in the backup; --exact deletes it)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 slots to write, %2 to delete, %3 unchanged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is longer than a song can be: nothing was written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not enough room on the pedal for the backup (%1 is short of %2 blocks): nothing was written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restored %1 songs, %2 slots unchanged, %3 failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source> %n slots emptied.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source> Stopped before the next slot: restoring again completes it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Not restored: slot %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 reads back different from &apos;%2&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not imported</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no copy of its song could be kept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2, empty in the backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: empty, the backup holds &apos;%2&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 differs from &apos;%3&apos;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SongCommands</name>
    <message>
        <source>Audio files (*.wav *.flac *.aif *.aiff *.mp3 *.ogg *.opus);;All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Successful !</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device not open !</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device not support !</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read data failed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checksum error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space not enough!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File too large!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FLASH erase failed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File info erase failed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write wav flag failed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopped !</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed !</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source> %n sample was clipped at full scale.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> %n samples were clipped at full scale.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>(Damaged)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(Empty)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Overwrite warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; already exist, continue to overwrite the song?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue to delete song &apos;%1&apos; ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write file &apos;%1&apos; failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wave file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 &apos;%2&apos; cannot be converted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 &apos;%2&apos; could not be read to its end</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; holds no sound</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keeping a copy...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A copy of the song is kept first, so this takes as long as an export of it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not keep a copy of &apos;%1&apos;; nothing was changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The copy of &apos;%1&apos; is damaged: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File too large! The slot takes at most %1 seconds.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repair</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Finish it now?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Song %.3u on the pedal is damaged. Repair it now? Its last intact record is written back.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SongJournal</name>
    <message>
        <source>The last import into %1 was interrupted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The last delete of %1 was interrupted.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SongManifest</name>
    <message>
        <source>not a JSON object</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no format version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>format version %1 is newer than this program reads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no model id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no slot list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a slot without number or state</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>slot %1 listed twice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>slot %1: file name, length or SHA-256 missing or wrong</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; holds no %2: not a backup, or an unfinished one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is damaged: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write file &apos;%1&apos; failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slot %1: &apos;%2&apos; is missing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slot %1: &apos;%2&apos; has %3 bytes, the backup lists %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slot %1: cannot read &apos;%2&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slot %1: &apos;%2&apos; differs from the file that was backed up (SHA-256)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Songs</name>
    <message>
        <source>Error:Block chain %d greater than %d</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Song %1 is no longer listed on the pedal: its record could not be written. Importing the file again restores it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The import journal &apos;%1&apos; cannot be written; the pedal was not changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The journal &apos;%1&apos; cannot be written; the pedal was not changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Song %.3d -- (%.2f  MB)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateCheck</name>
    <message>
        <source>A new version(V%1) is available, would you like to download ?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Wave</name>
    <message>
        <source>Wave file &apos;%1&apos; RIFF not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; WAVEfmt not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; data segment not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; has an invalid format (channels %2, frames per second %3, block align %4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; cannot be read: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; is too large to be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unsupported format (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>integer PCM</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>format tag 0x%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>extensible, %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>extensible with an unknown sub-format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2 bits per sample, %3 %4, block align %5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>channel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>channels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid rate or channel count</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
