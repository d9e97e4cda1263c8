<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>AudioDecoder</name>
    <message>
        <source>it is damaged or too short to hold any sound</source>
        <translation>sie ist beschädigt oder zu kurz, um Klang zu enthalten</translation>
    </message>
    <message>
        <source>invalid format (%1 channels, %2 frames per second)</source>
        <translation>ungültiges Format (%1 Kanäle, %2 Frames pro Sekunde)</translation>
    </message>
    <message>
        <source>Audio file &apos;%1&apos; cannot be read: %2</source>
        <translation>Die Audiodatei &apos;%1&apos; kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>Audio file &apos;%1&apos; has too many channels (%2)</source>
        <translation>Die Audiodatei &apos;%1&apos; hat zu viele Kanäle (%2)</translation>
    </message>
    <message>
        <source>Audio file &apos;%1&apos; cannot be decoded: %2</source>
        <translation>Die Audiodatei &apos;%1&apos; kann nicht dekodiert werden: %2</translation>
    </message>
    <message>
        <source>Audio file &apos;%1&apos; ends early: %2 of its %3 frames could be decoded</source>
        <translation>Die Audiodatei &apos;%1&apos; endet vorzeitig: %2 ihrer %3 Frames konnten dekodiert werden</translation>
    </message>
    <message>
        <source>Audio file &apos;%1&apos; holds no sound</source>
        <translation>Die Audiodatei &apos;%1&apos; enthält keinen Klang</translation>
    </message>
    <message>
        <source>Audio file &apos;%1&apos; is too large to be read</source>
        <translation>Die Audiodatei &apos;%1&apos; ist zu groß zum Lesen</translation>
    </message>
</context>
<context>
    <name>CJobRunner</name>
    <message numerus="yes">
        <source>%1 - then %n more</source>
        <translation>
            <numerusform>%1 - danach noch %n weiterer</numerusform>
            <numerusform>%1 - danach noch %n weitere</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CSongListModel</name>
    <message>
        <source>Waveform</source>
        <translation>Wellenform</translation>
    </message>
    <message>
        <source>Song</source>
        <translation>Song</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Beschriftung</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>Spielt</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>Wird geladen</translation>
    </message>
    <message>
        <source>No waveform of Song %1</source>
        <translation>Keine Wellenform von Song %1</translation>
    </message>
    <message>
        <source>Waveform of Song %1</source>
        <translation>Wellenform von Song %1</translation>
    </message>
</context>
<context>
    <name>CSongPlayer</name>
    <message>
        <source>No audio output is available: %1</source>
        <translation>Keine Audioausgabe verfügbar: %1</translation>
    </message>
    <message>
        <source>The sound output stopped while playing.</source>
        <translation>Die Tonausgabe hat während der Wiedergabe aufgehört.</translation>
    </message>
</context>
<context>
    <name>CUSBPort</name>
    <message>
        <source>Data length error,need %1 bytes,got %2 bytes</source>
        <translation>Fehler in der Datenlänge: %1 Bytes erwartet, %2 Bytes erhalten</translation>
    </message>
    <message>
        <source>Checksum错误,算出来是%1, 包内校验是%2</source>
        <translation>Prüfsummenfehler: berechnet %1, im Paket %2</translation>
    </message>
    <message>
        <source>Data length error</source>
        <translation>Fehler in der Datenlänge</translation>
    </message>
    <message>
        <source>Cmd type error</source>
        <translation>Falscher Befehlstyp</translation>
    </message>
    <message>
        <source>读取回复码长度错误,需要%1字节,收到%2字节</source>
        <translation>Falsche Länge des Antwortcodes: %1 Bytes erwartet, %2 Bytes erhalten</translation>
    </message>
</context>
<context>
    <name>CWidgetPrompts</name>
    <message>
        <source>Message</source>
        <translation>Meldung</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Ja</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Nein</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is a file, not a folder. Choose another name.</source>
        <translation>&apos;%1&apos; ist eine Datei, kein Ordner. Wählen Sie einen anderen Namen.</translation>
    </message>
    <message>
        <source>The folder &apos;%1&apos; could not be created.</source>
        <translation>Der Ordner &apos;%1&apos; konnte nicht angelegt werden.</translation>
    </message>
</context>
<context>
    <name>Cli</name>
    <message>
        <source>Nothing was written; --yes replaces it.</source>
        <translation>Nichts wurde geschrieben; --yes ersetzt sie.</translation>
    </message>
    <message>
        <source>The pedal&apos;s reply to the identity query was bad, twice: its model is not known. Unplug it, plug it in again and retry.</source>
        <translation>Die Antwort des Pedals auf die Kennungsabfrage war zweimal fehlerhaft: sein Modell ist nicht bekannt. Bitte ausstecken, wieder einstecken und erneut versuchen.</translation>
    </message>
    <message>
        <source>The journal &apos;%1&apos; is of a change on another pedal (%2), not this one: %3</source>
        <translation>Das Protokoll &apos;%1&apos; gehört zu einer Änderung an einem anderen Pedal (%2), nicht an diesem: %3</translation>
    </message>
    <message>
        <source>The journal &apos;%1&apos; does not fit this pedal.</source>
        <translation>Das Protokoll &apos;%1&apos; passt nicht zu diesem Pedal.</translation>
    </message>
    <message>
        <source>It was left as it is; connect that pedal and run &apos;pendrel-cli repair&apos;, or remove it with &apos;pendrel-cli repair --discard&apos;.</source>
        <translation>Es blieb, wie es ist; bitte jenes Pedal anschließen und &apos;pendrel-cli repair&apos; ausführen, oder es mit &apos;pendrel-cli repair --discard&apos; entfernen.</translation>
    </message>
</context>
<context>
    <name>CliArgs</name>
    <message>
        <source>Options:</source>
        <translation>Optionen:</translation>
    </message>
    <message>
        <source>show this text</source>
        <translation>diesen Text zeigen</translation>
    </message>
    <message>
        <source>The options of every verb (--quiet, --verbose, --no-safety-copy, --port NAME), the exit statuses and the environment: pendrel-cli --help. After &quot;--&quot; every word is an argument, also one that begins with a dash.</source>
        <translation>Die Optionen jedes Befehls (--quiet, --verbose, --no-safety-copy, --port NAME), die Rückgabewerte und die Umgebung: pendrel-cli --help. Nach „--“ ist jedes Wort ein Argument, auch eines, das mit einem Bindestrich beginnt.</translation>
    </message>
    <message>
        <source>replace a backup the folder holds</source>
        <translation>eine Sicherung im Ordner ersetzen</translation>
    </message>
    <message>
        <source>write the songs (without it: print what would change)</source>
        <translation>die Songs schreiben (ohne: ausgeben, was sich ändern würde)</translation>
    </message>
    <message>
        <source>empty the slots that are empty in the backup</source>
        <translation>die Plätze leeren, die in der Sicherung leer sind</translation>
    </message>
    <message>
        <source>write a package made for another model</source>
        <translation>ein Paket für ein anderes Modell schreiben</translation>
    </message>
    <message>
        <source>the web list&apos;s package NAME instead of a file</source>
        <translation>statt einer Datei das Paket NAME der Liste aus dem Netz</translation>
    </message>
    <message>
        <source>--web: write a package that is not newer than the pedal&apos;s firmware</source>
        <translation>--web: ein Paket schreiben, das nicht neuer als die Firmware des Pedals ist</translation>
    </message>
    <message>
        <source>print a JSON array instead, one object a pedal: port, model_id, model, firmware, raw</source>
        <translation>stattdessen ein JSON-Array ausgeben, ein Objekt je Pedal: port, model_id, model, firmware, raw</translation>
    </message>
    <message>
        <source>high: convert with libsoxr (default: the ConversionQuality setting)</source>
        <translation>high: mit libsoxr umwandeln (Vorgabe: die Einstellung ConversionQuality)</translation>
    </message>
    <message>
        <source>repair (without it: say what would be done)</source>
        <translation>reparieren (ohne: sagen, was getan würde)</translation>
    </message>
    <message>
        <source>remove the journal of a change that cannot be finished</source>
        <translation>das Protokoll einer Änderung entfernen, die sich nicht abschließen lässt</translation>
    </message>
    <message>
        <source>keep the pedal&apos;s 46875 Hz (a bit-exact copy)</source>
        <translation>die 46875 Hz des Pedals behalten (eine bitgenaue Kopie)</translation>
    </message>
    <message>
        <source>replace a file that is there</source>
        <translation>eine vorhandene Datei ersetzen</translation>
    </message>
    <message>
        <source>overwrite a slot that holds a song</source>
        <translation>einen Platz überschreiben, der einen Song enthält</translation>
    </message>
    <message>
        <source>delete without asking</source>
        <translation>ohne Nachfrage löschen</translation>
    </message>
    <message>
        <source>list: print a JSON array, one object a copy</source>
        <translation>list: ein JSON-Array ausgeben, ein Objekt je Kopie</translation>
    </message>
    <message>
        <source>restore: overwrite a slot that holds a song; export: replace a file that is there</source>
        <translation>restore: einen Platz überschreiben, der einen Song enthält; export: eine vorhandene Datei ersetzen</translation>
    </message>
    <message>
        <source>export: keep the copy&apos;s 46875 Hz</source>
        <translation>export: die 46875 Hz der Kopie behalten</translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation>Aufruf:</translation>
    </message>
    <message>
        <source>read every song again, also those the pedal confirms unchanged</source>
        <translation>jeden Song neu lesen, auch die, die das Pedal als unverändert bestätigt</translation>
    </message>
    <message>
        <source>confirm each slot by its record and the pedal&apos;s block checksums instead of reading it</source>
        <translation>jeden Platz über seinen Eintrag und die Blockprüfsummen des Pedals bestätigen, statt ihn zu lesen</translation>
    </message>
    <message>
        <source>add each song&apos;s length (m:ss.s) and label after the row text</source>
        <translation>Länge (m:ss.s) und Bezeichnung jedes Songs nach dem Zeilentext anfügen</translation>
    </message>
    <message>
        <source>read each song written back whole and compare it with its file (without it: the pedal&apos;s checksum of each block, which misses bytes that trade places within a block)</source>
        <translation>jeden geschriebenen Song ganz zurücklesen und mit seiner Datei vergleichen (ohne: die Prüfsumme des Pedals über jeden Block, der Bytes entgehen, die innerhalb eines Blocks die Plätze tauschen)</translation>
    </message>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>Unbekannte Option &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>print a JSON object instead: equal, differences (each: slot, difference, file, text)</source>
        <translation>stattdessen ein JSON-Objekt ausgeben: equal, differences (jeweils: slot, difference, file, text)</translation>
    </message>
    <message>
        <source>print a JSON object instead: title, connected, port, model_id, model, firmware, identity3; without a pedal: title, connected, error</source>
        <translation>stattdessen ein JSON-Objekt ausgeben: title, connected, port, model_id, model, firmware, identity3; ohne Pedal: title, connected, error</translation>
    </message>
    <message>
        <source>print a JSON array instead, one object a slot: slot, row, bytes, frames, seconds, label, damaged, state (empty, song or damaged); without a pedal an object: connected, error</source>
        <translation>stattdessen ein JSON-Array ausgeben, ein Objekt je Platz: slot, row, bytes, frames, seconds, label, damaged, state (empty, song oder damaged); ohne Pedal ein Objekt: connected, error</translation>
    </message>
</context>
<context>
    <name>CliBackup</name>
    <message>
        <source>Stopped: the backup is unfinished (it has no pendrel-backup.json)</source>
        <translation>Angehalten: die Sicherung ist unvollständig (sie hat keine pendrel-backup.json)</translation>
    </message>
    <message>
        <source>%1 - the backup is unfinished (it has no pendrel-backup.json)</source>
        <translation>%1 - die Sicherung ist unvollständig (sie hat keine pendrel-backup.json)</translation>
    </message>
    <message>
        <source>Nothing was changed; --yes restores</source>
        <translation>Nichts wurde geändert; --yes stellt wieder her</translation>
    </message>
    <message>
        <source>The pedal holds the songs of the backup</source>
        <translation>Das Pedal enthält die Songs der Sicherung</translation>
    </message>
    <message numerus="yes">
        <source>%n unchanged song confirmed by the pedal; its file was kept</source>
        <translation>
            <numerusform>%n unveränderter Song vom Pedal bestätigt; seine Datei wurde behalten</numerusform>
            <numerusform>%n unveränderte Songs vom Pedal bestätigt; ihre Dateien wurden behalten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n unchanged songs confirmed by the pedal; their files were kept</source>
        <translation>
            <numerusform>%n unveränderter Song vom Pedal bestätigt; seine Datei wurde behalten</numerusform>
            <numerusform>%n unveränderte Songs vom Pedal bestätigt; ihre Dateien wurden behalten</numerusform>
        </translation>
    </message>
    <message>
        <source>Labels to restore: %1</source>
        <translation>Wiederherzustellende Labels: %1</translation>
    </message>
    <message numerus="yes">
        <source>Backed up %n song to &apos;%1&apos;</source>
        <translation>
            <numerusform>%n Song in &apos;%1&apos; gesichert</numerusform>
            <numerusform>%n Songs in &apos;%1&apos; gesichert</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Backed up %n songs to &apos;%1&apos;</source>
        <translation>
            <numerusform>%n Song in &apos;%1&apos; gesichert</numerusform>
            <numerusform>%n Songs in &apos;%1&apos; gesichert</numerusform>
        </translation>
    </message>
    <message>
        <source>(--read-back reads each song written back whole instead)</source>
        <translation>(--read-back liest stattdessen jeden geschriebenen Song ganz zurück)</translation>
    </message>
