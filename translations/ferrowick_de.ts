<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ChipCommands</name>
    <message>
        <source>The connection to %1 was lost: %2</source>
        <translation>Die Verbindung zu %1 ist abgerissen: %2</translation>
    </message>
    <message>
        <source>. &quot;erase&quot; unlocks it, erasing it.</source>
        <translation>. &quot;erase&quot; entsperrt ihn und löscht ihn dabei.</translation>
    </message>
    <message>
        <source>1 word</source>
        <translation>1 Wort</translation>
    </message>
    <message>
        <source>%1 words</source>
        <translation>%1 Wörter</translation>
    </message>
    <message>
        <source>1 byte</source>
        <translation>1 Byte</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Bytes</translation>
    </message>
    <message>
        <source>read: %1</source>
        <translation>gelesen: %1</translation>
    </message>
    <message>
        <source>write: %1</source>
        <translation>geschrieben: %1</translation>
    </message>
    <message>
        <source>verify: 1 difference</source>
        <translation>Vergleich: 1 Unterschied</translation>
    </message>
    <message>
        <source>verify: %1 differences</source>
        <translation>Vergleich: %1 Unterschiede</translation>
    </message>
</context>
<context>
    <name>ChipRules</name>
    <message>
        <source>the chip is locked (mode 3), so its %1 cannot be read back</source>
        <translation>der Chip ist gesperrt (Modus 3), daher kann sein %1 nicht zurückgelesen werden</translation>
    </message>
    <message>
        <source>may have to clear %1: the %2 cannot report its lock bits and may be in mode 2</source>
        <translation>müsste vielleicht %1 zurücksetzen: der %2 kann seine Lock-Bits nicht melden und ist vielleicht in Modus 2</translation>
    </message>
    <message>
        <source>would clear %1 (the chip&apos;s lock byte reads 0x%2)</source>
        <translation>würde %1 zurücksetzen (das Lock-Byte des Chips liest 0x%2)</translation>
    </message>
</context>
<context>
    <name>FileAccess</name>
    <message>
        <source>Invalid file name</source>
        <translation>Ungültiger Dateiname</translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation>Keine reguläre Datei</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>Zu viele Dateien geöffnet</translation>
    </message>
    <message>
        <source>File access denied</source>
        <translation>Dateizugriff verweigert</translation>
    </message>
    <message>
        <source>I/O error %1</source>
        <translation>I/O-Fehler %1</translation>
    </message>
</context>
<context>
    <name>FileDialogs</name>
    <message>
        <source>All files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>All supported files</source>
        <translation>Alle unterstützten Dateien</translation>
    </message>
</context>
<context>
    <name>IntegerText</name>
    <message>
        <source>&apos;%1&apos; is not a valid integer</source>
        <translation>&apos;%1&apos; ist kein gültiger Integerwert</translation>
    </message>
    <message>
        <source>The value of &apos;%1&apos; must lie between %2 and %3</source>
        <translation>Der Wert für &apos;%1&apos; muss zwischen %2 und %3 liegen</translation>
    </message>
</context>
<context>
    <name>IntelHex</name>
    <message>
        <source>Intel HEX error in line %1</source>
        <translation>Intel-HEX-Fehler in Zeile %1</translation>
    </message>
</context>
<context>
    <name>MemoryFile</name>
    <message>
        <source>Not a text file: NUL byte in the first line</source>
        <translation>Keine Textdatei: NUL-Byte in der ersten Zeile</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Ja</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Nein</translation>
    </message>
</context>
<context>
    <name>PagePrint</name>
    <message>
        <source>No default printer is selected</source>
        <translation>Zur Zeit ist kein Standard-Drucker gewählt</translation>
    </message>
    <message>
        <source>The print job could not be started</source>
        <translation>Der Druckauftrag konnte nicht gestartet werden</translation>
    </message>
</context>
<context>
    <name>ProgressLine</name>
    <message>
        <source>%1 left</source>
        <translation>noch %1</translation>
    </message>
    <message>
        <source>(Esc stops)</source>
        <translation>(Esc bricht ab)</translation>
    </message>
