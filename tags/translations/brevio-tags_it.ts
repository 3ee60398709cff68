<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="it_IT">
<context>
    <name>FileNamePattern</name>
    <message>
        <source>unknown field %%1%</source>
        <translation>campo sconosciuto %%1%</translation>
    </message>
    <message>
        <source>%%1% appears twice</source>
        <translation>%%1% compare due volte</translation>
    </message>
    <message>
        <source>the pattern names no field</source>
        <translation>lo schema non nomina alcun campo</translation>
    </message>
</context>
<context>
    <name>PatternDialog</name>
    <message>
        <source>Tags from File Names</source>
        <translation>Tag dai nomi dei file</translation>
    </message>
    <message>
        <source>&amp;Pattern (%title%, %author%, %artist%, %genre%, %key%, %bpm%):</source>
        <translation>&amp;Schema (%title%, %author%, %artist%, %genre%, %key%, %bpm%):</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Invalid pattern: %1</source>
        <translation>Schema non valido: %1</translation>
    </message>
    <message>
        <source>(no match)</source>
        <translation>(non corrisponde)</translation>
    </message>
    <message>
        <source>(no tags)</source>
        <translation>(nessun tag)</translation>
    </message>
    <message numerus="yes">
        <source>The pattern matches %1 of %n song(s).</source>
        <translation><numerusform>Lo schema corrisponde a %1 brano su %n.</numerusform><numerusform>Lo schema corrisponde a %1 brani su %n.</numerusform></translation>
    </message>