</context>
<context>
    <name>CliFirmware</name>
    <message>
        <source>Download firmware list failed !</source>
        <translation>Herunterladen der Firmware-Liste fehlgeschlagen!</translation>
    </message>
    <message>
        <source>The connected device is not in the model table, update from a local file</source>
        <translation>Das angeschlossene Gerät steht nicht in der Modelltabelle; bitte aus einer lokalen Datei aktualisieren</translation>
    </message>
    <message>
        <source>Successful!</source>
        <translation>Erfolgreich!</translation>
    </message>
    <message>
        <source>Failed!</source>
        <translation>Fehlgeschlagen!</translation>
    </message>
    <message>
        <source>model number: %1</source>
        <translation>Modellnummer: %1</translation>
    </message>
    <message>
        <source>items: %1</source>
        <translation>Teile: %1</translation>
    </message>
    <message>
        <source>Data%u flash map has no sector</source>
        <translation>Die Flash-Belegung von Data%u hat keinen Sektor</translation>
    </message>
    <message>
        <source>item %u: flash type %u, start address 0x%.8X, %u sectors, map total %u bytes, stored %u bytes, unpacked %u bytes</source>
        <translation>Teil %u: Flash-Typ %u, Startadresse 0x%.8X, %u Sektoren, Belegung insgesamt %u Bytes, gespeichert %u Bytes, entpackt %u Bytes</translation>
    </message>
    <message>
        <source>No firmware named &apos;%1&apos; in the list</source>
        <translation>Keine Firmware namens &apos;%1&apos; in der Liste</translation>
    </message>
</context>
<context>
    <name>CliInfo</name>
    <message>
        <source>Model id: %1</source>
        <translation>Modellkennung: %1</translation>
    </message>
    <message>
        <source>Firmware version: %1</source>
        <translation>Firmware-Version: %1</translation>
    </message>
    <message>
        <source>Identity word 3: 0x%08X</source>
        <translation>Kennungswort 3: 0x%08X</translation>
    </message>
</context>
<context>
    <name>CliLabel</name>
    <message>
        <source>&apos;%1&apos; holds no song to label</source>
        <translation>&apos;%1&apos; enthält keinen Song, der eine Bezeichnung bekommen könnte</translation>
    </message>
    <message>
        <source>The label of &apos;%1&apos; could not be kept</source>
        <translation>Die Bezeichnung von &apos;%1&apos; konnte nicht gespeichert werden</translation>
    </message>
    <message>
        <source>The label of &apos;%1&apos; was cleared</source>
        <translation>Die Bezeichnung von &apos;%1&apos; wurde entfernt</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is labelled &apos;%2&apos;</source>
        <translation>&apos;%1&apos; heißt jetzt &apos;%2&apos;</translation>
    </message>
</context>
<context>
    <name>CliMain</name>
    <message>
        <source>  --port NAME  talk to the pedal on the MIDI port NAME (see the ports
             verb) when several are connected
  -V, --version  print the version and exit
  -h, --help     print this text; VERB -h: the verb&apos;s options

An option&apos;s value may follow it or an &quot;=&quot; (--quality=high). After &quot;--&quot;
every word is an argument, also one that begins with a dash. FILE may be
&quot;-&quot;: standard output for an export, standard input for an import (WAV).

Verbs:
</source>
        <translation>  --port NAME  mit dem Pedal am MIDI-Anschluss NAME sprechen (siehe den
             Befehl ports), wenn mehrere angeschlossen sind
  -V, --version  die Version ausgeben und beenden
  -h, --help     diesen Text ausgeben; BEFEHL -h: die Optionen des Befehls

Der Wert einer Option darf ihr folgen oder nach einem &quot;=&quot; stehen
(--quality=high). Nach &quot;--&quot; ist jedes Wort ein Argument, auch eines, das
mit einem Bindestrich beginnt. FILE darf &quot;-&quot; sein: die Standardausgabe
für einen Export, die Standardeingabe für einen Import (WAV).

Befehle:
</translation>
    </message>
    <message>
        <source>  130  stopped by Ctrl-C (SIGINT); nothing was left half done
  143  stopped by SIGTERM; nothing was left half done
</source>
        <translation>  130  mit Strg-C (SIGINT) angehalten; nichts blieb halb fertig
  143  mit SIGTERM angehalten; nichts blieb halb fertig
</translation>
    </message>
    <message>
        <source>Usage: pendrel-cli [--quiet | --verbose] [--no-safety-copy] [--port NAME] VERB
                   [ARGUMENTS]

Talks to a Marvane looper pedal over MIDI, as the Pendrel window does.
Messages the window would show in a box are printed on stderr, one line
each; on a terminal a progress line shows how far a transfer is.

Options (anywhere on the line):
  --quiet    print only errors
  --verbose  print the developer&apos;s debug traces too
  --no-safety-copy  overwrite or delete a song without keeping a copy
             of it first (see the trash verb)
</source>
        <translation>Aufruf: pendrel-cli [--quiet | --verbose] [--no-safety-copy] [--port NAME] BEFEHL
                    [ARGUMENTE]

Spricht über MIDI mit einem Marvane-Looper-Pedal, wie das Pendrel-Fenster.
Meldungen, die das Fenster in einem Dialog zeigen würde, erscheinen auf
stderr, eine je Zeile; auf einem Terminal zeigt eine Fortschrittszeile,
wie weit eine Übertragung ist.

Optionen (überall in der Zeile):
  --quiet    nur Fehler ausgeben
  --verbose  auch die Debug-Ausgaben der Entwickler ausgeben
  --no-safety-copy  einen Song überschreiben oder löschen, ohne vorher
             eine Kopie aufzubewahren (siehe den Befehl trash)
</translation>
    </message>
    <message>
        <source>
Environment:
  PENDREL_MIDI_SOCKET=PATH[:PATH...]
                            talk to simulated pedals on Unix sockets
  PENDREL_MIDI_API=NAME     RtMidi API to use (alsa, jack)
  PENDREL_PORT=NAME         as --port NAME
  PENDREL_HOME=DIR          keep settings, log and scratch files in DIR
  PENDREL_DEBUG=1           as --verbose

Exit status:
  0    success
  1    failure (the message says what went wrong)
  2    usage: unknown verb, wrong arguments, a slot the pedal does not have
  3    declined: a question was not answered Yes (--yes missing)
</source>
        <translation>
Umgebung:
  PENDREL_MIDI_SOCKET=PATH[:PATH...]
                            mit simulierten Pedalen über Unix-Sockets sprechen
  PENDREL_MIDI_API=NAME     die zu nutzende RtMidi-API (alsa, jack)
  PENDREL_PORT=NAME         wie --port NAME
  PENDREL_HOME=DIR          Einstellungen, Protokoll und Hilfsdateien in DIR
  PENDREL_DEBUG=1           wie --verbose

Rückgabewerte:
  0    Erfolg
  1    Fehler (die Meldung sagt, was schiefging)
  2    Aufruf: unbekannter Befehl, falsche Argumente, ein Platz, den das Pedal
       nicht hat
  3    abgelehnt: eine Frage wurde nicht mit Ja beantwortet (--yes fehlt)
</translation>
    </message>
    <message>
        <source>Missing value after &apos;--port&apos;.</source>
        <translation>Nach &apos;--port&apos; fehlt ein Wert.</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos; after --version.</source>
        <translation>Unerwartetes Argument &apos;%1&apos; nach --version.</translation>
    </message>
    <message>
        <source>unknown verb &apos;%1&apos;</source>
        <translation>unbekannter Befehl &apos;%1&apos;</translation>
    </message>
</context>
<context>
    <name>CliOutput</name>
    <message>
        <source>Cannot write the output: %1</source>
        <translation>Die Ausgabe kann nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>File &apos;%1&apos; does not exist</source>
        <translation>Die Datei &apos;%1&apos; existiert nicht</translation>
    </message>
</context>
<context>
    <name>CliPorts</name>
    <message>
        <source>update mode</source>
        <translation>Update-Modus</translation>
    </message>
    <message>
        <source>The port &apos;%1&apos; is in use by another Pendrel program.</source>
        <translation>Der Anschluss &apos;%1&apos; wird von einem anderen Pendrel-Programm benutzt.</translation>
    </message>
    <message>
        <source>No device connected !</source>
        <translation>Kein Gerät angeschlossen!</translation>
    </message>
</context>
<context>
    <name>CliQuality</name>
    <message>
        <source>Unknown quality &apos;%1&apos;.</source>
        <translation>Unbekannte Qualität &apos;%1&apos;.</translation>
    </message>
</context>
<context>
    <name>CliRepair</name>
    <message>
        <source>Nothing to repair.</source>
        <translation>Nichts zu reparieren.</translation>
    </message>
    <message>
        <source>The journal &apos;%1&apos; was removed.</source>
        <translation>Das Protokoll &apos;%1&apos; wurde entfernt.</translation>
    </message>
    <message>
        <source>%1 It would be finished.</source>
        <translation>%1 Es würde abgeschlossen.</translation>
    </message>
    <message>
        <source>Song %.3u on the pedal is damaged. Its last intact record would be written back.</source>
        <translation>Song %.3u auf dem Pedal ist beschädigt. Sein letzter intakter Eintrag würde zurückgeschrieben.</translation>
    </message>
    <message>
        <source>Nothing was changed; run &apos;pendrel-cli repair --yes&apos; to repair.</source>
        <translation>Nichts wurde geändert; &apos;pendrel-cli repair --yes&apos; repariert.</translation>
    </message>
</context>
<context>
    <name>CliSession</name>
    <message>
        <source>No device connected !</source>
        <translation>Kein Gerät angeschlossen!</translation>
    </message>
    <message>
        <source>No pedal answers on the MIDI port &apos;%1&apos;; &apos;pendrel-cli ports&apos; lists the pedals</source>
        <translation>Am MIDI-Anschluss &apos;%1&apos; antwortet kein Pedal; &apos;pendrel-cli ports&apos; listet die Pedale auf</translation>
    </message>
    <message>
        <source>The connected pedal keeps no songs.</source>
        <translation>Das angeschlossene Pedal speichert keine Songs.</translation>
    </message>
    <message>
        <source>Load song info failed !</source>
        <translation>Die Songinformationen konnten nicht geladen werden!</translation>
    </message>
    <message>
        <source>Song %.3u on the pedal is damaged. Run &apos;pendrel-cli repair&apos; to repair it.</source>
        <translation>Song %.3u auf dem Pedal ist beschädigt. &apos;pendrel-cli repair&apos; repariert ihn.</translation>
    </message>
    <message>
        <source>%1 Run &apos;pendrel-cli repair&apos; to finish it.</source>
        <translation>%1 &apos;pendrel-cli repair&apos; schließt es ab.</translation>
    </message>
    <message>
        <source>model %1</source>
        <translation>Modell %1</translation>
    </message>
    <message>
        <source>Slot %1 does not exist: this pedal has %2 %3</source>
        <translation>Platz %1 existiert nicht: dieses Pedal hat %2 %3</translation>
    </message>
    <message>
        <source>slot</source>
        <translation>Platz</translation>
    </message>
    <message>
        <source>slots</source>
        <translation>Plätze</translation>
    </message>
