<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ActivityLog</name>
    <message>
        <source>%1 failed on %2: %3</source>
        <translation>%1 ist bei %2 fehlgeschlagen: %3</translation>
    </message>
    <message>
        <source>a camera without serial number</source>
        <translation>einer Kamera ohne Seriennummer</translation>
    </message>
</context>
<context>
    <name>CameraInfoView</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>Firmware Rev</source>
        <translation>Firmware-Rev.</translation>
    </message>
    <message>
        <source>WiFi Rev</source>
        <translation>WLAN-Rev.</translation>
    </message>
    <message>
        <source>Fan Speed</source>
        <translation>Lüfterdrehzahl</translation>
    </message>
    <message>
        <source>High (default)</source>
        <translation>Hoch (normal)</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Niedrig</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-weight:700;&quot;&gt;Peripherals&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-weight:700;&quot;&gt;Peripheriegeräte&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>The filter wheels and adaptive-optics units attached to the camera, with their model names</source>
        <translation>Die an die Kamera angeschlossenen Filterräder und adaptiven Optiken mit ihren Modellnamen</translation>
    </message>
    <message>
        <source>Peripherals</source>
        <translation>Peripheriegeräte</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Connection Info</source>
        <translation>Verbindungsinfo</translation>
    </message>
    <message>
        <source>Network Config</source>
        <translation>Netzwerk</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modus</translation>
    </message>
    <message>
        <source>AdHoc</source>
        <translation>Ad-hoc</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Offen</translation>
    </message>
    <message>
        <source>WEP</source>
        <translation>WEP</translation>
    </message>
    <message>
        <source>WPA</source>
        <translation>WPA</translation>
    </message>
    <message>
        <source>WPA2</source>
        <translation>WPA2</translation>
    </message>
    <message>
        <source>SSID</source>
        <translation>SSID</translation>
    </message>
    <message>
        <source>Passphrase</source>
        <translation>Passphrase</translation>
    </message>
    <message>
        <source>Hex</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>Send network configuration to camera</source>
        <translation>Netzwerkkonfiguration an die Kamera senden</translation>
    </message>
    <message>
        <source>Coming Soon</source>
        <translation>Demnächst verfügbar</translation>
    </message>
    <message>
        <source>&amp;Send Config</source>
        <translation>&amp;Senden</translation>
    </message>
    <message>
        <source>Firmware Updates</source>
        <translation>Firmware-Update</translation>
    </message>
    <message>
        <source>How much of the firmware update is done</source>
        <translation>Wie weit das Firmware-Update fortgeschritten ist</translation>
    </message>
    <message>
        <source>Firmware update progress</source>
        <translation>Fortschritt des Firmware-Updates</translation>
    </message>
    <message>
        <source>Upload Firmware File</source>
        <translation>Firmware-Datei hochladen</translation>
    </message>
    <message>
        <source>Uploads a firmware file specified by you to your camera.</source>
        <translation>Lädt eine von Ihnen gewählte Firmware-Datei in Ihre Kamera.</translation>
    </message>
    <message>
        <source>Ch&amp;oose File ...</source>
        <translation>Datei &amp;laden ...</translation>
    </message>
    <message>
        <source>Get firmware files from our archives online.</source>
        <translation>Firmware-Dateien aus unserem Online-Archiv holen.</translation>
    </message>
    <message>
        <source>Get From &amp;Web</source>
        <translation>&amp;Web-Archiv</translation>
    </message>
    <message>
        <source>Stops the running firmware update; the camera keeps its factory firmware.</source>
        <translation>Bricht das laufende Firmware-Update ab; die Kamera behält ihre Werks-Firmware.</translation>
    </message>
    <message>
        <source>&amp;Cancel Update</source>
        <translation>Update a&amp;bbrechen</translation>
    </message>
    <message>
        <source>Firmware update time</source>
        <translation>Dauer des Firmware-Updates</translation>
    </message>
    <message>
        <source>Send Config</source>
        <translation>Konfiguration senden</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Model Name</source>
        <translation>Modellname</translation>
    </message>
    <message>
        <source>The file %1 does not exist. Aborting FPGA update.</source>
        <translation>Die Datei %1 existiert nicht. FPGA-Update abgebrochen.</translation>
    </message>
    <message>
        <source>%1 is a folder, not a firmware file. Aborting FPGA update.</source>
        <translation>%1 ist ein Ordner, keine Firmware-Datei. FPGA-Update abgebrochen.</translation>
    </message>
    <message>
        <source>%1 is not an ordinary file (a device or a pipe). Aborting FPGA update.</source>
        <translation>%1 ist keine gewöhnliche Datei (ein Gerät oder eine Pipe). FPGA-Update abgebrochen.</translation>
    </message>
    <message>
        <source>%1 is connected over Wi-Fi. It will leave this network and join %2; the program will lose it until it is found again. Send?</source>
        <translation>%1 ist über WLAN verbunden. Die Kamera verlässt dieses Netzwerk und tritt %2 bei; das Programm verliert sie, bis sie wieder gefunden wird. Senden?</translation>
    </message>
    <message>
        <source>Network configuration sent to %1.</source>
        <translation>Netzwerkkonfiguration an %1 gesendet.</translation>
    </message>
    <message>
        <source>The camera refused the network configuration: %1</source>
        <translation>Die Kamera hat die Netzwerkkonfiguration abgelehnt: %1</translation>
    </message>
    <message>
        <source>The camera refused the Fan Speed setting: %1</source>
        <translation>Die Kamera hat die Einstellung der Lüfterdrehzahl abgelehnt: %1</translation>
    </message>
    <message>
        <source>Select an FPGA file to load...</source>
        <translation>FPGA-Datei zum Laden wählen...</translation>
    </message>
    <message>
        <source>Quorl FPGA Firmware Files (*.bit)</source>
        <translation>Quorl-FPGA-Firmware-Dateien (*.bit)</translation>
    </message>
    <message>
        <source>No file selected. Aborting FPGA update.</source>
        <translation>Keine Datei gewählt. FPGA-Update abgebrochen.</translation>
    </message>
    <message>
        <source>Program is not capable of updating firmware. Contact support.</source>
        <translation>Das Programm kann die Firmware nicht aktualisieren. Bitte wenden Sie sich an den Support.</translation>
    </message>
    <message>
        <source>%1 takes %2 bytes in UTF-8, %3 more than the %4 allowed</source>
        <translation>%1 belegt %2 Bytes in UTF-8, %3 mehr als die erlaubten %4</translation>
    </message>
    <message>
        <source>A WEP key in Hex takes 10 or 26 hexadecimal digits</source>
        <translation>Ein WEP-Schlüssel in Hex hat 10 oder 26 Hexadezimalziffern</translation>
    </message>
    <message>
        <source>A %1 passphrase in Hex takes exactly 64 hexadecimal digits</source>
        <translation>Eine %1-Passphrase in Hex hat genau 64 Hexadezimalziffern</translation>
    </message>
    <message>
        <source>%1; this one has %2</source>
        <translation>%1; diese hat %2</translation>
    </message>
    <message>
        <source>%1; this one holds other characters</source>
        <translation>%1; diese enthält andere Zeichen</translation>
    </message>
    <message>
        <source>A WEP key takes 5 or 13 characters, or 10 or 26 hexadecimal digits with Hex</source>
        <translation>Ein WEP-Schlüssel hat 5 oder 13 Zeichen, oder 10 oder 26 Hexadezimalziffern mit Hex</translation>
    </message>
    <message>
        <source>A %1 passphrase takes 8 to 63 characters, or 64 hexadecimal digits with Hex</source>
        <translation>Eine %1-Passphrase hat 8 bis 63 Zeichen, oder 64 Hexadezimalziffern mit Hex</translation>
    </message>
    <message>
        <source>No network mode is chosen</source>
        <translation>Kein Netzwerkmodus gewählt</translation>
    </message>
    <message>
        <source>The SSID</source>
        <translation>Die SSID</translation>
    </message>
    <message>
        <source>The passphrase</source>
        <translation>Die Passphrase</translation>
    </message>
    <message>
        <source>%1. Network configuration not sent.</source>
        <translation>%1. Netzwerkkonfiguration nicht gesendet.</translation>
    </message>
    <message>
        <source>Firmware update</source>
        <translation>Firmware-Update</translation>
    </message>
    <message>
        <source>Reads which firmware the camera will boot from the head of its update region.</source>
        <translation>Liest am Anfang des Update-Bereichs, welche Firmware die Kamera starten wird.</translation>
    </message>
    <message>
        <source>Chec&amp;k</source>
        <translation>&amp;Prüfen</translation>
    </message>
    <message>
        <source>The camera boots its update image.</source>
        <translation>Die Kamera startet ihr Update-Abbild.</translation>
    </message>
    <message>
        <source>The camera boots its factory firmware (no update image).</source>
        <translation>Die Kamera startet ihre Werks-Firmware (kein Update-Abbild).</translation>
    </message>
    <message>
        <source>The camera boots its factory firmware: the last update did not finish.</source>
        <translation>Die Kamera startet ihre Werks-Firmware: Das letzte Update wurde nicht beendet.</translation>
    </message>
    <message>
        <source>Which firmware the camera boots could not be read.</source>
        <translation>Welche Firmware die Kamera startet, konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The camera&apos;s update image is being replaced: until the update ends, the camera boots its factory firmware.</source>
        <translation>Das Update-Abbild der Kamera wird ersetzt: Bis das Update endet, startet die Kamera ihre Werks-Firmware.</translation>
    </message>
    <message>
        <source>Done: %p%</source>
        <translation>Fertig: %p%</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>The camera boots the firmware it booted before this update.</source>
        <translation>Die Kamera startet die Firmware, die sie vor diesem Update gestartet hat.</translation>
    </message>
    <message>
        <source>Camera %1 is not responding</source>
        <translation>Kamera %1 antwortet nicht</translation>
    </message>
    <message>
        <source>Passphrase is hexadecimal</source>
        <translation>Passphrase ist hexadezimal</translation>
    </message>
    <message>
        <source>Check which firmware the camera boots</source>
        <translation>Prüfen, welche Firmware die Kamera startet</translation>
    </message>