</context>
<context>
    <name>SettingsStore</name>
    <message>
        <source>Could not get the data of &apos;%1&apos;</source>
        <translation>Konnte Daten für &apos;%1&apos; nicht holen</translation>
    </message>
    <message>
        <source>Invalid data type of &apos;%1&apos;</source>
        <translation>Ungültiger Datentyp für &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Could not set the data of &apos;%1&apos;</source>
        <translation>Konnte Daten für &apos;%1&apos; nicht setzen</translation>
    </message>
</context>
<context>
    <name>TEepromWindow</name>
    <message>
        <source>Read the EEPROM</source>
        <translation>EEPROM laden</translation>
    </message>
    <message>
        <source>Write the buffer into the EEPROM, without erasing</source>
        <translation>Buffer ins EEPROM schreiben, ohne Löschen</translation>
    </message>
    <message>
        <source>Compare the buffer with the EEPROM</source>
        <translation>Bufferdaten und EEPROM-Daten vergleichen</translation>
    </message>
    <message>
        <source>Load an EEPROM file</source>
        <translation>EEPROM-Datei laden</translation>
    </message>
    <message>
        <source>Save the buffer as an EEPROM file</source>
        <translation>Buffer als EEPROM-Datei speichern</translation>
    </message>
    <message>
        <source>%1: %2 bytes of EEPROM</source>
        <translation>%1: %2 Bytes EEPROM</translation>
    </message>
    <message>
        <source>; the buffer&apos;s bytes from %1 on did not fit and were dropped</source>
        <translation>; die Bytes des Buffers ab %1 passten nicht und wurden verworfen</translation>
    </message>
    <message>
        <source>no chip with EEPROM found: open the port and find the chip</source>
        <translation>kein Chip mit EEPROM gefunden: Schnittstelle öffnen und Chip erkennen</translation>
    </message>
    <message>
        <source>read stopped at %1</source>
        <translation>Lesen bei %1 abgebrochen</translation>
    </message>
    <message>
        <source>read: %1 bytes</source>
        <translation>gelesen: %1 Bytes</translation>
    </message>
    <message>
        <source>write stopped at %1: the EEPROM holds only part of the buffer</source>
        <translation>Schreiben bei %1 abgebrochen: das EEPROM enthält nur einen Teil des Buffers</translation>
    </message>
    <message>
        <source>written: %1 bytes</source>
        <translation>geschrieben: %1 Bytes</translation>
    </message>
    <message>
        <source>verify stopped</source>
        <translation>Vergleich abgebrochen</translation>
    </message>
    <message>
        <source>The file also holds %1 bytes of flash data, which the EEPROM buffer does not take.</source>
        <translation>Die Datei enthält außerdem %1 Bytes Flash-Daten, die der EEPROM-Buffer nicht aufnimmt.</translation>
    </message>
    <message>
        <source>The bytes from address %1 on do not fit into the EEPROM of %2 bytes and were not loaded.</source>
        <translation>Die Bytes ab Adresse %1 passen nicht in das EEPROM von %2 Bytes und wurden nicht geladen.</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>keep EEPROM: %1; nothing erased</source>
        <translation>EEPROM behalten: %1; nichts gelöscht</translation>
    </message>
    <message>
        <source>keep EEPROM: after writing it back, %1 bytes differ from what it held (address;chip;kept): %2</source>
        <translation>EEPROM behalten: nach dem Zurückschreiben weichen %1 Bytes vom vorigen Inhalt ab (Adresse;Chip;behalten): %2</translation>
    </message>
    <message>
        <source>Open the port</source>
        <translation>Schnittstelle öffnen</translation>
    </message>
    <message>
        <source>Close the port</source>
        <translation>Schnittstelle schliessen</translation>
    </message>
    <message>
        <source>Identify the AVR type</source>
        <translation>AVR-Typ erkennen</translation>
    </message>
    <message>
        <source>Erase the AVR</source>
        <translation>AVR löschen</translation>
    </message>
    <message>
        <source>Read the AVR&apos;s program memory</source>
        <translation>AVR Programmspeicher laden</translation>
    </message>
    <message>
        <source>Write the program memory</source>
        <translation>Programmspeicher schreiben</translation>
    </message>
    <message>
        <source>Compare the buffer with the flash</source>
        <translation>Bufferdaten und FlashDaten vergleichen</translation>
    </message>
    <message>
        <source>Start the defined job</source>
        <translation>definierten Automatikmode starten</translation>
    </message>
    <message>
        <source>: not in the chip table, so nothing tells how it is programmed; nothing is read, erased or written.</source>
        <translation>: nicht in der Chiptabelle, daher ist unbekannt, wie er programmiert wird; nichts wird gelesen, gelöscht oder geschrieben.</translation>
    </message>
    <message>
        <source>The chip is still locked after the erase.</source>
        <translation>Der Chip ist nach dem Löschen noch gesperrt.</translation>
    </message>
    <message>
        <source>unlocked</source>
        <translation>entsperrt</translation>
    </message>
    <message>
        <source>The buffer was edited since %1 was opened. Discard the edits and load the file again for this chip?</source>
        <translation>Der Buffer wurde bearbeitet, seit %1 geöffnet wurde. Die Änderungen verwerfen und die Datei für diesen Chip neu laden?</translation>
    </message>
    <message>
        <source>%1 words of the buffer, from address %2 on, do not fit into the chip and were dropped.</source>
        <translation>%1 Worte des Buffers ab Adresse %2 passen nicht in den Chip und wurden verworfen.</translation>
    </message>
    <message>
        <source>erased %1</source>
        <translation>gelöscht: %1</translation>
    </message>
    <message>
        <source>write stopped at %1: the chip holds only part of the image</source>
        <translation>Schreiben bei %1 abgebrochen: der Chip enthält nur einen Teil des Abbilds</translation>
    </message>
    <message>
        <source>%1 words of the file, from address %2 on, do not fit into the buffer and were not loaded.</source>
        <translation>%1 Worte der Datei ab Adresse %2 passen nicht in den Buffer und wurden nicht geladen.</translation>
    </message>
    <message>
        <source>Not loaded: %1.</source>
        <translation>Nicht geladen: %1.</translation>
    </message>
    <message>
        <source>%1 %2 of EEPROM data went to the eeprom window.</source>
        <translation>%1 %2 EEPROM-Daten gingen ins eeprom-Fenster.</translation>
    </message>
    <message>
        <source>byte</source>
        <translation>Byte</translation>
    </message>
    <message>
        <source>bytes</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>fuse bits</source>
        <translation>Fuse-Bits</translation>
    </message>
    <message>
        <source>lock bits</source>
        <translation>Lock-Bits</translation>
    </message>
    <message>
        <source>lock and fuse bits</source>
        <translation>Lock- und Fuse-Bits</translation>
    </message>
    <message>
        <source>The file&apos;s %1 went to the lock and fuse bits window; only its &quot;write&quot; writes them.</source>
        <translation>Die %1 der Datei gingen ins Fenster &quot;lock and fuse bits&quot;; erst dessen &quot;write&quot; schreibt sie.</translation>
    </message>
    <message>
        <source>The buffer holds only part of this file. Overwrite the file with the shorter buffer?</source>
        <translation>Der Buffer enthält nur einen Teil dieser Datei. Die Datei mit dem kürzeren Buffer überschreiben?</translation>
    </message>
    <message>
        <source>The lock bits of this chip are not known: not locked</source>
        <translation>Die Lock-Bits dieses Chips sind unbekannt: nicht gesperrt</translation>
    </message>
    <message>
        <source>Lock bits 0x%1 %2: lock bits are cleared only by an erase.
