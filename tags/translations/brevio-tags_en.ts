<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en_US">
<context>
    <name>PatternDialog</name>
    <message numerus="yes">
        <source>The pattern matches %1 of %n song(s).</source>
        <translation><numerusform>The pattern matches %1 of %n song.</numerusform><numerusform>The pattern matches %1 of %n songs.</numerusform></translation>
    </message>
</context>
<context>
    <name>RenameDialog</name>
    <message numerus="yes">
        <source>%n song(s) would get a new name; %1 would keep theirs.</source>
        <translation><numerusform>%n song would get a new name; %1 would keep theirs.</numerusform><numerusform>%n songs would get a new name; %1 would keep theirs.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) renamed; %1 kept their names.</source>
        <translation><numerusform>%n song renamed; %1 kept their names.</numerusform><numerusform>%n songs renamed; %1 kept their names.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) kept the new name: </source>
        <translation><numerusform>%n song kept the new name: </numerusform><numerusform>%n songs kept the new name: </numerusform></translation>
    </message>
</context>
<context>
    <name>SetFieldDialog</name>
    <message numerus="yes">
        <source>Give one field the same value on %n selected song(s).</source>
        <translation><numerusform>Give one field the same value on %n selected song.</numerusform><numerusform>Give one field the same value on %n selected songs.</numerusform></translation>
    </message>
</context>
<context>
    <name>TagWindow</name>
    <message numerus="yes">
        <source>%n song(s)</source>
        <translation><numerusform>%n song</numerusform><numerusform>%n songs</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>, %n changed</source>
        <translation><numerusform>, %n changed</numerusform><numerusform>, %n changed</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) have changes that are not saved. Save them first?</source>
        <translation><numerusform>%n song has changes that are not saved. Save it first?</numerusform><numerusform>%n songs have changes that are not saved. Save them first?</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Loading cancelled: %n song(s) read</source>
        <translation><numerusform>Loading cancelled: %n song read</numerusform><numerusform>Loading cancelled: %n songs read</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n folder(s) could not be read:</source>
        <translation><numerusform>%n folder could not be read:</numerusform><numerusform>%n folders could not be read:</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) changed</source>
        <translation><numerusform>%n song changed</numerusform><numerusform>%n songs changed</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%1 of %n song(s) saved; these were not, and keep their changes:</source>
        <translation><numerusform>%1 of %n song saved; these were not, and keep their changes:</numerusform><numerusform>%1 of %n songs saved; these were not, and keep their changes:</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) saved.</source>
        <translation><numerusform>%n song saved.</numerusform><numerusform>%n songs saved.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) got their tags back; these were left as they are:</source>
        <translation><numerusform>%n song got their tags back; these were left as they are:</numerusform><numerusform>%n songs got their tags back; these were left as they are:</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n song(s) got their tags back.</source>
        <translation><numerusform>%n song got their tags back.</numerusform><numerusform>%n songs got their tags back.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>... and %n more.</source>
        <translation><numerusform>... and %n more.</numerusform><numerusform>... and %n more.</numerusform></translation>
    </message>
</context>
</TS>