</context>
<context>
    <name>CameraLock</name>
    <message>
        <source>Camera %1 is in use by another VA Vozavi program. Try again when it has finished.</source>
        <translation>Kamera %1 wird gerade von einem anderen VA-Vozavi-Programm benutzt. Versuchen Sie es erneut, wenn es fertig ist.</translation>
    </message>
    <message>
        <source>another VA Vozavi program</source>
        <translation>einem anderen VA-Vozavi-Programm</translation>
    </message>
    <message>
        <source>Camera %1 is in use by %2 (process %3). Try again when it has finished.</source>
        <translation>Kamera %1 wird gerade von %2 benutzt (Prozess %3). Versuchen Sie es erneut, wenn es fertig ist.</translation>
    </message>
    <message>
        <source>Camera %1 is in use by %2 (process %3 of user %4). Try again when it has finished.</source>
        <translation>Kamera %1 wird gerade von %2 benutzt (Prozess %3 des Benutzers %4). Versuchen Sie es erneut, wenn es fertig ist.</translation>
    </message>
    <message>
        <source>The program that last worked with camera %1 ended without finishing: check what the camera holds before you go on.</source>
        <translation>Das Programm, das zuletzt mit Kamera %1 gearbeitet hat, endete, ohne fertig zu werden: Prüfen Sie, was die Kamera enthält, bevor Sie fortfahren.</translation>
    </message>
    <message>
        <source>The lock of camera %1 cannot be taken: %2 is a link or another kind of file, not a lock file. Remove it and try again.</source>
        <translation>Die Sperre für Kamera %1 kann nicht genommen werden: %2 ist eine Verknüpfung oder eine andere Art von Datei, keine Sperrdatei. Entfernen Sie sie und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The lock of camera %1 cannot be taken: %2 cannot be opened (%3).</source>
        <translation>Die Sperre für Kamera %1 kann nicht genommen werden: %2 lässt sich nicht öffnen (%3).</translation>
    </message>
    <message>
        <source>The lock of camera %1 cannot be taken: %2 (%3).</source>
        <translation>Die Sperre für Kamera %1 kann nicht genommen werden: %2 (%3).</translation>
    </message>