</context>
<context>
    <name>CliSongs</name>
    <message>
        <source>Standard output is a terminal: redirect the export to a file or a pipe</source>
        <translation>Die Standardausgabe ist ein Terminal: den Export in eine Datei oder eine Pipe umleiten</translation>
    </message>
    <message>
        <source>Standard input is a terminal: pipe a WAV file into the import</source>
        <translation>Die Standardeingabe ist ein Terminal: eine WAV-Datei per Pipe in den Import leiten</translation>
    </message>
    <message>
        <source>Standard input holds no WAV file: only WAV can be imported from standard input (FLAC, AIFF, MP3, Ogg and Opus are read with seeks); give the file&apos;s name instead</source>
        <translation>Die Standardeingabe enthält keine WAV-Datei: nur WAV kann von der Standardeingabe importiert werden (FLAC, AIFF, MP3, Ogg und Opus werden mit Sprüngen gelesen); bitte stattdessen den Dateinamen angeben</translation>
    </message>
    <message>
        <source>Cannot read standard input: %1</source>
        <translation>Die Standardeingabe kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>Write file &apos;%1&apos; failed</source>
        <translation>Die Datei &apos;%1&apos; konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Slot %1 holds no song</source>
        <translation>Platz %1 enthält keinen Song</translation>
    </message>
    <message>
        <source>Standard input holds more sound than the pedal can keep in a song (%1 at most); nothing was written</source>
        <translation>Die Standardeingabe enthält mehr Klang, als das Pedal in einem Song aufbewahren kann (höchstens %1); nichts wurde geschrieben</translation>
    </message>
    <message>
        <source>standard input</source>
        <translation>Standardeingabe</translation>
    </message>
</context>
<context>
    <name>CliTrash</name>
    <message>
        <source>No safety copy &apos;%1&apos;; &apos;pendrel-cli trash&apos; lists them</source>
        <translation>Keine Sicherheitskopie &apos;%1&apos;; &apos;pendrel-cli trash&apos; listet sie auf</translation>
    </message>
</context>
<context>
    <name>CliVerbs</name>
    <message>
        <source>Lists the MIDI port pairs a pedal answers on, one a line: the port&apos;s name, the model and the firmware version, separated by tabs. --port NAME (or PENDREL_PORT=NAME) then picks one of them. Exit status 1 when no pedal answers.</source>
        <translation>Listet die MIDI-Anschlusspaare auf, an denen ein Pedal antwortet, eines je Zeile: Name des Anschlusses, Modell und Firmware-Version, durch Tabulatoren getrennt. --port NAME (oder PENDREL_PORT=NAME) wählt dann eines davon. Rückgabewert 1, wenn kein Pedal antwortet.</translation>
    </message>
    <message>
        <source>Exports song SLOT (from 1, as list shows it) to a 48000 Hz 24-bit WAV file; --native keeps the pedal&apos;s 46875 Hz for a bit-exact backup; --quality high resamples with libsoxr (default: the ConversionQuality setting).</source>
        <translation>Exportiert Song SLOT (ab 1, wie list ihn zeigt) in eine WAV-Datei mit 48000 Hz und 24 Bit; --native behält die 46875 Hz des Pedals für eine bitgenaue Sicherung; --quality high wandelt mit libsoxr um (Vorgabe: die Einstellung ConversionQuality).</translation>
    </message>
    <message>
        <source>Deletes song SLOT; asks for --yes first.</source>
        <translation>Löscht Song SLOT; verlangt vorher --yes.</translation>
    </message>
    <message>
        <source>Lists the copies of overwritten and deleted songs, newest first, one a line beginning with its ID; restore puts one back into SLOT (overwriting a song only with --yes), export saves one as a 48000 Hz WAV file (--native: as kept, 46875 Hz).</source>
        <translation>Listet die Kopien überschriebener und gelöschter Songs auf, die neuesten zuerst, eine je Zeile, beginnend mit ihrer ID; restore legt eine in SLOT zurück (einen Song überschreibt es nur mit --yes), export speichert eine als WAV-Datei mit 48000 Hz (--native: wie aufbewahrt, 46875 Hz).</translation>
    </message>
    <message>
        <source>Checks a firmware package and prints its model number and, per item, the flash type, start address, sectors and map size and the image sizes.</source>
        <translation>Prüft ein Firmware-Paket und gibt seine Modellnummer und je Teil Flash-Typ, Startadresse, Sektoren, Größe der Belegung und die Abbildgrößen aus.</translation>
    </message>
    <message>
        <source>Writes a firmware package (a local file, or the web list&apos;s package NAME) into the pedal. --ignore-model writes a package made for another model; --yes writes a web package that is not newer than the pedal&apos;s firmware.</source>
        <translation>Schreibt ein Firmware-Paket (eine lokale Datei oder das Paket NAME der Liste aus dem Netz) ins Pedal. --ignore-model schreibt ein Paket für ein anderes Modell; --yes schreibt ein Paket aus dem Netz, das nicht neuer als die Firmware des Pedals ist.</translation>
    </message>
    <message>
        <source>Prints the names of the web firmware list for the connected pedal.</source>
        <translation>Gibt die Namen der Firmware-Liste aus dem Netz für das angeschlossene Pedal aus.</translation>
    </message>
    <message>
        <source>Finds the pedal as the window does and prints the window&apos;s title for it (first line), then the identity words. Exit status 0 when a pedal answers in packet mode, 1 otherwise.</source>
        <translation>Sucht das Pedal wie das Fenster und gibt den Fenstertitel dafür aus (erste Zeile), dann die Kennungswörter. Rückgabewert 0, wenn ein Pedal im Paketmodus antwortet, sonst 1.</translation>
    </message>
    <message>
        <source>Finishes an import or delete that an unplug cut off (when its journal matches this pedal) and repairs damaged slots. Without --yes it says what it would do, changes nothing and exits 3; exit 0 when nothing needs repair. --discard removes the journal of a change that cannot be finished (another pedal&apos;s).</source>
        <translation>Schließt einen Import oder ein Löschen ab, das ein Ausstecken unterbrochen hat (wenn sein Protokoll zu diesem Pedal passt), und repariert beschädigte Plätze. Ohne --yes sagt es, was es tun würde, ändert nichts und endet mit 3; 0, wenn nichts zu reparieren ist. --discard entfernt das Protokoll einer Änderung, die sich nicht abschließen lässt (die eines anderen Pedals).</translation>
    </message>
    <message>
        <source>Copies every song into folder DIR (created), one native WAV file per song and pendrel-backup.json; a folder holding a backup is replaced only with --yes. A backup of this pedal is brought up to date: slots the pedal confirms unchanged keep their files; --full reads every song again.</source>
        <translation>Kopiert jeden Song in den Ordner DIR (wird angelegt), eine native WAV-Datei je Song und pendrel-backup.json; ein Ordner mit einer Sicherung wird nur mit --yes ersetzt. Eine Sicherung dieses Pedals wird auf den neuesten Stand gebracht: Plätze, die das Pedal als unverändert bestätigt, behalten ihre Dateien; --full liest jeden Song neu.</translation>
    </message>
    <message>
        <source>Compares the pedal with the backup in DIR and prints the slots that differ; exit status 0 when equal. --quick confirms each slot by its record and the pedal&apos;s checksums over its blocks and over ranges drawn at random, computed from the backup&apos;s files, instead of reading it (bytes moved only a short way within a block can pass).</source>
        <translation>Vergleicht das Pedal mit der Sicherung in DIR und gibt die abweichenden Plätze aus; Exit-Status 0 bei Gleichheit. --quick bestätigt jeden Platz über seinen Eintrag und die Prüfsummen des Pedals über seine Blöcke und über zufällig gewählte Bereiche, berechnet aus den Dateien der Sicherung, statt ihn zu lesen (Bytes, die innerhalb eines Blocks nur ein kurzes Stück verschoben sind, können unbemerkt bleiben).</translation>
    </message>
    <message>
        <source>Gives song SLOT the label TEXT, kept on this computer with the recording; without TEXT clears it. The label goes into backups and safety copies.</source>
        <translation>Gibt dem Song SLOT die Bezeichnung TEXT, auf diesem Computer mit der Aufnahme gespeichert; ohne TEXT wird sie entfernt. Die Bezeichnung geht in Sicherungen und Sicherheitskopien mit.</translation>
    </message>
    <message>
        <source>Finds the pedal as info does and prints the rows of the song list as the window shows them, one per line; --long adds each song&apos;s length (m:ss.s) and label after the row text. Exit status 1 when no pedal with songs answers or the song information cannot be loaded.</source>
        <translation>Sucht das Pedal wie info und gibt die Zeilen der Songliste so aus, wie das Fenster sie zeigt, eine je Zeile; --long fügt Länge (m:ss.s) und Bezeichnung jedes Songs nach dem Zeilentext an. Exit-Status 1, wenn kein Pedal mit Songs antwortet oder die Songinformationen nicht geladen werden können.</translation>
    </message>
    <message>
        <source>Puts the songs of the backup in DIR back onto the pedal after checking all of it; without --yes prints what would change. Slots empty in the backup keep their songs unless --exact. Each song written is checked by the pedal&apos;s checksum of each of its blocks; --read-back reads it back whole instead, the only check that sees two bytes of a block that traded places.</source>
        <translation>Schreibt die Songs der Sicherung in DIR zurück aufs Pedal, nachdem alles geprüft ist; ohne --yes wird ausgegeben, was sich ändern würde. Plätze, die in der Sicherung leer sind, behalten ihre Songs, außer mit --exact. Jeder geschriebene Song wird mit der Prüfsumme des Pedals über jeden seiner Blöcke geprüft; --read-back liest ihn stattdessen ganz zurück, die einzige Prüfung, die zwei vertauschte Bytes eines Blocks bemerkt.</translation>
    </message>
    <message>
        <source>Imports an audio file (WAV, FLAC, AIFF, MP3, Ogg, Opus, ...) into song SLOT; a slot holding a song is overwritten only with --yes; --quality high converts with libsoxr and mixes stereo to mono (default: the ConversionQuality setting).</source>
        <translation>Importiert eine Audiodatei (WAV, FLAC, AIFF, MP3, Ogg, Opus, ...) in Song SLOT; ein Platz mit einem Song wird nur mit --yes überschrieben; --quality high wandelt mit libsoxr um und mischt Stereo zu Mono (Vorgabe: die Einstellung ConversionQuality).</translation>
    </message>
</context>
<context>
    <name>Files</name>
    <message>
        <source>Cannot open &apos;%1&apos;: the name is too long</source>
        <translation>&apos;%1&apos; kann nicht geöffnet werden: der Name ist zu lang</translation>
    </message>
    <message>
        <source>Cannot open &apos;%1&apos;: the folder &apos;%2&apos; does not exist</source>
        <translation>&apos;%1&apos; kann nicht geöffnet werden: der Ordner &apos;%2&apos; existiert nicht</translation>
    </message>
    <message>
        <source>Cannot open &apos;%1&apos;: it does not exist</source>
        <translation>&apos;%1&apos; kann nicht geöffnet werden: die Datei existiert nicht</translation>
    </message>
    <message>
        <source>Cannot write &apos;%1&apos;: %2</source>
        <translation>&apos;%1&apos; kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>the file came out short</source>
        <translation>die Datei wurde zu kurz</translation>
    </message>
    <message>
        <source>&apos;%1&apos; does not exist</source>
        <translation>&apos;%1&apos; existiert nicht</translation>
    </message>
    <message>
        <source>Cannot read &apos;%1&apos;: %2</source>
        <translation>&apos;%1&apos; kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a regular file (a folder, a named pipe or a device)</source>
        <translation>&apos;%1&apos; ist keine normale Datei (ein Ordner, eine benannte Pipe oder ein Gerät)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is too large (%2 bytes) to be what it should be; it is damaged or another file</source>
        <translation>&apos;%1&apos; ist zu groß (%2 Bytes) für das, was sie sein sollte; sie ist beschädigt oder eine andere Datei</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a regular file</source>
        <translation>&apos;%1&apos; ist keine normale Datei</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is too large</source>
        <translation>&apos;%1&apos; ist zu groß</translation>
    </message>
    <message>
        <source>the settings were not saved (is the disk full?)</source>
        <translation>die Einstellungen wurden nicht gespeichert (ist der Datenträger voll?)</translation>
    </message>
    <message>
        <source>Open file &apos;%1&apos; failed, it may be occupied by other process</source>
        <translation>Die Datei &apos;%1&apos; konnte nicht geöffnet werden; vielleicht ist sie von einem anderen Prozess belegt</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is a link: Pendrel never opens a file of its own through a link, which could point at any file. Remove the link: rm &apos;%1&apos;</source>
        <translation>&apos;%1&apos; ist ein Link: Pendrel öffnet eine eigene Datei nie über einen Link, der auf eine beliebige Datei zeigen könnte. Bitte den Link entfernen: rm &apos;%1&apos;</translation>
    </message>
    <message>
        <source>&apos;%1&apos; was replaced while it was being opened</source>
        <translation>&apos;%1&apos; wurde ersetzt, während sie geöffnet wurde</translation>
    </message>