</context>
<context>
    <name>RenameDialog</name>
    <message>
        <source>Rename Songs</source>
        <translation>Rinomina i brani</translation>
    </message>
    <message>
        <source>Give the PQ3, PQ4 and PQ5 songs of %1 the names their tags hold.</source>
        <translation>Dà ai brani PQ3, PQ4 e PQ5 di %1 i nomi contenuti nei loro tag.</translation>
    </message>
    <message>
        <source>&amp;Author - Title</source>
        <translation>&amp;Autore - Titolo</translation>
    </message>
    <message>
        <source>T&amp;itle - Author</source>
        <translation>T&amp;itolo - Autore</translation>
    </message>
    <message>
        <source>Title &amp;only</source>
        <translation>S&amp;olo titolo</translation>
    </message>
    <message>
        <source>Name now</source>
        <translation>Nome attuale</translation>
    </message>
    <message>
        <source>New name</source>
        <translation>Nuovo nome</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Nota</translation>
    </message>
    <message>
        <source>&amp;Preview</source>
        <translation>&amp;Anteprima</translation>
    </message>
    <message>
        <source>&amp;Rename</source>
        <translation>&amp;Rinomina</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>A&amp;nnulla</translation>
    </message>
    <message>
        <source>No PQ3, PQ4 or PQ5 song here.</source>
        <translation>Nessun brano PQ3, PQ4 o PQ5 qui.</translation>
    </message>
    <message>
        <source>The rename did not run: %1</source>
        <translation>La rinomina non è stata eseguita: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) would get a new name; %1 would keep theirs.</source>
        <translation><numerusform>%n brano avrebbe un nuovo nome; %1 manterrebbero il proprio.</numerusform><numerusform>%n brani avrebbero un nuovo nome; %1 manterrebbero il proprio.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) renamed; %1 kept their names.</source>
        <translation><numerusform>%n brano rinominato; %1 hanno mantenuto il nome.</numerusform><numerusform>%n brani rinominati; %1 hanno mantenuto il nome.</numerusform></translation>
    </message>
    <message>
        <source>The rename could not be undone: %1</source>
        <translation>Impossibile annullare la rinomina: %1</translation>
    </message>
    <message>
        <source>The songs have their old names again.</source>
        <translation>I brani hanno di nuovo i nomi di prima.</translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) kept the new name: </source>
        <translation><numerusform>%n brano ha mantenuto il nuovo nome: </numerusform><numerusform>%n brani hanno mantenuto il nuovo nome: </numerusform></translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>non è un file regolare</translation>
    </message>
    <message>
        <source>cannot be read</source>
        <translation>impossibile leggere il file</translation>
    </message>
    <message>
        <source>not a PQ3, PQ4 or PQ5 song</source>
        <translation>non è un brano PQ3, PQ4 o PQ5</translation>
    </message>
    <message>
        <source>no title in its header: the name stays</source>
        <translation>titolo assente nell'intestazione: il nome resta invariato</translation>
    </message>
    <message>
        <source>extension too long: the name stays</source>
        <translation>estensione troppo lunga: il nome resta invariato</translation>
    </message>
    <message>
        <source>cannot be renamed</source>
        <translation>impossibile rinominare il file</translation>
    </message>
    <message>
        <source>another program took the name meanwhile</source>
        <translation>un altro programma ha preso il nome nel frattempo</translation>
    </message>
    <message>
        <source>no free temporary name</source>
        <translation>nessun nome temporaneo libero</translation>
    </message>
    <message>
        <source>not part of the rename</source>
        <translation>non fa parte della rinomina</translation>
    </message>
    <message>
        <source>the record of the rename could not be written</source>
        <translation>impossibile scrivere il diario della rinomina</translation>
    </message>
    <message>
        <source>not renamed: the rename stopped before moving files</source>
        <translation>non rinominato: la rinomina si è fermata prima di spostare i file</translation>
    </message>
    <message>
        <source>changed since the rename: left as it is</source>
        <translation>modificato dopo la rinomina: lasciato com'è</translation>
    </message>
    <message>
        <source>replaced by another file since the rename: left as it is</source>
        <translation>sostituito da un altro file dopo la rinomina: lasciato com'è</translation>
    </message>
    <message>
        <source>found under none of its names</source>
        <translation>non trovato sotto nessuno dei suoi nomi</translation>
    </message>
    <message>
        <source>the folder cannot be read</source>
        <translation>impossibile leggere la cartella</translation>
    </message>
    <message>
        <source>path too long</source>
        <translation>percorso troppo lungo</translation>
    </message>
    <message>
        <source>the content is not of the kind its extension names: left as it is</source>
        <translation>il contenuto non è del tipo indicato dall'estensione: lasciato com'è</translation>
    </message>
    <message>
        <source>the song's tags are damaged: the name stays</source>
        <translation>i tag del brano sono danneggiati: il nome resta invariato</translation>
    </message>
    <message>
        <source>a companion file cannot take its new name: the song and its companions keep theirs</source>
        <translation>un file associato non può prendere il nuovo nome: il brano e i suoi file associati mantengono i nomi</translation>
    </message>
</context>
<context>
    <name>SetFieldDialog</name>
    <message>
        <source>Set Field on Selection</source>
        <translation>Imposta un campo sulla selezione</translation>
    </message>
    <message numerus="yes">
        <source>Give one field the same value on %n selected song(s).</source>
        <translation><numerusform>Dà a un campo lo stesso valore sul brano selezionato.</numerusform><numerusform>Dà a un campo lo stesso valore su %n brani selezionati.</numerusform></translation>
    </message>
    <message>
        <source>&amp;Field:</source>
        <translation>&amp;Campo:</translation>
    </message>
    <message>
        <source>&amp;Value:</source>
        <translation>&amp;Valore:</translation>
    </message>
</context>
<context>
    <name>SongTableModel</name>
    <message>
        <source>sound</source>
        <translation>integro</translation>
    </message>
    <message>
        <source>damaged: %1</source>
        <translation>danneggiato: %1</translation>
    </message>
    <message>
        <source>unreadable: %1</source>
        <translation>illeggibile: %1</translation>
    </message>
    <message>
        <source>Cannot be saved: %1</source>
        <translation>Impossibile salvare: %1</translation>
    </message>
    <message>
        <source>Typed "%1"; the song will store "%2"</source>
        <translation>Scritto "%1"; il brano conserverà "%2"</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titolo</translation>
    </message>
    <message>
        <source>Author</source>
        <translation>Autore</translation>
    </message>
    <message>
        <source>Artist</source>
        <translation>Artista</translation>
    </message>
    <message>
        <source>Genre</source>
        <translation>Genere</translation>
    </message>
    <message>
        <source>Key</source>
        <translation>Tonalità</translation>
    </message>
    <message>
        <source>BPM</source>
        <translation>BPM</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Durata</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Stato</translation>
    </message>