</context>
<context>
    <name>CameraView</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>Camera Info</source>
        <translation>Kamerainfo</translation>
    </message>
    <message>
        <source>Sensors</source>
        <translation>Sensoren</translation>
    </message>
    <message>
        <source>Sensor 1</source>
        <translation>Sensor 1</translation>
    </message>
    <message>
        <source>Sensor 2</source>
        <translation>Sensor 2</translation>
    </message>
    <message>
        <source>Camera %1 (%2)</source>
        <translation>Kamera %1 (%2)</translation>
    </message>
    <message>
        <source>Wi-Fi</source>
        <translation>WLAN</translation>
    </message>
    <message>
        <source>USB</source>
        <translation>USB</translation>
    </message>
    <message>
        <source>Sensor %1</source>
        <translation>Sensor %1</translation>
    </message>
    <message>
        <source>Choose a camera from the list on the left.</source>
        <translation>Wählen Sie links eine Kamera aus der Liste.</translation>
    </message>
    <message>
        <source>No camera was found. Please check:

• The camera is connected by its cable and its power supply is switched on.
• On Linux, your user account may use the camera&apos;s USB device: a udev rule has to give it access. Unplug the camera and plug it in again after adding one.
• A network camera is on the same network as this computer, and no firewall blocks it.

Then choose Refresh Camera List.</source>
        <translation>Es wurde keine Kamera gefunden. Bitte prüfen Sie:

• Die Kamera ist mit ihrem Kabel angeschlossen und ihre Stromversorgung ist eingeschaltet.
• Unter Linux darf Ihr Benutzerkonto das USB-Gerät der Kamera verwenden: Eine udev-Regel muss den Zugriff erlauben. Ziehen Sie die Kamera nach dem Anlegen einer Regel ab und stecken Sie sie wieder an.
• Eine Netzwerkkamera ist im selben Netzwerk wie dieser Computer, und keine Firewall blockiert sie.

Wählen Sie dann „Kameraliste aktualisieren“.</translation>
    </message>
    <message>
        <source>R&amp;efresh Camera</source>
        <translation>Kamera n&amp;eu einlesen</translation>
    </message>
</context>
<context>
    <name>DlgAbout</name>
    <message>
        <source>About VAVozavi</source>
        <translation>Über VAVozavi</translation>
    </message>
    <message>
        <source>VA Vozavi logo</source>
        <translation>VA-Vozavi-Logo</translation>
    </message>
    <message>
        <source>About VA Vozavi</source>
        <translation>Über VA Vozavi</translation>
    </message>
    <message>
        <source>System Status</source>
        <translation>Systemstatus</translation>
    </message>
    <message>
        <source>The driver and runtime files the cameras depend on, with their installed versions</source>
        <translation>Die Treiber- und Laufzeitdateien, die die Kameras brauchen, mit ihren installierten Versionen</translation>
    </message>
    <message>
        <source>Copy to Clipboard</source>
        <translation>In die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>VA Vozavi version {{version}}</source>
        <translation>VA Vozavi Version {{version}}</translation>
    </message>
    <message>
        <source>VA Vozavi detects, configures and updates Korvane&apos;s Quorl and Glimmerix series of astronomical imaging cameras.</source>
        <translation>VA Vozavi erkennt, konfiguriert und aktualisiert die astronomischen Kameras der Serien Quorl und Glimmerix von Korvane.</translation>
    </message>
    <message>
        <source>Copyright © 2026 Korvane</source>
        <translation>Copyright © 2026 Korvane</translation>
    </message>
    <message>
        <source>This program is free software: you can redistribute it and/or modify it under the terms of the GNU General Public License version 3 as published by the Free Software Foundation. It is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; see the license below for details.</source>
        <translation>Dieses Programm ist freie Software: Sie können es unter den Bedingungen der GNU General Public License Version 3, wie von der Free Software Foundation veröffentlicht, weitergeben und/oder verändern. Es wird in der Hoffnung verbreitet, dass es nützlich ist, aber OHNE JEDE GEWÄHRLEISTUNG; Einzelheiten stehen in der Lizenz weiter unten.</translation>
    </message>
    <message>
        <source>This program is built with Qt 5.15. To obtain the source code of the Qt version it uses, ask on the Korvane support forum: %1</source>
        <translation>Dieses Programm ist mit Qt 5.15 gebaut. Den Quellcode der verwendeten Qt-Version erhalten Sie auf Anfrage im Korvane-Supportforum: %1</translation>
    </message>
    <message>
        <source>Qt is available under the GNU Lesser General Public License version 3, printed below after the GNU General Public License it builds on. Qt is Copyright (C) The Qt Company Ltd. and other contributors; contact The Qt Company for commercial licensing of Qt.</source>
        <translation>Qt steht unter der GNU Lesser General Public License Version 3, die unten nach der GNU General Public License abgedruckt ist, auf der sie aufbaut. Qt ist Copyright (C) The Qt Company Ltd. und andere Mitwirkende; für eine kommerzielle Lizenz von Qt wenden Sie sich an The Qt Company.</translation>
    </message>
    <message>
        <source>Filename</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Not Installed</source>
        <translation>Nicht installiert</translation>
    </message>
    <message>
        <source>Library</source>
        <translation>Bibliothek</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>The camera SDK library the program uses, and where it lies</source>
        <translation>Die Kamera-SDK-Bibliothek, die das Programm verwendet, und wo sie liegt</translation>
    </message>
    <message>
        <source>Simulated camera SDK (%1)</source>
        <translation>Simuliertes Kamera-SDK (%1)</translation>
    </message>
    <message>
        <source>Not loaded</source>
        <translation>Nicht geladen</translation>
    </message>