</context>
<context>
    <name>FirmwarePackage</name>
    <message>
        <source>Open file failed</source>
        <translation>Die Datei konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>File Token Error</source>
        <translation>Falsche Dateikennung</translation>
    </message>
    <message>
        <source>File header checksum Error</source>
        <translation>Falsche Prüfsumme des Dateikopfs</translation>
    </message>
    <message>
        <source>Too many data items in package (%u, at most %u)</source>
        <translation>Zu viele Datenteile im Paket (%u, höchstens %u)</translation>
    </message>
    <message>
        <source>Data%ul header checksum Error</source>
        <translation>Falsche Prüfsumme im Kopf von Data%u</translation>
    </message>
    <message>
        <source>Data%u cannot be read from the file</source>
        <translation>Data%u kann nicht aus der Datei gelesen werden</translation>
    </message>
    <message>
        <source>decode bin file failed</source>
        <translation>Die Binärdatei konnte nicht dekodiert werden</translation>
    </message>
    <message>
        <source>Not enough memory for the package data</source>
        <translation>Nicht genug Arbeitsspeicher für die Paketdaten</translation>
    </message>
    <message>
        <source>Data%u flash map lies outside the file</source>
        <translation>Die Flash-Belegung von Data%u liegt außerhalb der Datei</translation>
    </message>
    <message>
        <source>Data%u image lies outside the file</source>
        <translation>Das Abbild von Data%u liegt außerhalb der Datei</translation>
    </message>
    <message>
        <source>Data%u flash map of %u bytes is too large</source>
        <translation>Die Flash-Belegung von Data%u ist mit %u Bytes zu groß</translation>
    </message>
    <message>
        <source>Data%u stored image of %u bytes is too large</source>
        <translation>Das gespeicherte Abbild von Data%u ist mit %u Bytes zu groß</translation>
    </message>
    <message>
        <source>Data%u image size %u is too large</source>
        <translation>Data%u: die Abbildgröße %u ist zu groß</translation>
    </message>
</context>
<context>
    <name>FirmwareSources</name>
    <message>
        <source>Open web firmware info failed !</source>
        <translation>Die Firmware-Liste aus dem Netz konnte nicht geöffnet werden!</translation>
    </message>
</context>
<context>
    <name>FirmwareUpdate</name>
    <message>
        <source>Data%u flash map has no sector</source>
        <translation>Die Flash-Belegung von Data%u hat keinen Sektor</translation>
    </message>
    <message>
        <source>Space not enough !</source>
        <translation>Nicht genug Platz!</translation>
    </message>
    <message>
        <source>Erase sector failed,address=0x%.8X</source>
        <translation>Löschen des Sektors fehlgeschlagen, Adresse=0x%.8X</translation>
    </message>
    <message>
        <source>Write data failed !</source>
        <translation>Schreiben der Daten fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Verify data failed</source>
        <translation>Prüfen der Daten fehlgeschlagen</translation>
    </message>
    <message>
        <source>Write data timeout !</source>
        <translation>Zeitüberschreitung beim Schreiben der Daten!</translation>
    </message>
    <message>
        <source>File not match the connected device,please confirm</source>
        <translation>Die Datei passt nicht zum angeschlossenen Gerät, bitte prüfen</translation>
    </message>
    <message>
        <source>Pedal firmware version not known</source>
        <translation>Firmware-Version des Pedals unbekannt</translation>
    </message>
    <message>
        <source>Pedal firmware V%1</source>
        <translation>Firmware des Pedals V%1</translation>
    </message>
    <message>
        <source>package firmware V%1</source>
        <translation>Firmware des Pakets V%1</translation>
    </message>
    <message>
        <source>package firmware version not known</source>
        <translation>Firmware-Version des Pakets unbekannt</translation>
    </message>
    <message>
        <source>%1, %2.</source>
        <translation>%1, %2.</translation>
    </message>
    <message>
        <source>Items to be written: %1.</source>
        <translation>Zu schreibende Teile: %1.</translation>
    </message>
    <message numerus="yes">
        <source>%n sector erased first.</source>
        <translation>
            <numerusform>%n Sektor wird vorher gelöscht.</numerusform>
            <numerusform>%n Sektoren werden vorher gelöscht.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n sectors erased first.</source>
        <translation>
            <numerusform>%n Sektor wird vorher gelöscht.</numerusform>
            <numerusform>%n Sektoren werden vorher gelöscht.</numerusform>
        </translation>
    </message>
    <message>
        <source>Data%1: %2 bytes at 0x%3, flash type %4, %5</source>
        <translation>Data%1: %2 Bytes ab 0x%3, Flash-Typ %4, %5</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>The selected firmware version less or equal to the connected device, still update ?</source>
        <translation>Die gewählte Firmware-Version ist nicht neuer als die des angeschlossenen Geräts. Trotzdem aktualisieren?</translation>
    </message>
    <message>
        <source>Download firmware failed !</source>
        <translation>Herunterladen der Firmware fehlgeschlagen!</translation>
    </message>
    <message>
        <source>The downloaded package could not be saved intact as &apos;%1&apos;</source>
        <translation>Das heruntergeladene Paket konnte nicht unversehrt als &apos;%1&apos; gespeichert werden</translation>
    </message>
</context>
<context>
    <name>FlashMap</name>
    <message>
        <source>Cannot write the flash map scratch file in &apos;%1&apos;</source>
        <translation>Die Hilfsdatei der Flash-Belegung kann in &apos;%1&apos; nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Cannot read back the flash map scratch file &apos;%1&apos;</source>
        <translation>Die Hilfsdatei der Flash-Belegung &apos;%1&apos; kann nicht zurückgelesen werden</translation>
    </message>
    <message>
        <source>All FLASH should be same type!</source>
        <translation>Alle FLASH-Abschnitte müssen vom selben Typ sein!</translation>
    </message>
    <message>
        <source>%s type %u is not a flash type</source>
        <translation>%s: Typ %u ist kein Flash-Typ</translation>
    </message>
    <message>
        <source>FLASH start address is empty</source>
        <translation>Die Startadresse eines FLASH-Abschnitts fehlt</translation>
    </message>
    <message>
        <source>%s address not follow the last flash</source>
        <translation>%s: die Adresse schließt nicht an den vorigen Abschnitt an</translation>
    </message>
    <message>
        <source>FLASH end address is empty</source>
        <translation>Die Endadresse eines FLASH-Abschnitts fehlt</translation>
    </message>
    <message>
        <source>%s end address 0x%.8X is below its start address 0x%.8X</source>
        <translation>%s: die Endadresse 0x%.8X liegt unter der Startadresse 0x%.8X</translation>
    </message>
    <message>
        <source>%s sector size is missing or 0</source>
        <translation>%s: die Sektorgröße fehlt oder ist 0</translation>
    </message>
    <message>
        <source>%s has too many sectors</source>
        <translation>%s hat zu viele Sektoren</translation>
    </message>
</context>
<context>
    <name>Http</name>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>reply larger than %1 bytes</source>
        <translation>Antwort größer als %1 Bytes</translation>
    </message>
    <message>
        <source>not done within %1 ms</source>
        <translation>nicht innerhalb von %1 ms fertig</translation>
    </message>
    <message>
        <source>no data for %1 ms</source>
        <translation>seit %1 ms keine Daten</translation>
    </message>
    <message>
        <source>HTTP status %1</source>
        <translation>HTTP-Status %1</translation>
    </message>
    <message>
        <source>another download is in progress</source>
        <translation>ein anderer Download läuft noch</translation>
    </message>
</context>
<context>
    <name>MidiBackend</name>
    <message>
        <source>check that the snd-seq kernel module is loaded and that you may use the sound devices.</source>
        <translation>Prüfen Sie, ob das Kernelmodul snd-seq geladen ist und ob Sie die Audiogeräte benutzen dürfen.</translation>
    </message>
    <message>
        <source>The MIDI service is not available (no /dev/snd/seq): %1</source>
        <translation>Der MIDI-Dienst ist nicht verfügbar (kein /dev/snd/seq): %1</translation>
    </message>
    <message>
        <source>The MIDI service is not available (%1): %2</source>
        <translation>Der MIDI-Dienst ist nicht verfügbar (%1): %2</translation>
    </message>
    <message>
        <source>check that the JACK server is running.</source>
        <translation>Prüfen Sie, ob der JACK-Server läuft.</translation>
    </message>
    <message>
        <source>The MIDI service is not available (%1).</source>
        <translation>Der MIDI-Dienst ist nicht verfügbar (%1).</translation>
    </message>
</context>
<context>
    <name>PedalScan</name>
    <message>
        <source>Please replug the USB cable to enter update mode!</source>
        <translation>Bitte das USB-Kabel aus- und wieder einstecken, um in den Update-Modus zu wechseln!</translation>
    </message>
    <message>
        <source>You should enter update mode first! For how to enter update mode, please refer to the manual</source>
        <translation>Bitte zuerst in den Update-Modus wechseln! Wie das geht, steht in der Anleitung</translation>
    </message>
    <message>
        <source>%1 - (No device connected !)</source>
        <translation>%1 - (Kein Gerät angeschlossen!)</translation>
    </message>
    <message>
        <source>%1 - (Please enter update mode !)</source>
        <translation>%1 - (Bitte in den Update-Modus wechseln!)</translation>
    </message>
    <message>
        <source>%1 - (Unknown device connected !)</source>
        <translation>%1 - (Unbekanntes Gerät angeschlossen!)</translation>
    </message>
    <message>
        <source>%1 - (Connected - %2, Ver=V%3)</source>
        <translation>%1 - (Verbunden - %2, Ver=V%3)</translation>
    </message>
    <message>
        <source>Connected to a pedal of a model this program does not know (id %1). Its firmware can be updated from a local file.</source>
        <translation>Verbunden mit einem Pedal eines Modells, das dieses Programm nicht kennt (ID %1). Seine Firmware kann aus einer lokalen Datei aktualisiert werden.</translation>
    </message>
    <message>
        <source>Connected to %1. This model keeps no songs; its firmware can be updated.</source>
        <translation>Verbunden mit %1. Dieses Modell speichert keine Songs; seine Firmware kann aktualisiert werden.</translation>
    </message>
    <message>
        <source>Connected to %1.</source>
        <translation>Verbunden mit %1.</translation>
    </message>
    <message>
        <source>Connected to %1: no songs stored.</source>
        <translation>Verbunden mit %1: keine Songs gespeichert.</translation>
    </message>
    <message>
        <source>Connected to %1: 1 song stored.</source>
        <translation>Verbunden mit %1: 1 Song gespeichert.</translation>
    </message>
    <message numerus="yes">
        <source>Connected to %1: %n songs stored.</source>
        <translation>
            <numerusform>Verbunden mit %1: %n Song gespeichert.</numerusform>
            <numerusform>Verbunden mit %1: %n Songs gespeichert.</numerusform>
        </translation>
    </message>
    <message>
        <source>A pedal is plugged in but not in update mode: unplug its USB cable and plug it in again to switch it.</source>
        <translation>Ein Pedal ist angeschlossen, aber nicht im Update-Modus: zum Umschalten das USB-Kabel aus- und wieder einstecken.</translation>
    </message>
    <message>
        <source>A pedal is plugged in but not in update mode: switch it to update mode as its manual describes.</source>
        <translation>Ein Pedal ist angeschlossen, aber nicht im Update-Modus: bitte wie in seiner Anleitung beschrieben in den Update-Modus schalten.</translation>
    </message>
    <message>
        <source>%1 It is tried again every second.</source>
        <translation>%1 Es wird jede Sekunde erneut versucht.</translation>
    </message>
    <message>
        <source>No pedal found. Plug the pedal in with its USB cable.</source>
        <translation>Kein Pedal gefunden. Bitte das Pedal mit seinem USB-Kabel anschließen.</translation>
    </message>
    <message>
        <source>The pedal was disconnected during the import.</source>
        <translation>Die Verbindung zum Pedal wurde während des Imports getrennt.</translation>
    </message>
    <message>
        <source>The pedal was disconnected during the export.</source>
        <translation>Die Verbindung zum Pedal wurde während des Exports getrennt.</translation>
    </message>
    <message>
        <source>The pedal was disconnected during the firmware update.</source>
        <translation>Die Verbindung zum Pedal wurde während des Firmware-Updates getrennt.</translation>
    </message>
    <message>
        <source>The pedal stopped answering while the song was read for playing.</source>
        <translation>Das Pedal hat nicht mehr geantwortet, während der Song zum Abspielen gelesen wurde.</translation>
    </message>
