<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name></name>
    <message id="Recover">
        <source>Recover</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="ViewletWindowTitle">
        <source>Preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="AdvanceVideoRecovery">
        <source>Advance Video Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="ViewletLoading">
        <source>Loading the preview…</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="ViewletCannotPlay">
        <source>This video cannot be played here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="ViewletOK">
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="ViewletPlay">
        <source>Play</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="ViewletPause">
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="ViewletPosition">
        <source>Position</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="ViewletCloseTips">
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="ViewletNoPicture">
        <source>The player shows no picture for this file: a decoder for its video format may be missing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="ViewletNotAFileFolder">
        <source>It is a folder, not a video file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="ViewletNotAFileSpecial">
        <source>It is not a regular file (a pipe, a device or a socket) and is not opened.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