</context>
<context>
    <name>DlgActivityLog</name>
    <message>
        <source>Activity Log</source>
        <translation>Aktivitätsprotokoll</translation>
    </message>
    <message>
        <source>Everything the window has shown in its status bar during this run, oldest first</source>
        <translation>Alles, was das Fenster in diesem Lauf in seiner Statusleiste gezeigt hat, das Älteste zuerst</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>Copy the whole log to the clipboard</source>
        <translation>Das ganze Protokoll in die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>Speichern &amp;unter...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Save Activity Log</source>
        <translation>Aktivitätsprotokoll speichern</translation>
    </message>
    <message>
        <source>Text Files (*.txt);;All Files (*)</source>
        <translation>Textdateien (*.txt);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Could not save the activity log to %1: %2</source>
        <translation>Das Aktivitätsprotokoll konnte nicht in %1 gespeichert werden: %2</translation>
    </message>
    <message>
        <source>Activity log saved to %1.</source>
        <translation>Aktivitätsprotokoll in %1 gespeichert.</translation>
    </message>
</context>
<context>
    <name>DlgWebAddress</name>
    <message>
        <source>Open in a Web Browser</source>
        <translation>In einem Webbrowser öffnen</translation>
    </message>
    <message>
        <source>No web browser could be opened. Copy this address into a browser of your choice:</source>
        <translation>Es konnte kein Webbrowser geöffnet werden. Kopieren Sie diese Adresse in einen Browser Ihrer Wahl:</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>FirmwareController</name>
    <message>
        <source>Loading file: %1</source>
        <translation>Datei wird geladen: %1</translation>
    </message>
    <message>
        <source>Erasing Flash Sectors: %1%</source>
        <translation>Flash-Sektoren werden gelöscht: %1 %</translation>
    </message>
    <message>
        <source>Uploading Flash Sectors: %1%</source>
        <translation>Flash-Sektoren werden beschrieben: %1 %</translation>
    </message>
    <message>
        <source>Validate Upload: %1%</source>
        <translation>Upload wird geprüft: %1 %</translation>
    </message>
    <message>
        <source>Invalid firmware file - the file is incomplete (%1 of %2 configuration bytes).</source>
        <translation>Ungültige Firmware-Datei - die Datei ist unvollständig (%1 von %2 Konfigurationsbytes).</translation>
    </message>
    <message>
        <source>This firmware file is for Quorl branded cameras only. Please go to %1 and get the correct firmware version for your camera.</source>
        <translation>Diese Firmware-Datei ist nur für Kameras der Marke Quorl. Bitte holen Sie auf %1 die richtige Firmware-Version für Ihre Kamera.</translation>
    </message>
    <message>
        <source>This firmware file is for Glimmerix branded cameras only. Please go to %1 and get the correct firmware version for your camera.</source>
        <translation>Diese Firmware-Datei ist nur für Kameras der Marke Glimmerix. Bitte holen Sie auf %1 die richtige Firmware-Version für Ihre Kamera.</translation>
    </message>
    <message>
        <source>We were unable to identify the camera model for this firmware file. Please verify you&apos;ve got the right firmware file for your camera from %1 before proceeding.</source>
        <translation>Das Kameramodell dieser Firmware-Datei konnte nicht erkannt werden. Bitte prüfen Sie, ob Sie die richtige Firmware-Datei für Ihre Kamera von %1 haben, bevor Sie fortfahren.</translation>
    </message>
    <message>
        <source>No camera selected</source>
        <translation>Keine Kamera gewählt</translation>
    </message>
    <message>
        <source>Out of memory.</source>
        <translation>Nicht genügend Arbeitsspeicher.</translation>
    </message>
    <message>
        <source>Failed to open firmware file</source>
        <translation>Firmware-Datei konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Could not open firmware file.</source>
        <translation>Die Firmware-Datei konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Invalid firmware file - file size exceeds the expected size.</source>
        <translation>Ungültige Firmware-Datei - die Datei ist größer als erwartet.</translation>
    </message>
    <message>
        <source>Invalid firmware file - file contains no header</source>
        <translation>Ungültige Firmware-Datei - die Datei hat keinen Kopf</translation>
    </message>
    <message>
        <source>Invalid firmware file - no synchronisation word found</source>
        <translation>Ungültige Firmware-Datei - kein Synchronisationswort gefunden</translation>
    </message>
    <message>
        <source>Invalid firmware file - the configuration data does not fit the camera&apos;s flash.</source>
        <translation>Ungültige Firmware-Datei - die Konfigurationsdaten passen nicht in den Flash-Speicher der Kamera.</translation>
    </message>
    <message>
        <source>Upload in progress</source>
        <translation>Upload läuft</translation>
    </message>
    <message>
        <source>No camera selected.</source>
        <translation>Keine Kamera gewählt.</translation>
    </message>
    <message>
        <source>User aborted.</source>
        <translation>Vom Benutzer abgebrochen.</translation>
    </message>
    <message>
        <source>Update cancelled - the camera keeps its factory firmware until a new update succeeds.</source>
        <translation>Update abgebrochen - die Kamera behält ihre Werks-Firmware, bis ein neues Update gelingt.</translation>
    </message>
    <message>
        <source>WARNING: Could not re-enable Flash I/O protections. Firmware is at risk!</source>
        <translation>WARNUNG: Der Schreibschutz des Flash-Speichers konnte nicht wieder eingeschaltet werden. Die Firmware ist gefährdet!</translation>
    </message>
    <message>
        <source>Done! Please cycle power to complete the update.</source>
        <translation>Fertig! Bitte schalten Sie die Kamera aus und wieder ein, um das Update abzuschließen.</translation>
    </message>
    <message>
        <source>Could not obtain datastream from file.</source>
        <translation>Aus der Datei konnten keine Daten gelesen werden.</translation>
    </message>
    <message>
        <source>Checking status of Camera&apos;s Flash I/O...</source>
        <translation>Status des Flash-Speichers der Kamera wird geprüft...</translation>
    </message>
    <message>
        <source>Could not read status - flash corrupted</source>
        <translation>Status konnte nicht gelesen werden - Flash-Speicher beschädigt</translation>
    </message>
    <message>
        <source>Unlocking Flash memory for bulk I/O...</source>
        <translation>Flash-Speicher wird zum Beschreiben entsperrt...</translation>
    </message>
    <message>
        <source>Could not disable write protection</source>
        <translation>Der Schreibschutz konnte nicht aufgehoben werden</translation>
    </message>
    <message>
        <source>Could not erase flash sectors.</source>
        <translation>Flash-Sektoren konnten nicht gelöscht werden.</translation>
    </message>
    <message>
        <source>Invalidating the previous firmware image...</source>
        <translation>Bisheriges Firmware-Abbild wird ungültig gemacht...</translation>
    </message>
    <message>
        <source>Bulk erasing relevant Flash sectors...</source>
        <translation>Betroffene Flash-Sektoren werden gelöscht...</translation>
    </message>
    <message>
        <source>Flash Sectors Erased.</source>
        <translation>Flash-Sektoren gelöscht.</translation>
    </message>
    <message>
        <source>Uploading Firmware...</source>
        <translation>Firmware wird hochgeladen...</translation>
    </message>
    <message>
        <source>Could not write firmware to camera.</source>
        <translation>Die Firmware konnte nicht in die Kamera geschrieben werden.</translation>
    </message>
    <message>
        <source>Validating upload...</source>
        <translation>Upload wird geprüft...</translation>
    </message>
    <message>
        <source>Error found during transmission of data. Please re-upload the firmware to the camera.</source>
        <translation>Bei der Datenübertragung ist ein Fehler aufgetreten. Bitte laden Sie die Firmware erneut in die Kamera.</translation>
    </message>
    <message>
        <source>Finalizing upload...</source>
        <translation>Upload wird abgeschlossen...</translation>
    </message>
    <message>
        <source>Error finalizing firmware upload.</source>
        <translation>Fehler beim Abschließen des Firmware-Uploads.</translation>
    </message>
    <message>
        <source>Verification succeeded. Please disconnect from the camera and power it down briefly.</source>
        <translation>Prüfung erfolgreich. Bitte trennen Sie die Verbindung zur Kamera und schalten Sie sie kurz aus.</translation>
    </message>
    <message>
        <source>Could not read status</source>
        <translation>Status konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>Flash stayed busy - erase timed out</source>
        <translation>Flash-Speicher blieb belegt - Zeitüberschreitung beim Löschen</translation>
    </message>
    <message>
        <source>Erase failed - flash corrupted</source>
        <translation>Löschen fehlgeschlagen - Flash-Speicher beschädigt</translation>
    </message>
    <message>
        <source>Upload failed - flash corrupted</source>
        <translation>Upload fehlgeschlagen - Flash-Speicher beschädigt</translation>
    </message>
    <message>
        <source>Failure to Validate - Download Error</source>
        <translation>Prüfung fehlgeschlagen - Fehler beim Zurücklesen</translation>
    </message>
    <message>
        <source>Failure to Validate - Data mismatch</source>
        <translation>Prüfung fehlgeschlagen - Daten stimmen nicht überein</translation>
    </message>
    <message>
        <source>Invalid firmware file - %1 bytes follow the configuration data</source>
        <translation>Ungültige Firmware-Datei - auf die Konfigurationsdaten folgen %1 Bytes</translation>
    </message>
    <message>
        <source>Invalid firmware file - no configuration data after the synchronisation word</source>
        <translation>Ungültige Firmware-Datei - keine Konfigurationsdaten nach dem Synchronisationswort</translation>
    </message>
    <message>
        <source>The camera&apos;s model could not be read reliably. Nothing was changed.</source>
        <translation>Das Modell der Kamera konnte nicht zuverlässig gelesen werden. Es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>The camera&apos;s flash could not be read at the update region. Nothing was changed.</source>
        <translation>Der Flash-Speicher der Kamera konnte im Update-Bereich nicht gelesen werden. Es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>The camera&apos;s flash does not look as expected at the update region (found %1); the model code may have been misread. Nothing was changed.</source>
        <translation>Der Flash-Speicher der Kamera sieht im Update-Bereich nicht wie erwartet aus (gefunden: %1); der Modellcode wurde vielleicht falsch gelesen. Es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>The flash protection was off when this update started: an earlier update did not finish.</source>
        <translation>Der Schreibschutz des Flash-Speichers war beim Start dieses Updates aus: Ein früheres Update wurde nicht beendet.</translation>
    </message>
    <message>
        <source>Erase of sector %1 did not take effect.</source>
        <translation>Das Löschen von Sektor %1 hat nicht gewirkt.</translation>
    </message>
    <message>
        <source>The camera stopped answering before the update changed its firmware. It keeps the firmware it had; reconnect it and run the update again.</source>
        <translation>Die Kamera hat aufgehört zu antworten, bevor das Update ihre Firmware verändert hat. Sie behält die Firmware, die sie hatte; verbinden Sie sie erneut und führen Sie das Update noch einmal aus.</translation>
    </message>
    <message>
        <source>The camera stopped answering while the update was invalidating its previous firmware. It will start the firmware it had if the last write did not reach it, otherwise its factory firmware; reconnect it and run the update again.</source>
        <translation>Die Kamera hat aufgehört zu antworten, während das Update ihre bisherige Firmware ungültig machte. Sie startet die Firmware, die sie hatte, falls der letzte Schreibvorgang sie nicht erreicht hat, sonst ihre Werks-Firmware; verbinden Sie sie erneut und führen Sie das Update noch einmal aus.</translation>
    </message>
    <message>
        <source>The camera stopped answering during the erase. It will start its factory firmware; reconnect it and run the update again.</source>
        <translation>Die Kamera hat während des Löschens aufgehört zu antworten. Sie startet ihre Werks-Firmware; verbinden Sie sie erneut und führen Sie das Update noch einmal aus.</translation>
    </message>
    <message>
        <source>The camera stopped answering during the upload. It will start its factory firmware; reconnect it and run the update again.</source>
        <translation>Die Kamera hat während des Hochladens aufgehört zu antworten. Sie startet ihre Werks-Firmware; verbinden Sie sie erneut und führen Sie das Update noch einmal aus.</translation>
    </message>
    <message>
        <source>The camera stopped answering during the verification. It will start its factory firmware; reconnect it and run the update again.</source>
        <translation>Die Kamera hat während der Überprüfung aufgehört zu antworten. Sie startet ihre Werks-Firmware; verbinden Sie sie erneut und führen Sie das Update noch einmal aus.</translation>
    </message>
    <message>
        <source>The camera stopped answering while the update was being finalized. It will start the new firmware if the last write reached it, otherwise its factory firmware; reconnect it and run the update again.</source>
        <translation>Die Kamera hat aufgehört zu antworten, während das Update abgeschlossen wurde. Sie startet die neue Firmware, falls der letzte Schreibvorgang sie erreicht hat, sonst ihre Werks-Firmware; verbinden Sie sie erneut und führen Sie das Update noch einmal aus.</translation>
    </message>
    <message>
        <source>The camera stopped answering while its flash protection was being restored. It will start the new firmware, but its flash may be left unprotected; reconnect it and run the update again.</source>
        <translation>Die Kamera hat aufgehört zu antworten, während der Schreibschutz ihres Flash-Speichers wieder eingeschaltet wurde. Sie startet die neue Firmware, aber ihr Flash-Speicher ist womöglich ungeschützt; verbinden Sie sie erneut und führen Sie das Update noch einmal aus.</translation>
    </message>