&quot;erase µC&quot; clears them, with the flash and the EEPROM. Nothing written.</source>
        <translation>Lock-Bits 0x%1 %2: Lock-Bits werden nur durch Löschen zurückgesetzt.
&quot;erase µC&quot; setzt sie zurück, mit Flash und EEPROM. Nichts geschrieben.</translation>
    </message>
    <message>
        <source>Lock bits 0x%1 written, but the chip reads 0x%2</source>
        <translation>Lock-Bits 0x%1 geschrieben, aber der Chip liest 0x%2</translation>
    </message>
    <message>
        <source>Lock bits 0x%1 (mode 3) written, but the chip still shows its signature</source>
        <translation>Lock-Bits 0x%1 (Modus 3) geschrieben, aber der Chip zeigt noch seine Signatur</translation>
    </message>
    <message>
        <source>locked: mode %1</source>
        <translation>gesperrt: Modus %1</translation>
    </message>
    <message>
        <source>error opening %1</source>
        <translation>error opening %1</translation>
    </message>
</context>
<context>
    <name>TForm4</name>
    <message>
        <source>Read the EEPROM before the erase and write it back after it</source>
        <translation>EEPROM vor dem Löschen lesen und danach zurückschreiben</translation>
    </message>
    <message>
        <source>mode 2: further programming disabled; mode 3: programming and verification disabled, until a chip erase</source>
        <translation>Modus 2: weiteres Programmieren gesperrt; Modus 3: Programmieren und Vergleichen gesperrt, bis der Chip gelöscht wird</translation>
    </message>
    <message>
        <source>A lock after verify needs the job&apos;s &quot;verify FLASH&quot; step: a chip is never locked unverified</source>
        <translation>Sperren nach dem Vergleich braucht den Schritt &quot;verify FLASH&quot; des Jobs: ein Chip wird nie ungeprüft gesperrt</translation>
    </message>
    <message>
        <source>The job writes no EEPROM: write it in the eeprom window</source>
        <translation>Der Job schreibt kein EEPROM: es im EEPROM-Fenster schreiben</translation>
    </message>
    <message>
        <source>The job&apos;s lock step is set with &quot;lock after verify&quot; below</source>
        <translation>Den Lock-Schritt des Jobs stellt unten &quot;lock after verify&quot; ein</translation>
    </message>
    <message>
        <source>Opens the port, as &quot;Port open&quot; does</source>
        <translation>Öffnet die Schnittstelle, wie &quot;Port open&quot;</translation>
    </message>
    <message>
        <source>Identifies the chip, as &quot;find µC&quot; does</source>
        <translation>Erkennt den Chip, wie &quot;find µC&quot;</translation>
    </message>
    <message>
        <source>Erases the chip, as &quot;erase µC&quot; does</source>
        <translation>Löscht den Chip, wie &quot;erase µC&quot;</translation>
    </message>
    <message>
        <source>Closes the port, as &quot;Port close&quot; does</source>
        <translation>Schließt die Schnittstelle, wie &quot;Port close&quot;</translation>
    </message>
    <message>
        <source>Writes every word of the buffer: no end trigger</source>
        <translation>Schreibt jedes Wort des Buffers: kein Endetrigger</translation>
    </message>
    <message>
        <source>A flash write ends after this many FFFF words in a row: the rest of the chip stays erased. A 0000 word is data and always written.</source>
        <translation>Ein Flash-Schreiben endet nach so vielen FFFF-Wörtern in Folge: der Rest des Chips bleibt gelöscht. Ein 0000-Wort ist Daten und wird immer geschrieben.</translation>
    </message>
    <message>
        <source>Waits this long after each change of an adapter line, for USB serial converters whose lines settle late (pl2303, ch341); from the next &quot;Port open&quot; on</source>
        <translation>Wartet so lange nach jeder Änderung einer Adapterleitung, für USB-Seriell-Wandler, deren Leitungen spät zur Ruhe kommen (pl2303, ch341); ab dem nächsten &quot;Port open&quot;</translation>
    </message>