</context>
<context>
    <name>TagSaver</name>
    <message>
        <source>the song is gone from the disk</source>
        <translation>il brano non è più sul disco</translation>
    </message>
    <message>
        <source>the song was changed on disk since it was read: reload it and edit it again</source>
        <translation>il brano è stato modificato sul disco dopo la lettura: ricaricarlo e modificarlo di nuovo</translation>
    </message>
    <message>
        <source>the song's tags could not be read</source>
        <translation>impossibile leggere i tag del brano</translation>
    </message>
    <message>
        <source>the save of this song did not end</source>
        <translation>il salvataggio di questo brano non si è concluso</translation>
    </message>
</context>
<context>
    <name>TagWindow</name>
    <message>
        <source>Brevio Tags</source>
        <translation>Brevio Tags</translation>
    </message>
    <message>
        <source>&amp;Find:</source>
        <translation>&amp;Cerca:</translation>
    </message>
    <message>
        <source>Text in any column</source>
        <translation>Testo in qualsiasi colonna</translation>
    </message>
    <message>
        <source>&amp;Kind:</source>
        <translation>&amp;Tipo:</translation>
    </message>
    <message>
        <source>All kinds</source>
        <translation>Tutti i tipi</translation>
    </message>
    <message>
        <source>S&amp;tate:</source>
        <translation>&amp;Stato:</translation>
    </message>
    <message>
        <source>All states</source>
        <translation>Tutti gli stati</translation>
    </message>
    <message>
        <source>Sound</source>
        <translation>Integri</translation>
    </message>
    <message>
        <source>Damaged</source>
        <translation>Danneggiati</translation>
    </message>
    <message>
        <source>Unreadable</source>
        <translation>Illeggibili</translation>
    </message>
    <message>
        <source>Include s&amp;ubfolders</source>
        <translation>Includi le s&amp;ottocartelle</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Reading songs: %1 of %2</source>
        <translation>Lettura dei brani: %1 di %2</translation>
    </message>
    <message>
        <source>Open a folder of songs (Ctrl+O) or drop one here.</source>
        <translation>Aprire una cartella di brani (Ctrl+O) o trascinarla qui.</translation>
    </message>
    <message>
        <source>&amp;Open Folder...</source>
        <translation>&amp;Apri cartella...</translation>
    </message>
    <message>
        <source>&amp;Reload</source>
        <translation>&amp;Ricarica</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Salva</translation>
    </message>
    <message>
        <source>&amp;Undo Last Save</source>
        <translation>A&amp;nnulla l'ultimo salvataggio</translation>
    </message>
    <message>
        <source>&amp;Cancel Loading</source>
        <translation>&amp;Interrompi il caricamento</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Esci</translation>
    </message>
    <message>
        <source>Set &amp;Field on Selection...</source>
        <translation>Imposta un &amp;campo sulla selezione...</translation>
    </message>
    <message>
        <source>&amp;Tags from File Names...</source>
        <translation>&amp;Tag dai nomi dei file...</translation>
    </message>
    <message>
        <source>F&amp;ind</source>
        <translation>&amp;Cerca</translation>
    </message>
    <message>
        <source>Go to the &amp;Table</source>
        <translation>Vai alla &amp;tabella</translation>
    </message>
    <message>
        <source>&amp;Rename Songs...</source>
        <translation>&amp;Rinomina i brani...</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Modifica</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>S&amp;trumenti</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Azioni</translation>
    </message>
    <message>
        <source>%1 - Brevio Tags</source>
        <translation>%1 - Brevio Tags</translation>
    </message>
    <message numerus="yes">
        <source>%n song(s)</source>
        <translation><numerusform>%n brano</numerusform><numerusform>%n brani</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>, %n changed</source>
        <translation><numerusform>, %n modificato</numerusform><numerusform>, %n modificati</numerusform></translation>
    </message>
    <message>
        <source>Choose a Folder of Songs</source>
        <translation>Scegli una cartella di brani</translation>
    </message>
    <message>
        <source>Unsaved Changes</source>
        <translation>Modifiche non salvate</translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) have changes that are not saved. Save them first?</source>
        <translation><numerusform>%n brano ha modifiche non salvate. Salvarlo prima?</numerusform><numerusform>%n brani hanno modifiche non salvate. Salvarli prima?</numerusform></translation>
    </message>
    <message>
        <source>There is nothing at