</context>
<context>
    <name>FirmwareQuestion</name>
    <message>
        <source>Wi-Fi</source>
        <translation>WLAN</translation>
    </message>
    <message>
        <source>USB</source>
        <translation>USB</translation>
    </message>
    <message>
        <source>Camera: %1 on %2, model %3, firmware revision %4
File: %5, %6 bytes, SHA-256 %7...
Duration: about %8

Do not unplug the camera or let the computer sleep until the update ends.</source>
        <translation>Kamera: %1 über %2, Modell %3, Firmware-Revision %4
Datei: %5, %6 Bytes, SHA-256 %7...
Dauer: etwa %8

Ziehen Sie die Kamera nicht ab und lassen Sie den Computer nicht in den Ruhezustand gehen, bis das Update endet.</translation>
    </message>
    <message>
        <source>Update camera %1 with this file?</source>
        <translation>Kamera %1 mit dieser Datei aktualisieren?</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>VA Vozavi :: Camera Detection/Configuration</source>
        <translation>VA Vozavi :: Kameraerkennung/-konfiguration</translation>
    </message>
    <message>
        <source>Driver Version</source>
        <translation>Treiberversion</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Geräte</translation>
    </message>
    <message>
        <source>USB</source>
        <translation>USB</translation>
    </message>
    <message>
        <source>The cameras found on USB, by serial number; the one chosen is shown on the right</source>
        <translation>Die über USB gefundenen Kameras nach Seriennummer; die gewählte wird rechts gezeigt</translation>
    </message>
    <message>
        <source>USB cameras</source>
        <translation>USB-Kameras</translation>
    </message>
    <message>
        <source>WiFi</source>
        <translation>WLAN</translation>
    </message>
    <message>
        <source>The cameras found on the network, by serial number; the one chosen is shown on the right</source>
        <translation>Die im Netzwerk gefundenen Kameras nach Seriennummer; die gewählte wird rechts gezeigt</translation>
    </message>
    <message>
        <source>Network cameras</source>
        <translation>Netzwerkkameras</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Kamera</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About VA Vozavi</source>
        <translation>&amp;Über VA Vozavi</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1</translation>
    </message>
    <message>
        <source>&amp;Get Support ...</source>
        <translation>&amp;Support anfordern ...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <source>&amp;Activity Log</source>
        <translation>&amp;Aktivitätsprotokoll</translation>
    </message>
    <message>
        <source>Ctrl+L</source>
        <translation>Ctrl+L</translation>
    </message>
    <message>
        <source>&amp;Night Vision</source>
        <translation>&amp;Nachtsicht</translation>
    </message>
    <message>
        <source>Ctrl+Shift+N</source>
        <translation>Ctrl+Shift+N</translation>
    </message>
    <message>
        <source>&amp;Save Support Report...</source>
        <translation>Support-&amp;Bericht speichern...</translation>
    </message>
    <message>
        <source>Enable &amp;Logging</source>
        <translation>&amp;Protokollierung einschalten</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Querying USB Cameras...</source>
        <translation>USB-Kameras werden abgefragt...</translation>
    </message>
    <message>
        <source>Querying Network Cameras...</source>
        <translation>Netzwerkkameras werden abgefragt...</translation>
    </message>
    <message>
        <source>No cameras found</source>
        <translation>Keine Kameras gefunden</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Save Support Report</source>
        <translation>Support-Bericht speichern</translation>
    </message>
    <message>
        <source>Text Files (*.txt);;All Files (*)</source>
        <translation>Textdateien (*.txt);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Could not save the support report to %1: %2</source>
        <translation>Der Support-Bericht konnte nicht in %1 gespeichert werden: %2</translation>
    </message>
    <message>
        <source>Support report saved to %1.</source>
        <translation>Support-Bericht in %1 gespeichert.</translation>
    </message>
    <message>
        <source>A firmware update is in progress. Please wait until it has ended before closing.</source>
        <translation>Ein Firmware-Update läuft. Bitte warten Sie mit dem Schließen, bis es beendet ist.</translation>
    </message>
    <message>
        <source>A firmware update is in progress. The session cannot end until it has ended.</source>
        <translation>Ein Firmware-Update läuft. Die Sitzung kann erst enden, wenn es beendet ist.</translation>
    </message>
    <message>
        <source>Save Camera &amp;Twin...</source>
        <translation>Kamera-&amp;Zwilling speichern...</translation>
    </message>
    <message>
        <source>Saves the camera shown as a scenario the camera simulator replays, for support.</source>
        <translation>Speichert die angezeigte Kamera für den Support als Szenario, das der Kamerasimulator abspielt.</translation>
    </message>
    <message>
        <source>No camera is shown: choose the camera to save as a twin.</source>
        <translation>Keine Kamera angezeigt: Wählen Sie die Kamera, die als Zwilling gespeichert werden soll.</translation>
    </message>
    <message>
        <source>Save Camera Twin</source>
        <translation>Kamera-Zwilling speichern</translation>
    </message>
    <message>
        <source>Camera Twins (*.json);;All Files (*)</source>
        <translation>Kamera-Zwillinge (*.json);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Could not save the camera twin: %1</source>
        <translation>Der Kamera-Zwilling konnte nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>Camera twin of %1 saved to %2.</source>
        <translation>Kamera-Zwilling von %1 in %2 gespeichert.</translation>
    </message>
    <message>
        <source>Refresh Camera &amp;List</source>
        <translation>Kameraliste aktualisie&amp;ren</translation>
    </message>