</context>
<context>
    <name>PendrelQT</name>
    <message>
        <source>High-quality conversion</source>
        <translation>Hochwertige Umwandlung</translation>
    </message>
    <message>
        <source>New version...</source>
        <translation>Neue Version...</translation>
    </message>
    <message>
        <source>Delete song</source>
        <translation>Song löschen</translation>
    </message>
    <message>
        <source>Stop the delete?</source>
        <translation>Das Löschen anhalten?</translation>
    </message>
    <message>
        <source>Back up all songs</source>
        <translation>Alle Songs sichern</translation>
    </message>
    <message>
        <source>Stop the backup?</source>
        <translation>Die Sicherung anhalten?</translation>
    </message>
    <message>
        <source>Restore from backup</source>
        <translation>Aus Sicherung wiederherstellen</translation>
    </message>
    <message>
        <source>Stop the restore?</source>
        <translation>Die Wiederherstellung anhalten?</translation>
    </message>
    <message>
        <source>Stop checking the backup?</source>
        <translation>Die Prüfung der Sicherung anhalten?</translation>
    </message>
    <message>
        <source>Pedal in use by another program</source>
        <translation>Pedal von einem anderen Programm benutzt</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>keine Antwort</translation>
    </message>
    <message>
        <source>Downloading the firmware... %p%</source>
        <translation>Firmware wird heruntergeladen... %p%</translation>
    </message>
    <message>
        <source>The update server could not be reached: %1</source>
        <translation>Der Update-Server war nicht erreichbar: %1</translation>
    </message>
    <message>
        <source>Updating the firmware... %p%</source>
        <translation>Firmware wird aktualisiert... %p%</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Close the window; a transfer that runs is asked about first</source>
        <translation>Das Fenster schließen; bei einer laufenden Übertragung wird vorher gefragt</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Anhalten</translation>
    </message>
    <message>
        <source>Stop the transfer that runs, where nothing is lost</source>
        <translation>Die laufende Übertragung dort anhalten, wo nichts verloren geht</translation>
    </message>
    <message>
        <source>&amp;Update firmware...</source>
        <translation>Firmware &amp;aktualisieren...</translation>
    </message>
    <message>
        <source>Write the firmware chosen on the Firmware Update tab into the pedal</source>
        <translation>Die auf der Seite „Firmware-Update“ gewählte Firmware ins Pedal schreiben</translation>
    </message>
    <message>
        <source>&amp;Reconnect</source>
        <translation>&amp;Neu verbinden</translation>
    </message>
    <message>
        <source>Close the link to the pedal, look for it again and reread its songs</source>
        <translation>Die Verbindung zum Pedal schließen, es erneut suchen und seine Songs neu einlesen</translation>
    </message>
    <message>
        <source>&amp;About Pendrel</source>
        <translation>&amp;Über Pendrel</translation>
    </message>
    <message>
        <source>Show the program&apos;s version and licence</source>
        <translation>Version und Lizenz des Programms anzeigen</translation>
    </message>
    <message>
        <source>&amp;Export...</source>
        <translation>&amp;Exportieren...</translation>
    </message>
    <message>
        <source>Save the selected song as a WAV file on this computer</source>
        <translation>Den gewählten Song als WAV-Datei auf diesem Computer speichern</translation>
    </message>
    <message>
        <source>&amp;Import...</source>
        <translation>&amp;Importieren...</translation>
    </message>
    <message>
        <source>Write an audio file into the selected slot of the pedal, converted to its format</source>
        <translation>Eine Audiodatei in den gewählten Platz des Pedals schreiben, umgewandelt in sein Format</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Delete the selected song from the pedal</source>
        <translation>Den gewählten Song vom Pedal löschen</translation>
    </message>
    <message>
        <source>&amp;Back up all songs...</source>
        <translation>Alle Songs &amp;sichern...</translation>
    </message>
    <message>
        <source>Save every song of the pedal into a folder, with a list to restore them from</source>
        <translation>Alle Songs des Pedals in einen Ordner speichern, mit einer Liste zum Wiederherstellen</translation>
    </message>
    <message>
        <source>&amp;Restore from backup...</source>
        <translation>Aus Sicherung &amp;wiederherstellen...</translation>
    </message>
    <message>
        <source>Write the songs of a backup folder back into the pedal, after showing what changes</source>
        <translation>Die Songs eines Sicherungsordners ins Pedal zurückschreiben, nachdem gezeigt wurde, was sich ändert</translation>
    </message>
    <message>
        <source>Songs kept before they were overwritten or deleted: put one back or save it</source>
        <translation>Songs, die vor dem Überschreiben oder Löschen aufbewahrt wurden: einen zurücklegen oder speichern</translation>
    </message>
    <message>
        <source>&amp;High-quality conversion</source>
        <translation>&amp;Hochwertige Umwandlung</translation>
    </message>
    <message>
        <source>&amp;Keep safety copies</source>
        <translation>Sicherheitskopien &amp;aufbewahren</translation>
    </message>
    <message>
        <source>Keep a copy of each song before it is overwritten or deleted; each overwrite and delete then takes as long as an export</source>
        <translation>Vor dem Überschreiben oder Löschen eine Kopie jedes Songs aufbewahren; jedes Überschreiben und Löschen dauert dann so lange wie ein Export</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Song</source>
        <translation>&amp;Song</translation>
    </message>
    <message>
        <source>&amp;Pedal</source>
        <translation>&amp;Pedal</translation>
    </message>
    <message>
        <source>Se&amp;ttings</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;Pendrel %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;The companion of Marvane looper pedals: lists, exports, imports and backs up their songs and updates their firmware.&lt;/p&gt;&lt;p&gt;Licence: GNU General Public License, version 3 or later. It comes with ABSOLUTELY NO WARRANTY.&lt;/p&gt;&lt;p&gt;Built with Qt %2.&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;Pendrel %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Der Begleiter der Marvane-Looper-Pedale: listet, exportiert, importiert und sichert ihre Songs und aktualisiert ihre Firmware.&lt;/p&gt;&lt;p&gt;Lizenz: GNU General Public License, Version 3 oder neuer. Es gibt KEINERLEI GARANTIE.&lt;/p&gt;&lt;p&gt;Erstellt mit Qt %2.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>About Pendrel</source>
        <translation>Über Pendrel</translation>
    </message>
    <message>
        <source>Keep safety copies</source>
        <translation>Sicherheitskopien aufbewahren</translation>
    </message>
    <message>
        <source>Without safety copies a song that is overwritten or deleted is gone for good: &quot;Recently deleted...&quot; cannot bring it back. Overwrites and deletes get quicker. Turn safety copies off?</source>
        <translation>Ohne Sicherheitskopien ist ein überschriebener oder gelöschter Song endgültig verloren: „Zuletzt gelöscht...“ kann ihn nicht zurückholen. Überschreiben und Löschen werden schneller. Sicherheitskopien ausschalten?</translation>
    </message>
    <message>
        <source>&apos;%1&apos; already exists. Replace it?</source>
        <translation>&apos;%1&apos; existiert bereits. Ersetzen?</translation>
    </message>
    <message>
        <source>Open audio file</source>
        <translation>Audiodatei öffnen</translation>
    </message>
    <message>
        <source>%1: %2 would be replaced by %3</source>
        <translation>%1: %2 würde durch %3 ersetzt</translation>
    </message>
    <message>
        <source>%1: %2 would be deleted (empty in the backup)</source>
        <translation>%1: %2 würde gelöscht (leer in der Sicherung)</translation>
    </message>
    <message>
        <source>%1: %2 stays (empty in the backup)</source>
        <translation>%1: %2 bleibt (leer in der Sicherung)</translation>
    </message>
    <message>
        <source>%1 to delete, %2 unchanged</source>
        <translation>%1 zu löschen, %2 unverändert</translation>
    </message>
    <message>
        <source>%1 failed.</source>
        <translation>%1 fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Stopped before the next slot: restoring again completes it.</source>
        <translation>Vor dem nächsten Platz angehalten: eine erneute Wiederherstellung macht sie vollständig.</translation>
    </message>
    <message>
        <source>Not restored: slot %1.</source>
        <translation>Nicht wiederhergestellt: Platz %1.</translation>
    </message>
    <message>
        <source>Not restored: slots %1.</source>
        <translation>Nicht wiederhergestellt: Plätze %1.</translation>
    </message>
    <message>
        <source>%1 files do not fit: from %2 on there is only 1 slot to fill</source>
        <translation>%1 Dateien passen nicht: ab %2 ist nur noch 1 Platz frei</translation>
    </message>
    <message>
        <source>%1 files do not fit: from %2 on there are only %3 slots to fill</source>
        <translation>%1 Dateien passen nicht: ab %2 sind nur noch %3 Plätze frei</translation>
    </message>
    <message>
        <source>(replaces &apos;%1&apos;)</source>
        <translation>(ersetzt &apos;%1&apos;)</translation>
    </message>
    <message>
        <source>Import %1 files into the pedal?</source>
        <translation>%1 Dateien ins Pedal importieren?</translation>
    </message>
    <message>
        <source>Import songs</source>
        <translation>Songs importieren</translation>
    </message>
    <message>
        <source>Checking the backup...</source>
        <translation>Sicherung wird geprüft...</translation>
    </message>
    <message>
        <source>Slot %1 of %2</source>
        <translation>Platz %1 von %2</translation>
    </message>
    <message>
        <source>Written: %1</source>
        <translation>Geschrieben: %1</translation>
    </message>
    <message>
        <source>&apos;%1&apos; holds song files of the same names (Song 001.wav ...) already. Replace them?</source>
        <translation>&apos;%1&apos; enthält bereits Song-Dateien mit denselben Namen (Song 001.wav ...). Ersetzen?</translation>
    </message>
    <message>
        <source>1 slot holds a song the backup lists as empty. Delete that song too?</source>
        <translation>1 Platz enthält einen Song, den die Sicherung als leer führt. Diesen Song auch löschen?</translation>
    </message>
    <message>
        <source>Export song</source>
        <translation>Song exportieren</translation>
    </message>
    <message>
        <source>Stop the export?</source>
        <translation>Den Export anhalten?</translation>
    </message>
    <message>
        <source>Import song</source>
        <translation>Song importieren</translation>
    </message>
    <message>
        <source>Stop the import?</source>
        <translation>Den Import anhalten?</translation>
    </message>
    <message>
        <source>Looking for the pedal...</source>
        <translation>Pedal wird gesucht...</translation>
    </message>
    <message>
        <source>Download firmware failed !</source>
        <translation>Herunterladen der Firmware fehlgeschlagen!</translation>
    </message>
    <message>
        <source>No update file selected !</source>
        <translation>Keine Update-Datei gewählt!</translation>
    </message>
    <message>
        <source>The firmware list is still loading, try again in a moment.</source>
        <translation>Die Firmware-Liste wird noch geladen; bitte gleich noch einmal versuchen.</translation>
    </message>
    <message>
        <source>No firmware is listed for this pedal on the update server.</source>
        <translation>Der Update-Server führt keine Firmware für dieses Pedal.</translation>
    </message>
    <message>
        <source>Successful!</source>
        <translation>Erfolgreich!</translation>
    </message>
    <message>
        <source>Failed!</source>
        <translation>Fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Updating the firmware. %1</source>
        <translation>Die Firmware wird aktualisiert. %1</translation>
    </message>
    <message>
        <source>File not match the connected device,please confirm</source>
        <translation>Die Datei passt nicht zum angeschlossenen Gerät, bitte prüfen</translation>
    </message>
    <message>
        <source>Recently deleted...</source>
        <translation>Zuletzt gelöscht...</translation>
    </message>
    <message>
        <source>Recently deleted</source>
        <translation>Zuletzt gelöscht</translation>
    </message>
    <message>
        <source>Songs kept before they were overwritten or deleted, newest first:</source>
        <translation>Songs, die vor dem Überschreiben oder Löschen aufbewahrt wurden, die neuesten zuerst:</translation>
    </message>
    <message>
        <source>Slot:</source>
        <translation>Platz:</translation>
    </message>
    <message>
        <source>Put back into slot...</source>
        <translation>In Platz zurücklegen...</translation>
    </message>
    <message>
        <source>Save as WAV...</source>
        <translation>Als WAV speichern...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Save as WAV</source>
        <translation>Als WAV speichern</translation>
    </message>
    <message>
        <source>Load song info failed !</source>
        <translation>Die Songinformationen konnten nicht geladen werden!</translation>
    </message>
    <message>
        <source>Slot %u</source>
        <translation>Platz %u</translation>
    </message>
    <message>
        <source>%1 slot to write</source>
        <translation>%1 Platz zu schreiben</translation>
    </message>
    <message>
        <source>%1 slots to write</source>
        <translation>%1 Plätze zu schreiben</translation>
    </message>
    <message>
        <source>Restored %1 song</source>
        <translation>%1 Song wiederhergestellt</translation>
    </message>
    <message>
        <source>Restored %1 songs</source>
        <translation>%1 Songs wiederhergestellt</translation>
    </message>
    <message>
        <source>%1 slot unchanged</source>
        <translation>%1 Platz unverändert</translation>
    </message>
    <message>
        <source>%1 slots unchanged</source>
        <translation>%1 Plätze unverändert</translation>
    </message>
    <message>
        <source>%1 slot emptied.</source>
        <translation>%1 Platz geleert.</translation>
    </message>
    <message>
        <source>%1 slots emptied.</source>
        <translation>%1 Plätze geleert.</translation>
    </message>
    <message>
        <source>Export...</source>
        <translation>Exportieren...</translation>
    </message>
    <message>
        <source>Import...</source>
        <translation>Importieren...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Back up all songs...</source>
        <translation>Alle Songs sichern...</translation>
    </message>
    <message>
        <source>Restore from backup...</source>
        <translation>Aus Sicherung wiederherstellen...</translation>
    </message>
    <message>
        <source>&apos;%1&apos; holds a backup already. Replace it?</source>
        <translation>&apos;%1&apos; enthält bereits eine Sicherung. Ersetzen?</translation>
    </message>
    <message>
        <source>Backed up %1 song to &apos;%2&apos;</source>
        <translation>%1 Song in &apos;%2&apos; gesichert</translation>
    </message>
    <message>
        <source>Backed up %1 songs to &apos;%2&apos;</source>
        <translation>%1 Songs in &apos;%2&apos; gesichert</translation>
    </message>
    <message>
        <source>Stopped: the backup is unfinished (it has no pendrel-backup.json)</source>
        <translation>Angehalten: die Sicherung ist unvollständig (sie hat keine pendrel-backup.json)</translation>
    </message>
    <message>
        <source>%1 - the backup is unfinished (it has no pendrel-backup.json)</source>
        <translation>%1 - die Sicherung ist unvollständig (sie hat keine pendrel-backup.json)</translation>
    </message>
    <message>
        <source>The pedal holds the songs of the backup already</source>
        <translation>Das Pedal enthält die Songs der Sicherung bereits</translation>
    </message>
    <message>
        <source>Restore these songs?</source>
        <translation>Diese Songs wiederherstellen?</translation>
    </message>
    <message>
        <source>%1 slots hold songs the backup lists as empty. Delete those songs too?</source>
        <translation>%1 Plätze enthalten Songs, die die Sicherung als leer führt. Diese Songs auch löschen?</translation>
    </message>
    <message>
        <source>Firmware update</source>
        <translation>Firmware-Update</translation>
    </message>
    <message>
        <source>Back up the songs first?</source>
        <translation>Die Songs vorher sichern?</translation>
    </message>
    <message>
        <source>%1 - %2, update mode</source>
        <translation>%1 - %2, Update-Modus</translation>
    </message>
    <message>
        <source>%1 - %2, Ver=V%3</source>
        <translation>%1 - %2, Ver=V%3</translation>
    </message>
    <message>
        <source>&amp;Connected pedal</source>
        <translation>&amp;Angeschlossenes Pedal</translation>
    </message>
    <message>
        <source>Several pedals answer: choose the one the window talks to</source>
        <translation>Mehrere Pedale antworten: bitte das wählen, mit dem das Fenster spricht</translation>
    </message>
    <message>
        <source>Read song</source>
        <translation>Song lesen</translation>
    </message>
    <message>
        <source>Stop reading the song?</source>
        <translation>Das Lesen des Songs anhalten?</translation>
    </message>
    <message>
        <source>Recentl&amp;y deleted...</source>
        <translation>Zuletzt &amp;gelöscht...</translation>
    </message>
    <message>
        <source>Stop &amp;playing</source>
        <translation>Wiedergabe an&amp;halten</translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation>Ab&amp;spielen</translation>
    </message>
    <message>
        <source>Stop playing</source>
        <translation>Wiedergabe anhalten</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Play the selected song on this computer&apos;s sound output while it is read; Space or Esc stops it</source>
        <translation>Den gewählten Song über die Tonausgabe dieses Computers abspielen, während er gelesen wird; Leertaste oder Esc hält an</translation>
    </message>
    <message>
        <source>Re&amp;name...</source>
        <translation>&amp;Umbenennen...</translation>
    </message>
    <message>
        <source>Give the selected song a name of your own, kept on this computer with that recording</source>
        <translation>Dem gewählten Song einen eigenen Namen geben, der auf diesem Computer zu dieser Aufnahme aufbewahrt wird</translation>
    </message>
    <message>
        <source>Re&amp;ad</source>
        <translation>Lese&amp;n</translation>
    </message>
    <message>
        <source>Read the selected song from the pedal to draw its waveform</source>
        <translation>Den gewählten Song vom Pedal lesen, um seine Wellenform zu zeichnen</translation>
    </message>
    <message>
        <source>Rename song</source>
        <translation>Song umbenennen</translation>
    </message>
    <message>
        <source>Name for &apos;%1&apos; (kept on this computer; empty: none):</source>
        <translation>Name für &apos;%1&apos; (auf diesem Computer aufbewahrt; leer: keiner):</translation>
    </message>
    <message>
        <source>The name could not be kept on this computer.</source>
        <translation>Der Name konnte auf diesem Computer nicht aufbewahrt werden.</translation>
    </message>
    <message>
        <source>Reading the song...</source>
        <translation>Song wird gelesen...</translation>
    </message>
    <message>
        <source>pedal</source>
        <translation>das Pedal</translation>
    </message>
    <message>
        <source>Write firmware %1 into the %2 now? The pedal must stay plugged in until it is done.</source>
        <translation>Firmware %1 jetzt auf %2 schreiben? Das Pedal muss angeschlossen bleiben, bis der Vorgang abgeschlossen ist.</translation>
    </message>
    <message>
        <source>Write the firmware &apos;%1&apos; into the %2 now? The pedal must stay plugged in until it is done.</source>
        <translation>Die Firmware &apos;%1&apos; jetzt auf %2 schreiben? Das Pedal muss angeschlossen bleiben, bis der Vorgang abgeschlossen ist.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Play the selected song on this computer&apos;s sound output, or stop it (Space in the list)</source>
        <translation>Den ausgewählten Song über die Tonausgabe dieses Computers abspielen oder anhalten (Leertaste in der Liste)</translation>
    </message>
    <message>
        <source>Reading &apos;%1&apos; ahead so that it plays without a gap: %2%</source>
        <translation>&apos;%1&apos; wird vorab gelesen, damit er ohne Lücke spielt: %2 %</translation>
    </message>
    <message>
        <source>Playing &apos;%1&apos;: %2 of %3</source>
        <translation>&apos;%1&apos; spielt: %2 von %3</translation>
    </message>
    <message>
        <source>Playing &apos;%1&apos;</source>
        <translation>&apos;%1&apos; spielt</translation>
    </message>
    <message>
        <source>On: cleaner sound, the treble kept as recorded; about 0.6 s of processor time per 5-minute song (slower import and export). Off: the standard conversion, about 0.2 s, but it dulls the treble (about -2.4 dB at 10 kHz, -6 dB at 18 kHz).</source>
        <translation>Ein: saubererer Klang, die Höhen bleiben wie aufgenommen; etwa 0,6 s Rechenzeit je 5-Minuten-Song (langsamerer Import und Export). Aus: die Standardumwandlung, etwa 0,2 s, aber sie dämpft die Höhen (etwa -2,4 dB bei 10 kHz, -6 dB bei 18 kHz).</translation>
    </message>
    <message>
        <source>Check for &amp;updates at start</source>
        <translation>Beim Start nach &amp;Updates suchen</translation>
    </message>
    <message>
        <source>Ask the update server at each start whether a newer Pendrel is published</source>
        <translation>Bei jedem Start beim Update-Server nachfragen, ob eine neuere Version von Pendrel veröffentlicht ist</translation>
    </message>
    <message>
        <source>Transfer progress</source>
        <translation>Fortschritt der Übertragung</translation>
    </message>