</context>
<context>
    <name>TLockFuseWindow</name>
    <message>
        <source>Write fuse values that shut this adapter out of the chip (RESET disabled, debugWIRE, a clock the board may not have)</source>
        <translation>Fuse-Werte schreiben, die diesen Adapter vom Chip aussperren (RESET abgeschaltet, debugWIRE, ein Takt, den die Platine vielleicht nicht hat)</translation>
    </message>
    <message>
        <source>fuse bits: none that serial programming reaches</source>
        <translation>Fuse-Bits: keine, die serielles Programmieren erreicht</translation>
    </message>
    <message>
        <source>fuse bits as the chip leaves the factory: &quot;read&quot; shows the chip&apos;s</source>
        <translation>Fuse-Bits wie ab Werk: &quot;read&quot; zeigt die des Chips</translation>
    </message>
    <message>
        <source>lock %1 is no lock mode</source>
        <translation>Lock %1 ist kein Sperrmodus</translation>
    </message>
    <message>
        <source>lock %1</source>
        <translation>Lock %1</translation>
    </message>
    <message>
        <source>lock mode %1</source>
        <translation>Sperrmodus %1</translation>
    </message>
    <message>
        <source>from %1: %2</source>
        <translation>aus %1: %2</translation>
    </message>
    <message>
        <source>fuse </source>
        <translation>Fuse </translation>
    </message>
    <message>
        <source>fuses </source>
        <translation>Fuses </translation>
    </message>
    <message>
        <source>is</source>
        <translation>ist</translation>
    </message>
    <message>
        <source>are</source>
        <translation>sind</translation>
    </message>
    <message>
        <source> not preset: no chip found</source>
        <translation> nicht voreingestellt: kein Chip gefunden</translation>
    </message>
    <message>
        <source>%1 %2 not for this chip&apos;s serial fuses</source>
        <translation>%1 %2 nicht für die seriellen Fuses dieses Chips</translation>
    </message>
    <message>
        <source>%1 %2 for the %3, not this %4</source>
        <translation>%1 %2 für den %3, nicht diesen %4</translation>
    </message>
    <message>
        <source>%1 not preset: it sets %2, which this chip&apos;s serial byte does not have, off avr-libc&apos;s default</source>
        <translation>%1 nicht voreingestellt: es setzt %2 abweichend von der Vorgabe der avr-libc, das das serielle Byte dieses Chips nicht hat</translation>
    </message>
    <message>
        <source>%1, %2 left as it is</source>
        <translation>%1, %2 unverändert gelassen</translation>
    </message>
    <message>
        <source>no chip found: open the port and find the chip</source>
        <translation>kein Chip gefunden: Schnittstelle öffnen und Chip erkennen</translation>
    </message>
    <message>
        <source>the %1 cannot report its lock bits</source>
        <translation>der %1 kann seine Lock-Bits nicht melden</translation>
    </message>
    <message>
        <source>lock bits %1: %2</source>
        <translation>Lock-Bits %1: %2</translation>
    </message>
    <message>
        <source>Set lock %1?