</context>
<context>
    <name>Peripherals</name>
    <message>
        <source>Internal FW</source>
        <translation>Internes FR</translation>
    </message>
    <message>
        <source>Unknown FW</source>
        <translation>Unbekanntes FR</translation>
    </message>
    <message>
        <source>Unknown AO</source>
        <translation>Unbekannte AO</translation>
    </message>
    <message>
        <source>FW</source>
        <translation>FR</translation>
    </message>
    <message>
        <source>AO</source>
        <translation>AO</translation>
    </message>
</context>
<context>
    <name>SensorInfoView</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>Modell</translation>
    </message>
    <message>
        <source>Readout Modes</source>
        <translation>Auslesemodi</translation>
    </message>
    <message>
        <source>Filter Type</source>
        <translation>Filtertyp</translation>
    </message>
    <message>
        <source>Frame Type</source>
        <translation>Bildtyp</translation>
    </message>
    <message>
        <source>Flag</source>
        <translation>Flag</translation>
    </message>
    <message>
        <source>Has RBI Preflash</source>
        <translation>RBI-Preflash</translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>Kalibrierung</translation>
    </message>
    <message>
        <source>Substrate V</source>
        <translation>Substrat-V</translation>
    </message>
    <message>
        <source>eGain</source>
        <translation>eGain</translation>
    </message>
    <message>
        <source>Gain [ADC]</source>
        <translation>Gain [ADC]</translation>
    </message>
    <message>
        <source>Offset [ADC]</source>
        <translation>Offset [ADC]</translation>
    </message>
    <message>
        <source>Channel 1</source>
        <translation>Kanal 1</translation>
    </message>
    <message>
        <source>Gain [ADC], Channel 1</source>
        <translation>Gain [ADC], Kanal 1</translation>
    </message>
    <message>
        <source>Offset [ADC], Channel 1</source>
        <translation>Offset [ADC], Kanal 1</translation>
    </message>
    <message>
        <source>Channel 2</source>
        <translation>Kanal 2</translation>
    </message>
    <message>
        <source>Gain [ADC], Channel 2</source>
        <translation>Gain [ADC], Kanal 2</translation>
    </message>
    <message>
        <source>Offset [ADC], Channel 2</source>
        <translation>Offset [ADC], Kanal 2</translation>
    </message>
    <message>
        <source>Channel 3</source>
        <translation>Kanal 3</translation>
    </message>
    <message>
        <source>Gain [ADC], Channel 3</source>
        <translation>Gain [ADC], Kanal 3</translation>
    </message>
    <message>
        <source>Offset [ADC], Channel 3</source>
        <translation>Offset [ADC], Kanal 3</translation>
    </message>
    <message>
        <source>Channel 4</source>
        <translation>Kanal 4</translation>
    </message>
    <message>
        <source>Gain [ADC], Channel 4</source>
        <translation>Gain [ADC], Kanal 4</translation>
    </message>
    <message>
        <source>Offset [ADC], Channel 4</source>
        <translation>Offset [ADC], Kanal 4</translation>
    </message>
    <message>
        <source>Dimensions</source>
        <translation>Abmessungen</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Y</source>
        <translation>Y</translation>
    </message>
    <message>
        <source>Pixel Count</source>
        <translation>Pixelanzahl</translation>
    </message>
    <message>
        <source>Pixel Count X</source>
        <translation>Pixelanzahl X</translation>
    </message>
    <message>
        <source>Pixel Count Y</source>
        <translation>Pixelanzahl Y</translation>
    </message>
    <message>
        <source>Pixel Size [um]</source>
        <translation>Pixelgröße [µm]</translation>
    </message>
    <message>
        <source>Pixel Size X [um]</source>
        <translation>Pixelgröße X [µm]</translation>
    </message>
    <message>
        <source>Pixel Size Y [um]</source>
        <translation>Pixelgröße Y [µm]</translation>
    </message>
    <message>
        <source>Max Bin</source>
        <translation>Max. Binning</translation>
    </message>
    <message>
        <source>Max Bin X</source>
        <translation>Max. Binning X</translation>
    </message>
    <message>
        <source>Max Bin Y</source>
        <translation>Max. Binning Y</translation>
    </message>
    <message>
        <source>Cooler</source>
        <translation>Kühlung</translation>
    </message>
    <message>
        <source>Min [°C]</source>
        <translation>Min. [°C]</translation>
    </message>
    <message>
        <source>Cooler Min [°C]</source>
        <translation>Kühlung min. [°C]</translation>
    </message>
    <message>
        <source>Max [°C]</source>
        <translation>Max. [°C]</translation>
    </message>
    <message>
        <source>Cooler Max [°C]</source>
        <translation>Kühlung max. [°C]</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Use Overscan</source>
        <translation>Overscan verwenden</translation>
    </message>
    <message>
        <source>Use Defog</source>
        <translation>Beschlagschutz</translation>
    </message>
    <message>
        <source>FW as Shutter</source>
        <translation>FR als Verschluss</translation>
    </message>
    <message>
        <source>Enable Status LEDs</source>
        <translation>Status-LEDs ein</translation>
    </message>
    <message>
        <source>RBI Preflash</source>
        <translation>RBI-Preflash</translation>
    </message>
    <message>
        <source>Duration [s]</source>
        <translation>Dauer [s]</translation>
    </message>
    <message>
        <source>RBI Preflash Duration [s]</source>
        <translation>Dauer des RBI-Preflash [s]</translation>
    </message>
    <message>
        <source>Flushes</source>
        <translation>Spülungen</translation>
    </message>
    <message>
        <source>RBI Preflash Flushes</source>
        <translation>Spülungen des RBI-Preflash</translation>
    </message>
    <message>
        <source>Camera EGain is corrupted</source>
        <translation>Der EGain-Wert der Kamera ist beschädigt</translation>
    </message>
    <message>
        <source>Failed to retrieve camera EGain</source>
        <translation>Der EGain-Wert der Kamera konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>The camera refused the %1 setting: %2</source>
        <translation>Die Kamera hat die Einstellung %1 abgelehnt: %2</translation>
    </message>
    <message>
        <source>RBI Preflash Duration</source>
        <translation>Dauer des RBI-Preflash</translation>
    </message>
    <message>
        <source>%1 e-/ADU</source>
        <translation>%1 e-/ADU</translation>
    </message>
    <message>
        <source>%1 mV</source>
        <translation>%1 mV</translation>
    </message>