</context>
<context>
    <name>PendrelQTClass</name>
    <message>
        <source>PendrelQT</source>
        <translation>PendrelQT</translation>
    </message>
    <message>
        <source>Song List</source>
        <translation>Songliste</translation>
    </message>
    <message>
        <source>The pedal&apos;s song slots; the Song menu and the context menu act on the highlighted one</source>
        <translation>Die Song-Plätze des Pedals; das Menü „Song“ und das Kontextmenü wirken auf den markierten</translation>
    </message>
    <message>
        <source>Export the selected song as a wav file</source>
        <translation>Den gewählten Song als WAV-Datei exportieren</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exportieren</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importieren</translation>
    </message>
    <message>
        <source>Edit Song</source>
        <translation>Song bearbeiten</translation>
    </message>
    <message>
        <source>Song Edit</source>
        <translation>Songs bearbeiten</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Firmware File</source>
        <translation>Firmware-Datei</translation>
    </message>
    <message>
        <source>Firmware list</source>
        <translation>Firmware-Liste</translation>
    </message>
    <message>
        <source>The firmware packages the update server offers for this pedal</source>
        <translation>Die Firmware-Pakete, die der Update-Server für dieses Pedal anbietet</translation>
    </message>
    <message>
        <source>Select local file for updating</source>
        <translation>Lokale Datei zum Aktualisieren wählen</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>The firmware package file (.dat) written when a local file is selected for updating</source>
        <translation>Die Firmware-Paketdatei (.dat), die geschrieben wird, wenn eine lokale Datei zum Aktualisieren gewählt ist</translation>
    </message>
    <message>
        <source>Open a firmware file</source>
        <translation>Eine Firmware-Datei öffnen</translation>
    </message>
    <message>
        <source>Open firmware file</source>
        <translation>Firmware-Datei öffnen</translation>
    </message>
    <message>
        <source>Choose a firmware package file (.dat) on this computer</source>
        <translation>Eine Firmware-Paketdatei (.dat) auf diesem Computer wählen</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Anhalten</translation>
    </message>
    <message>
        <source>Stop the transfer where nothing is lost (Esc)</source>
        <translation>Die Übertragung dort anhalten, wo nichts verloren geht (Esc)</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <translation>Firmware-Update</translation>
    </message>
    <message>
        <source>Delete the selected song</source>
        <translation>Den gewählten Song löschen</translation>
    </message>
    <message>
        <source>Import an audio file (WAV, FLAC, AIFF, MP3, Ogg, Opus, ...) into the selected song</source>
        <translation>Eine Audiodatei (WAV, FLAC, AIFF, MP3, Ogg, Opus, ...) in den gewählten Song importieren</translation>
    </message>
</context>
<context>
    <name>PlainWords</name>
    <message>
        <source>The file is not a WAV file, or it is damaged: it does not begin as every WAV file does. Nothing was changed.</source>
        <translation>Die Datei ist keine WAV-Datei oder sie ist beschädigt: Sie beginnt nicht so, wie jede WAV-Datei beginnt. Es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>The file does not say that it holds WAV sound: it may be another kind of file with a .wav name. Nothing was changed.</source>
        <translation>Die Datei gibt nicht an, dass sie WAV-Klang enthält: Vielleicht ist es eine andere Art Datei mit einem .wav-Namen. Es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>The part of the file that holds the sound is missing: the file may be cut short. Nothing was changed.</source>
        <translation>Der Teil der Datei, der den Klang enthält, fehlt: Die Datei ist vielleicht abgeschnitten. Es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>The file is not a firmware package for these pedals: it does not begin as one. Nothing was written to the pedal.</source>
        <translation>Die Datei ist kein Firmware-Paket für diese Pedale: Sie beginnt nicht wie eines. Es wurde nichts auf das Pedal geschrieben.</translation>
    </message>
    <message>
        <source>The firmware package is damaged: its table of contents does not add up. Nothing was written to the pedal.</source>
        <translation>Das Firmware-Paket ist beschädigt: Sein Inhaltsverzeichnis stimmt nicht. Es wurde nichts auf das Pedal geschrieben.</translation>
    </message>
    <message>
        <source>The firmware package is damaged: the description of one of its parts does not add up. Nothing was written to the pedal.</source>
        <translation>Das Firmware-Paket ist beschädigt: Die Beschreibung eines seiner Teile stimmt nicht. Es wurde nichts auf das Pedal geschrieben.</translation>
    </message>
    <message>
        <source>The firmware package is damaged: one of its parts cannot be unpacked. Nothing was written to the pedal.</source>
        <translation>Das Firmware-Paket ist beschädigt: Einer seiner Teile lässt sich nicht entpacken. Es wurde nichts auf das Pedal geschrieben.</translation>
    </message>
    <message>
        <source>The firmware package is made for another pedal model. Nothing was written to the pedal.</source>
        <translation>Das Firmware-Paket ist für ein anderes Pedalmodell gemacht. Es wurde nichts auf das Pedal geschrieben.</translation>
    </message>