%2</source>
        <translation>Lock %1 setzen?
%2</translation>
    </message>
    <message>
        <source>lock bits %1 written: %2</source>
        <translation>Lock-Bits %1 geschrieben: %2</translation>
    </message>
    <message>
        <source>calibration %1</source>
        <translation>Kalibrierung %1</translation>
    </message>
    <message>
        <source>the chip cannot report its fuse bits</source>
        <translation>der Chip kann seine Fuse-Bits nicht melden</translation>
    </message>
    <message>
        <source>%1 cannot be changed by serial programming: nothing written</source>
        <translation>%1 kann durch serielles Programmieren nicht geändert werden: nichts geschrieben</translation>
    </message>
    <message>
        <source>%1 %2 written: it takes effect when the target&apos;s supply is switched off and on</source>
        <translation>%1 %2 geschrieben: wirksam, wenn die Versorgung des Zielsystems aus- und wieder eingeschaltet wird</translation>
    </message>
    <message>
        <source>%1 %2 written, but the chip reads %3</source>
        <translation>%1 %2 geschrieben, aber der Chip liest %3</translation>
    </message>
    <message>
        <source>this chip cannot report its lock bits</source>
        <translation>dieser Chip kann seine Lock-Bits nicht melden</translation>
    </message>
    <message>
        <source>cannot be changed through this adapter</source>
        <translation>kann über diesen Adapter nicht geändert werden</translation>
    </message>
    <message>
        <source>%1 %2 would shut this adapter out: %3.
Nothing written; tick &quot;I know the risk&quot; to write it all the same.</source>
        <translation>%1 %2 würde diesen Adapter aussperren: %3.
Nichts geschrieben; &quot;I know the risk&quot; ankreuzen, um es trotzdem zu schreiben.</translation>
    </message>
</context>
</TS>
