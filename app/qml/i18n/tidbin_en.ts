<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>PanelView</name>
    <message numerus="yes">
        <location filename="../PanelView.qml" line="109"/>
        <source>in %n node_modules</source>
        <translation>
            <numerusform>in %n node_modules</numerusform>
            <numerusform>in %n node_modules</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../PanelView.qml" line="286"/>
        <source>Move %n node_modules to the Trash?</source>
        <translation>
            <numerusform>Move %n node_modules to the Trash?</numerusform>
            <numerusform>Move %n node_modules to the Trash?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../PanelView.qml" line="287"/>
        <source>Delete %n node_modules?</source>
        <translation>
            <numerusform>Delete %n node_modules?</numerusform>
            <numerusform>Delete %n node_modules?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../PanelView.qml" line="401"/>
        <source>%n selected · %1</source>
        <translation>
            <numerusform>%n selected · %1</numerusform>
            <numerusform>%n selected · %1</numerusform>
        </translation>
    </message>
</context>
</TS>