</context>
<context>
    <name>PortLock</name>
    <message>
        <source>The lock file &apos;%1&apos; of the pedal&apos;s port cannot be read (it is empty, damaged, not a file, or another user&apos;s). If no other Pendrel program is running, remove it: rm -r &apos;%1&apos;</source>
        <translation>Die Sperrdatei &apos;%1&apos; für den Anschluss des Pedals kann nicht gelesen werden (sie ist leer, beschädigt, keine Datei oder gehört einem anderen Benutzer). Wenn kein anderes Pendrel-Programm läuft, bitte entfernen: rm -r &apos;%1&apos;</translation>
    </message>
    <message>
        <source>The lock file &apos;%1&apos; of the pedal&apos;s port was left by a Pendrel program that has ended (PID %2), and this user may not remove it. Remove it as its owner or as root: rm &apos;%1&apos;</source>
        <translation>Die Sperrdatei &apos;%1&apos; für den Anschluss des Pedals stammt von einem beendeten Pendrel-Programm (PID %2), und dieser Benutzer darf sie nicht entfernen. Bitte als ihr Besitzer oder als root entfernen: rm &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Cannot take the lock file &apos;%1&apos; of the pedal&apos;s port: check that the folder &apos;%2&apos; exists and can be written</source>
        <translation>Die Sperrdatei &apos;%1&apos; für den Anschluss des Pedals kann nicht angelegt werden: bitte prüfen, ob der Ordner &apos;%2&apos; existiert und beschreibbar ist</translation>
    </message>
    <message>
        <source>The pedal is in use by another Pendrel program (PID %1).</source>
        <translation>Das Pedal wird von einem anderen Pendrel-Programm benutzt (PID %1).</translation>
    </message>
    <message>
        <source>The lock file &apos;%1&apos; of the pedal&apos;s port is a link, which Pendrel does not follow. If no other Pendrel program is running, remove it: rm &apos;%1&apos;</source>
        <translation>Die Sperrdatei &apos;%1&apos; für den Anschluss des Pedals ist ein Link, dem Pendrel nicht folgt. Wenn kein anderes Pendrel-Programm läuft, bitte entfernen: rm &apos;%1&apos;</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>%1 - %2 left</source>
        <translation>%1 - noch %2</translation>
    </message>
    <message>
        <source>%1 MB/s</source>
        <translation>%1 MB/s</translation>
    </message>
    <message>
        <source>%1 KB/s</source>
        <translation>%1 KB/s</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>noch %1</translation>
    </message>
</context>
<context>
    <name>QtAudioSink</name>
    <message>
        <source>the sound is not 16-bit</source>
        <translation>der Klang hat nicht 16 Bit</translation>
    </message>
    <message>
        <source>this computer has no sound output</source>
        <translation>dieser Computer hat keine Tonausgabe</translation>
    </message>
    <message>
        <source>%1 cannot play %2 Hz, %3 channel 16-bit sound</source>
        <translation>%1 kann keinen Klang mit %2 Hz, %3 Kanälen und 16 Bit abspielen</translation>
    </message>
    <message>
        <source>the sound output did not start</source>
        <translation>die Tonausgabe startete nicht</translation>
    </message>
</context>
<context>
    <name>SafetyCopies</name>
    <message>
        <source>&apos;%1&apos; is missing</source>
        <translation>&apos;%1&apos; fehlt</translation>
    </message>
    <message>
        <source>&apos;%1&apos; differs from the song that was kept (length or SHA-256)</source>
        <translation>&apos;%1&apos; weicht vom aufbewahrten Song ab (Länge oder SHA-256)</translation>
    </message>
    <message>
        <source>Cannot create &apos;%1&apos;</source>
        <translation>&apos;%1&apos; kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>the file came out short</source>
        <translation>die Datei wurde zu kurz</translation>
    </message>
</context>
<context>
    <name>SongBackup</name>
    <message>
        <source>model %1</source>
        <translation>Modell %1</translation>
    </message>
    <message>
        <source>Slot %u</source>
        <translation>Platz %u</translation>
    </message>
    <message>
        <source>The backup is of a %1, the pedal is a %2: nothing was written</source>
        <translation>Die Sicherung stammt von einem %1, das Pedal ist ein %2: nichts wurde geschrieben</translation>
    </message>
    <message>
        <source>The backup lists %1, the pedal has %2 slots</source>
        <translation>Die Sicherung führt %1 auf, das Pedal hat %2 Plätze</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not a song in this pedal&apos;s own format</source>
        <translation>%1: &apos;%2&apos; ist kein Song im eigenen Format dieses Pedals</translation>
    </message>
    <message>
        <source>&apos;%1&apos; holds a backup already; --yes replaces it</source>
        <translation>&apos;%1&apos; enthält bereits eine Sicherung; --yes ersetzt sie</translation>
    </message>
    <message>
        <source>Cannot create the folder &apos;%1&apos;</source>
        <translation>Der Ordner &apos;%1&apos; kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>%1: %2 would be replaced by %3</source>
        <translation>%1: %2 würde durch %3 ersetzt</translation>
    </message>
    <message>
        <source>%1: %2 would be deleted (empty in the backup)</source>
        <translation>%1: %2 würde gelöscht (leer in der Sicherung)</translation>
    </message>
    <message>
        <source>%1: %2 stays (empty in the backup; --exact deletes it)</source>
        <translation>%1: %2 bleibt (leer in der Sicherung; --exact löscht ihn)</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is longer than a song can be: nothing was written</source>
        <translation>%1: &apos;%2&apos; ist länger, als ein Song sein kann: nichts wurde geschrieben</translation>
    </message>
    <message>
        <source>Not enough room on the pedal for the backup (%1 is short of %2 blocks): nothing was written</source>
        <translation>Nicht genug Platz auf dem Pedal für die Sicherung (%1 fehlen %2 Blöcke): nichts wurde geschrieben</translation>
    </message>
    <message numerus="yes">
        <source> %n slot emptied.</source>
        <translation>
            <numerusform> %n Platz geleert.</numerusform>
            <numerusform> %n Plätze geleert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> %n slots emptied.</source>
        <translation>
            <numerusform> %n Platz geleert.</numerusform>
            <numerusform> %n Plätze geleert.</numerusform>
        </translation>
    </message>
    <message>
        <source> Stopped before the next slot: restoring again completes it.</source>
        <translation> Vor dem nächsten Platz angehalten: eine erneute Wiederherstellung macht sie vollständig.</translation>
    </message>
    <message>
        <source> Not restored: slot %1.</source>
        <translation> Nicht wiederhergestellt: Platz %1.</translation>
    </message>
    <message>
        <source>%1 reads back different from &apos;%2&apos;</source>
        <translation>%1 liest sich anders zurück als &apos;%2&apos;</translation>
    </message>
    <message>
        <source>not imported</source>
        <translation>nicht importiert</translation>
    </message>
    <message>
        <source>no copy of its song could be kept</source>
        <translation>von seinem Song konnte keine Kopie aufbewahrt werden</translation>
    </message>
    <message>
        <source>%1: %2, empty in the backup</source>
        <translation>%1: %2, leer in der Sicherung</translation>
    </message>
    <message>
        <source>%1: empty, the backup holds &apos;%2&apos;</source>
        <translation>%1: leer, die Sicherung enthält &apos;%2&apos;</translation>
    </message>
    <message>
        <source>%1: %2 differs from &apos;%3&apos;</source>
        <translation>%1: %2 weicht von &apos;%3&apos; ab</translation>
    </message>
    <message>
        <source>Cannot read &apos;%1&apos; back</source>
        <translation>&apos;%1&apos; kann nicht zurückgelesen werden</translation>
    </message>
    <message>
        <source>Each song written is read back and compared with its file</source>
        <translation>Jeder geschriebene Song wird zurückgelesen und mit seiner Datei verglichen</translation>
    </message>
    <message>
        <source> The songs written were read back and compared.</source>
        <translation> Die geschriebenen Songs wurden zurückgelesen und verglichen.</translation>
    </message>
    <message>
        <source> The songs written were checked by the pedal&apos;s checksum of each block.</source>
        <translation> Die geschriebenen Songs wurden mit der Prüfsumme des Pedals über jeden Block geprüft.</translation>
    </message>
    <message>
        <source>%1: the pedal&apos;s checksum of block %2 differs from &apos;%3&apos;</source>
        <translation>%1: Die Prüfsumme des Pedals über Block %2 weicht von &apos;%3&apos; ab</translation>
    </message>
    <message>
        <source>%1 (model %2)</source>
        <translation>%1 (Modell %2)</translation>
    </message>
    <message>
        <source>not a name this program gives its songs</source>
        <translation>kein Name, den dieses Programm seinen Songs gibt</translation>
    </message>
    <message>
        <source>it differs from the file the old backup lists (length or SHA-256)</source>
        <translation>sie weicht von der Datei ab, die die alte Sicherung aufführt (Länge oder SHA-256)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; was left as it is although the old backup listed it: %2</source>
        <translation>&apos;%1&apos; blieb unverändert, obwohl die alte Sicherung sie aufführte: %2</translation>
    </message>
    <message numerus="yes">
        <source>%n slot to write, %1 to delete, %2 unchanged</source>
        <translation>
            <numerusform>%n Platz zu schreiben, %1 zu löschen, %2 unverändert</numerusform>
            <numerusform>%n Plätze zu schreiben, %1 zu löschen, %2 unverändert</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n slots to write, %1 to delete, %2 unchanged</source>
        <translation>
            <numerusform>%n Platz zu schreiben, %1 zu löschen, %2 unverändert</numerusform>
            <numerusform>%n Plätze zu schreiben, %1 zu löschen, %2 unverändert</numerusform>
        </translation>
    </message>
    <message>
        <source>Each song written is checked by the pedal&apos;s checksum of each of its blocks</source>
        <translation>Jeder geschriebene Song wird mit der Prüfsumme des Pedals über jeden seiner Blöcke geprüft</translation>
    </message>
    <message>
        <source>%1, %2, %3 failed.</source>
        <translation>%1, %2, %3 fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Restored %1 song</source>
        <translation>%1 Song wiederhergestellt</translation>
    </message>
    <message>
        <source>Restored %1 songs</source>
        <translation>%1 Songs wiederhergestellt</translation>
    </message>
    <message>
        <source>%1 slot unchanged</source>
        <translation>%1 Platz unverändert</translation>
    </message>
    <message>
        <source>%1 slots unchanged</source>
        <translation>%1 Plätze unverändert</translation>
    </message>