%1</source>
        <translation>Non c'è nulla in
%1</translation>
    </message>
    <message>
        <source>Listing songs...</source>
        <translation>Ricerca dei brani...</translation>
    </message>
    <message numerus="yes">
        <source>Loading cancelled: %n song(s) read</source>
        <translation><numerusform>Caricamento interrotto: %n brano letto</numerusform><numerusform>Caricamento interrotto: %n brani letti</numerusform></translation>
    </message>
    <message>
        <source>No songs here.</source>
        <translation>Nessun brano qui.</translation>
    </message>
    <message numerus="yes">
        <source>%n folder(s) could not be read:</source>
        <translation><numerusform>Impossibile leggere %n cartella:</numerusform><numerusform>Impossibile leggere %n cartelle:</numerusform></translation>
    </message>
    <message>
        <source>Select the songs to change first.</source>
        <translation>Selezionare prima i brani da modificare.</translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) changed</source>
        <translation><numerusform>%n brano modificato</numerusform><numerusform>%n brani modificati</numerusform></translation>
    </message>
    <message>
        <source>Rename Songs</source>
        <translation>Rinomina i brani</translation>
    </message>
    <message>
        <source>Save or reload the changed songs before renaming them.</source>
        <translation>Salvare o ricaricare i brani modificati prima di rinominarli.</translation>
    </message>
    <message>
        <source>Nothing to save.</source>
        <translation>Niente da salvare.</translation>
    </message>
    <message>
        <source>Nothing was saved: the record of the save, needed to undo it, could not be written.</source>
        <translation>Non è stato salvato nulla: impossibile scrivere il diario del salvataggio, necessario per annullarlo.</translation>
    </message>
    <message>
        <source>Saving: %1 of %2</source>
        <translation>Salvataggio: %1 di %2</translation>
    </message>
    <message>
        <source>the record of the save: %1; this save cannot be undone</source>
        <translation>il diario del salvataggio: %1; questo salvataggio non si potrà annullare</translation>
    </message>
    <message numerus="yes">
        <source>%1 of %n song(s) saved; these were not, and keep their changes:</source>
        <translation><numerusform>%1 brano su %n salvato; questi no, e mantengono le modifiche:</numerusform><numerusform>%1 brani su %n salvati; questi no, e mantengono le modifiche:</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) saved.</source>
        <translation><numerusform>%n brano salvato.</numerusform><numerusform>%n brani salvati.</numerusform></translation>
    </message>
    <message>
        <source>The last save cannot be undone:</source>
        <translation>Impossibile annullare l'ultimo salvataggio:</translation>
    </message>
    <message>
        <source>the record of the save: %1</source>
        <translation>il diario del salvataggio: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) got their tags back; these were left as they are:</source>
        <translation><numerusform>%n brano ha riavuto i suoi tag; questi sono rimasti come sono:</numerusform><numerusform>%n brani hanno riavuto i loro tag; questi sono rimasti come sono:</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) got their tags back.</source>
        <translation><numerusform>%n brano ha riavuto i suoi tag.</numerusform><numerusform>%n brani hanno riavuto i loro tag.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>... and %n more.</source>
        <translation><numerusform>... e un altro.</numerusform><numerusform>... e altri %n.</numerusform></translation>
    </message>
</context>
</TS>