</context>
<context>
    <name>SleepInhibitor</name>
    <message>
        <source>The computer is not kept awake during this update.</source>
        <translation>Der Computer wird während dieses Updates nicht wach gehalten.</translation>
    </message>
    <message>
        <source>The computer is not kept awake during this update: this system offers no way to ask.</source>
        <translation>Der Computer wird während dieses Updates nicht wach gehalten: Dieses System bietet keine Möglichkeit dazu.</translation>
    </message>
    <message>
        <source>The computer is not kept awake during this update: the system refused (error %1).</source>
        <translation>Der Computer wird während dieses Updates nicht wach gehalten: Das System hat abgelehnt (Fehler %1).</translation>
    </message>
    <message>
        <source>The computer is not kept awake during this update: there is no system bus (%1).</source>
        <translation>Der Computer wird während dieses Updates nicht wach gehalten: Es gibt keinen Systembus (%1).</translation>
    </message>
    <message>
        <source>The computer is not kept awake during this update: the login manager did not agree (%1).</source>
        <translation>Der Computer wird während dieses Updates nicht wach gehalten: Der Anmeldedienst hat nicht zugestimmt (%1).</translation>
    </message>
    <message>
        <source>The computer is not kept awake during this update: the login manager&apos;s answer held no file descriptor.</source>
        <translation>Der Computer wird während dieses Updates nicht wach gehalten: Die Antwort des Anmeldedienstes enthielt keinen Dateideskriptor.</translation>
    </message>
    <message>
        <source>The computer is not kept awake during this update: the login manager&apos;s answer could not be kept.</source>
        <translation>Der Computer wird während dieses Updates nicht wach gehalten: Die Antwort des Anmeldedienstes konnte nicht behalten werden.</translation>
    </message>