</context>
<context>
    <name>SongCommands</name>
    <message>
        <source>Successful !</source>
        <translation>Erfolgreich!</translation>
    </message>
    <message>
        <source>Device not open !</source>
        <translation>Gerät nicht geöffnet!</translation>
    </message>
    <message>
        <source>Device not support !</source>
        <translation>Vom Gerät nicht unterstützt!</translation>
    </message>
    <message>
        <source>Read data failed!</source>
        <translation>Lesen der Daten fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Checksum error!</source>
        <translation>Prüfsummenfehler!</translation>
    </message>
    <message>
        <source>Space not enough!</source>
        <translation>Nicht genug Platz!</translation>
    </message>
    <message>
        <source>File too large!</source>
        <translation>Datei zu groß!</translation>
    </message>
    <message>
        <source>FLASH erase failed!</source>
        <translation>Löschen des FLASH fehlgeschlagen!</translation>
    </message>
    <message>
        <source>File info erase failed!</source>
        <translation>Löschen der Dateiinformation fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Write wav flag failed!</source>
        <translation>Schreiben der WAV-Markierung fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Failed !</source>
        <translation>Fehlgeschlagen!</translation>
    </message>
    <message numerus="yes">
        <source> %n sample was clipped at full scale.</source>
        <translation>
            <numerusform> %n Sample wurde bei Vollaussteuerung begrenzt.</numerusform>
            <numerusform> %n Samples wurden bei Vollaussteuerung begrenzt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> %n samples were clipped at full scale.</source>
        <translation>
            <numerusform> %n Sample wurde bei Vollaussteuerung begrenzt.</numerusform>
            <numerusform> %n Samples wurden bei Vollaussteuerung begrenzt.</numerusform>
        </translation>
    </message>
    <message>
        <source>(Damaged)</source>
        <translation>(Beschädigt)</translation>
    </message>
    <message>
        <source>(Empty)</source>
        <translation>(Leer)</translation>
    </message>
    <message>
        <source>Overwrite warning</source>
        <translation>Überschreiben</translation>
    </message>
    <message>
        <source>&apos;%1&apos; already exist, continue to overwrite the song?</source>
        <translation>&apos;%1&apos; ist schon belegt. Den Song überschreiben?</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Continue to delete song &apos;%1&apos; ?</source>
        <translation>Den Song &apos;%1&apos; löschen?</translation>
    </message>
    <message>
        <source>Wave file</source>
        <translation>WAV-Datei</translation>
    </message>
    <message>
        <source>Audio file</source>
        <translation>Audiodatei</translation>
    </message>
    <message>
        <source>%1 &apos;%2&apos; cannot be converted</source>
        <translation>%1 &apos;%2&apos; kann nicht umgewandelt werden</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; holds no sound</source>
        <translation>Die WAV-Datei &apos;%1&apos; enthält keinen Klang</translation>
    </message>
    <message>
        <source>Keeping a copy...</source>
        <translation>Kopie wird aufbewahrt...</translation>
    </message>
    <message>
        <source>A copy of the song is kept first, so this takes as long as an export of it.</source>
        <translation>Zuerst wird eine Kopie des Songs aufbewahrt; das dauert so lange wie sein Export.</translation>
    </message>
    <message>
        <source>Could not keep a copy of &apos;%1&apos;; nothing was changed.</source>
        <translation>Von &apos;%1&apos; konnte keine Kopie aufbewahrt werden; nichts wurde geändert.</translation>
    </message>
    <message>
        <source>The copy of &apos;%1&apos; is damaged: %2</source>
        <translation>Die Kopie von &apos;%1&apos; ist beschädigt: %2</translation>
    </message>
    <message>
        <source>Repair</source>
        <translation>Reparieren</translation>
    </message>
    <message>
        <source>%1 Finish it now?</source>
        <translation>%1 Jetzt abschließen?</translation>
    </message>
    <message>
        <source>Song %.3u on the pedal is damaged. Repair it now? Its last intact record is written back.</source>
        <translation>Song %.3u auf dem Pedal ist beschädigt. Jetzt reparieren? Sein letzter intakter Eintrag wird zurückgeschrieben.</translation>
    </message>
    <message>
        <source>Audio files (*.wav *.flac *.aif *.aiff *.aifc *.mp3 *.ogg *.oga *.opus *.caf *.w64 *.rf64);;All files (*)</source>
        <translation>Audiodateien (*.wav *.flac *.aif *.aiff *.aifc *.mp3 *.ogg *.oga *.opus *.caf *.w64 *.rf64);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Wav Files(*.wav)</source>
        <translation>WAV-Dateien (*.wav)</translation>
    </message>
    <message>
        <source>Stopped !</source>
        <translation>Angehalten!</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; does not exist</source>
        <translation>Die WAV-Datei &apos;%1&apos; existiert nicht</translation>
    </message>
    <message>
        <source>%1 &apos;%2&apos; could not be read to its end</source>
        <translation>%1 &apos;%2&apos; konnte nicht bis zum Ende gelesen werden</translation>
    </message>
    <message>
        <source>File too large! The slot takes at most %1 seconds.</source>
        <translation>Datei zu groß! Der Platz fasst höchstens %1 Sekunden.</translation>
    </message>
</context>
<context>
    <name>SongJournal</name>
    <message>
        <source>The last import into %1 was interrupted.</source>
        <translation>Der letzte Import in %1 wurde unterbrochen.</translation>
    </message>
    <message>
        <source>The last delete of %1 was interrupted.</source>
        <translation>Das letzte Löschen von %1 wurde unterbrochen.</translation>
    </message>
    <message>
        <source>damaged</source>
        <translation>beschädigt</translation>
    </message>
    <message>
        <source>it does not fit this pedal</source>
        <translation>es passt nicht zu diesem Pedal</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is %2</source>
        <translation>&apos;%1&apos; ist %2</translation>
    </message>
</context>
<context>
    <name>SongManifest</name>
    <message>
        <source>not a JSON object</source>
        <translation>kein JSON-Objekt</translation>
    </message>
    <message>
        <source>no format version</source>
        <translation>keine Formatversion</translation>
    </message>
    <message>
        <source>format version %1 is newer than this program reads</source>
        <translation>die Formatversion %1 ist neuer, als dieses Programm lesen kann</translation>
    </message>
    <message>
        <source>no model id</source>
        <translation>keine Modellkennung</translation>
    </message>
    <message>
        <source>no slot list</source>
        <translation>keine Platzliste</translation>
    </message>
    <message>
        <source>a slot without number or state</source>
        <translation>ein Platz ohne Nummer oder Zustand</translation>
    </message>
    <message>
        <source>slot %1 listed twice</source>
        <translation>Platz %1 doppelt aufgeführt</translation>
    </message>
    <message>
        <source>slot %1: file name, length or SHA-256 missing or wrong</source>
        <translation>Platz %1: Dateiname, Länge oder SHA-256 fehlt oder ist falsch</translation>
    </message>
    <message>
        <source>&apos;%1&apos; holds no %2: not a backup, or an unfinished one</source>
        <translation>&apos;%1&apos; enthält keine %2: keine Sicherung oder eine unvollendete</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is damaged: %2</source>
        <translation>&apos;%1&apos; ist beschädigt: %2</translation>
    </message>
    <message>
        <source>Slot %1: &apos;%2&apos; is missing</source>
        <translation>Platz %1: &apos;%2&apos; fehlt</translation>
    </message>
    <message>
        <source>Slot %1: &apos;%2&apos; has %3 bytes, the backup lists %4</source>
        <translation>Platz %1: &apos;%2&apos; hat %3 Bytes, die Sicherung führt %4 auf</translation>
    </message>
    <message>
        <source>Slot %1: &apos;%2&apos; differs from the file that was backed up (SHA-256)</source>
        <translation>Platz %1: &apos;%2&apos; weicht von der gesicherten Datei ab (SHA-256)</translation>
    </message>
    <message>
        <source>no slot listed</source>
        <translation>kein Platz aufgeführt</translation>
    </message>
</context>
<context>
    <name>SongTable</name>
    <message>
        <source>1 song</source>
        <translation>1 Song</translation>
    </message>
    <message>
        <source>%1 songs</source>
        <translation>%1 Songs</translation>
    </message>
    <message>
        <source>%1% used</source>
        <translation>%1% belegt</translation>
    </message>
    <message>
        <source>about %1 of recording time free</source>
        <translation>etwa %1 Aufnahmezeit frei</translation>
    </message>
</context>
<context>
    <name>Songs</name>
    <message>
        <source>Error:Block chain %d greater than %d</source>
        <translation>Fehler: Blockkette %d größer als %d</translation>
    </message>
    <message>
        <source>Song %1 is no longer listed on the pedal: its record could not be written. Importing the file again restores it.</source>
        <translation>Song %1 steht nicht mehr in der Liste des Pedals: sein Eintrag konnte nicht geschrieben werden. Ein erneuter Import der Datei stellt ihn wieder her.</translation>
    </message>
    <message>
        <source>The journal could not be written; the pedal was not changed.</source>
        <translation>Das Protokoll konnte nicht geschrieben werden; das Pedal wurde nicht verändert.</translation>
    </message>
    <message>
        <source>Replace file</source>
        <translation>Datei ersetzen</translation>
    </message>
    <message>
        <source>&apos;%1&apos; already exists. Replace it?</source>
        <translation>&apos;%1&apos; existiert bereits. Ersetzen?</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a regular file (a device, a named pipe or a folder); nothing was written. Choose another file name.</source>
        <translation>&apos;%1&apos; ist keine normale Datei (ein Gerät, eine benannte Pipe oder ein Ordner); nichts wurde geschrieben. Bitte einen anderen Dateinamen wählen.</translation>
    </message>
    <message>
        <source>%1 &apos;%2&apos; is too short: it converts to less than the pedal&apos;s shortest sound (%3 samples). Nothing was written.</source>
        <translation>%1 &apos;%2&apos; ist zu kurz: umgewandelt ergibt sie weniger als den kürzesten Klang des Pedals (%3 Samples). Nichts wurde geschrieben.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is damaged: its header gives a length its %2 bytes cannot hold.</source>
        <translation>&apos;%1&apos; ist beschädigt: ihr Kopf nennt eine Länge, die ihre %2 Bytes nicht fassen können.</translation>
    </message>
    <message>
        <source>it is not a regular file; move it away</source>
        <translation>es ist keine normale Datei; bitte woandershin verschieben</translation>
    </message>
    <message>
        <source>Song %1 -- (%2  MB)</source>
        <translation>Song %1 -- (%2  MB)</translation>
    </message>
</context>
<context>
    <name>UpdateCheck</name>
    <message>
        <source>A new version(V%1) is available, would you like to download ?</source>
        <translation>Eine neue Version (V%1) ist verfügbar. Möchten Sie sie herunterladen?</translation>
    </message>
    <message>
        <source>Pendrel %1 is available. Would you like to open its web page?</source>
        <translation>Pendrel %1 ist verfügbar. Möchten Sie seine Webseite öffnen?</translation>
    </message>
</context>
<context>
    <name>Wave</name>
    <message>
        <source>Wave file &apos;%1&apos; RIFF not found</source>
        <translation>WAV-Datei &apos;%1&apos;: RIFF nicht gefunden</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; WAVEfmt not found</source>
        <translation>WAV-Datei &apos;%1&apos;: WAVEfmt nicht gefunden</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; data segment not found</source>
        <translation>WAV-Datei &apos;%1&apos;: Datensegment nicht gefunden</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; has an invalid format (channels %2, frames per second %3, block align %4)</source>
        <translation>Die WAV-Datei &apos;%1&apos; hat ein ungültiges Format (Kanäle %2, Frames pro Sekunde %3, Blockausrichtung %4)</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; cannot be read: %2</source>
        <translation>Die WAV-Datei &apos;%1&apos; kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; is too large to be read</source>
        <translation>Die WAV-Datei &apos;%1&apos; ist zu groß zum Lesen</translation>
    </message>
    <message>
        <source>unsupported format (%1)</source>
        <translation>nicht unterstütztes Format (%1)</translation>
    </message>
    <message>
        <source>integer PCM</source>
        <translation>Ganzzahl-PCM</translation>
    </message>
    <message>
        <source>format tag 0x%1</source>
        <translation>Formatkennung 0x%1</translation>
    </message>
    <message>
        <source>extensible, %1</source>
        <translation>erweiterbar, %1</translation>
    </message>
    <message>
        <source>extensible with an unknown sub-format</source>
        <translation>erweiterbar mit unbekanntem Unterformat</translation>
    </message>
    <message>
        <source>%1, %2 bits per sample, %3 %4, block align %5</source>
        <translation>%1, %2 Bit pro Sample, %3 %4, Blockausrichtung %5</translation>
    </message>
    <message>
        <source>channel</source>
        <translation>Kanal</translation>
    </message>
    <message>
        <source>channels</source>
        <translation>Kanäle</translation>
    </message>
    <message>
        <source>invalid rate or channel count</source>
        <translation>ungültige Abtastrate oder Kanalzahl</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; is damaged: its header gives %2 bytes of sound, the file holds only %3 (it was cut short)</source>
        <translation>Die WAV-Datei &apos;%1&apos; ist beschädigt: ihr Kopf nennt %2 Bytes Klang, die Datei enthält nur %3 (sie wurde abgeschnitten)</translation>
    </message>
</context>
<context>
    <name>WidgetPrompts</name>
    <message>
        <source>&amp;Play</source>
        <translation>&amp;Abspielen</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Usage: pendrel [--verbose] [Qt options]

The Pendrel window: the songs and the firmware of a Marvane looper pedal
connected over USB MIDI.

Options:
  --verbose      print the developer&apos;s debug traces on stderr
  -V, --version  print the version and exit
  -h, --help     print this text and exit

The command-line tool is pendrel-cli.
</source>
        <translation>Aufruf: pendrel [--verbose] [Qt-Optionen]

Das Pendrel-Fenster: die Songs und die Firmware eines Marvane-Looper-Pedals,
angeschlossen über USB-MIDI.

Optionen:
  --verbose      die Debug-Ausgaben der Entwickler auf stderr ausgeben
  -V, --version  die Version ausgeben und beenden
  -h, --help     diesen Text ausgeben und beenden

Das Kommandozeilenwerkzeug ist pendrel-cli.
</translation>
    </message>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>Unbekannte Option &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Unerwartetes Argument &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>Try &apos;pendrel --help&apos;.</source>
        <translation>Siehe &apos;pendrel --help&apos;.</translation>
    </message>
</context>
</TS>
