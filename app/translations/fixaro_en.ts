<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name></name>
    <message id="PermissionDenied">
        <source>permission denied</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="IOError">
        <source>an input/output error occurred</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="DeviceRemove">
        <source>the device was removed</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SolveDeviceRemove">
        <source>Connect the device again, then try once more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="DeviceOrResourceBusy">
        <source>the device or resource is busy</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SolveDeviceOrResourceBusy">
        <source>Close the programs that are using the device, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="UnknownError">
        <source>unknown error</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="OpenOrReadDeviceError">
        <source>The device could not be opened or read: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="Recovery Path">
        <source>%1 Recovery %2 %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="LanguageCode">
        <source>en</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="VideoAdvanceRepairTips">
        <source>Not happy with the result? Try Advanced Repair</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="Save">
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="OK">
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="Preview30sTips">
        <source>The preview shows the first 30 seconds. The saved video is complete.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="UnablePlayVideoForAdvance">
        <source>The advanced repair found no video that can be shown.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="UnablePlayVideoForNormal">
        <source>The repair produced no video that can be shown. An advanced repair with a sample video may help.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="PreviewNeedsSessionBus">
        <source>Previews are off: no desktop session bus was found. Repairing and saving work as usual.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