</context>
<context>
    <name>StartupFailure</name>
    <message>
        <source>VA Vozavi cannot start: the camera SDK library %1 is missing or cannot be used.</source>
        <translation>VA Vozavi kann nicht starten: Die Kamera-SDK-Bibliothek %1 fehlt oder ist nicht verwendbar.</translation>
    </message>
    <message>
        <source>The program looked for it in these folders: %1.</source>
        <translation>Das Programm hat sie in diesen Ordnern gesucht: %1.</translation>
    </message>
    <message>
        <source>The program found %1, but it is not a camera SDK library it can use.</source>
        <translation>Das Programm hat %1 gefunden, aber das ist keine Kamera-SDK-Bibliothek, die es verwenden kann.</translation>
    </message>
    <message>
        <source>Install the camera driver package, which provides %1, or install VA Vozavi again; then start the program again.</source>
        <translation>Installieren Sie das Kameratreiber-Paket, das %1 mitbringt, oder installieren Sie VA Vozavi neu; starten Sie das Programm dann erneut.</translation>
    </message>
</context>
<context>
    <name>UpdateOutcome</name>
    <message>
        <source>Reconnect the camera (cable and power), choose Refresh Camera List and run the update again.</source>
        <translation>Schließen Sie die Kamera wieder an (Kabel und Strom), wählen Sie „Kameraliste aktualisieren“ und starten Sie das Update erneut.</translation>
    </message>
    <message>
        <source>Switch the camera off and on again: it then starts the new firmware.</source>
        <translation>Schalten Sie die Kamera aus und wieder ein: Dann startet sie die neue Firmware.</translation>
    </message>
    <message>
        <source>Run the update again when you are ready. Until an update succeeds the camera starts its factory firmware.</source>
        <translation>Starten Sie das Update erneut, wenn Sie bereit sind. Bis ein Update gelingt, startet die Kamera ihre Werks-Firmware.</translation>
    </message>
    <message>
        <source>Nothing was written to the camera. Choose a firmware file made for this camera (Get From Web) and run the update again.</source>
        <translation>Es wurde nichts in die Kamera geschrieben. Wählen Sie eine Firmware-Datei für diese Kamera (Web-Archiv) und starten Sie das Update erneut.</translation>
    </message>
    <message>
        <source>Keep the camera connected and run the update again. If it fails again, save a support report (Help menu) and send it to support.</source>
        <translation>Lassen Sie die Kamera angeschlossen und starten Sie das Update erneut. Schlägt es wieder fehl, speichern Sie einen Support-Bericht (Menü Hilfe) und senden Sie ihn an den Support.</translation>
    </message>
    <message>
        <source>An update that ends well restores the flash protection.</source>
        <translation>Ein Update, das gut endet, stellt den Flash-Schutz wieder her.</translation>
    </message>
</context>
<context>
    <name>UpdateProgressClock</name>
    <message>
        <source>Loading</source>
        <translation>Laden</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Prüfen</translation>
    </message>
    <message>
        <source>Unlocking</source>
        <translation>Entsperren</translation>
    </message>
    <message>
        <source>Invalidating</source>
        <translation>Ungültig machen</translation>
    </message>
    <message>
        <source>Erasing</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Hochladen</translation>
    </message>
    <message>
        <source>Validating</source>
        <translation>Prüfen des Uploads</translation>
    </message>
    <message>
        <source>Finalizing</source>
        <translation>Abschließen</translation>
    </message>
    <message>
        <source>Locking</source>
        <translation>Sperren</translation>
    </message>
    <message>
        <source>%1 - %2 elapsed, at least %3 left</source>
        <translation>%1 - %2 vergangen, noch mindestens %3</translation>
    </message>
    <message>
        <source>%1 - %2 elapsed, about %3 left</source>
        <translation>%1 - %2 vergangen, noch etwa %3</translation>
    </message>
    <message>
        <source>%1 - %2 elapsed</source>
        <translation>%1 - %2 vergangen</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Start in night vision (red on black).</source>
        <translation>Im Nachtsichtmodus starten (Rot auf Schwarz).</translation>
    </message>
</context>
</TS>
