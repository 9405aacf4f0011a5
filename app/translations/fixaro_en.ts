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
    <message id="UnKnown">
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MenuItemAbout">
        <source>About %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="AboutVersion">
        <source>Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="AboutPurpose">
        <source>Repairs camera videos that will not play: clips cut short, files whose header or index is gone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="OK">
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="No">
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="WillRepairNotEnoughSpaceTips">
        <source>There is not enough free space on the disk that holds your home folder to repair the videos.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="Yes">
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="VideoRepairCompleteForSuccess">
        <source>%1 video(s) repaired. Preview them, then save them to a folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MoreSpaceToSaveTips">
        <source>Free some space (each video needs its own size plus 1 GB), then repair again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SaveAllSuccess">
        <source>%1 video(s) saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SaveAllFail">
        <source>%1 video(s) could not be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SaveSomeSuccess">
        <source>SSS video(s) saved, FFF could not be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SaveResultTips">
        <source>Check that the destination is connected and has free space, then save the others again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="Reselect">
        <source>Reselect</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="NotSpaceKey">
        <source>Not enough space</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="NotSpaceForSelectSize">
        <source>The FF video(s) to save need %1, and 1 GB more to work with. Choose a folder on a disk with more free space.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="PermissionTipsTitle">
        <source>Cannot write here</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="Recovery Read_only">
        <source>This folder is read-only. Choose a folder you can write to.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="dstDeviceUnavailableForRepair">
        <source>The disk of this folder cannot be read. Connect it again or choose another folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="CannotAddFormatTipsForOne">
        <source>1 file was not added: only videos can be repaired (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="CannotAddFormatTips">
        <source>%1 files were not added: only videos can be repaired (%2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="NoFileTipsForRepair">
        <source>There is no video left to repair. Add videos, or use an advanced repair for the ones that failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="VideoRpeiaringTips">
        <source>Videos are being repaired. Wait until the repair has finished.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="StopAdvanceRepair">
        <source>Stop the advanced repair? The videos not repaired yet stay in the list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="WillStopRepairTips">
        <source>Stop the repair? The videos not repaired yet stay in the list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="StopSaveTips">
        <source>Stop saving? The videos saved so far are kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="Stop">
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="ExitAppTips">
        <source>Quit %1? Repaired videos that were not saved will be lost.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MoreSpaceToSaveTipsForOne">
        <source>Free some space (the video needs its own size plus 1 GB), then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="EngineUnavailable">
        <source>The repair engine could not be loaded, so videos cannot be repaired: %1. Reinstall %2 to fix this.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MenuItemFile">
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MenuItemAddFiles">
        <source>Add Files…</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MenuItemSave">
        <source>Save Repaired Videos…</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MenuItemQuit">
        <source>Quit %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MenuItemWindow">
        <source>&amp;Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MenuItemMinimize">
        <source>Minimize</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MenuItemHide">
        <source>Hide %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MenuItemBringFront">
        <source>Bring All to Front</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MenuItemHelp">
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MenuItemSupportCenter">
        <source>Support Center</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="LogFile">
        <source>Show Log Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="InhibitReason">
        <source>Repairing videos</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="VideoFilesFilter">
        <source>Videos (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="AccessibleRemoveFile">
        <source>Remove %1 from the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="AccessiblePreviewFile">
        <source>Preview the repaired %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SaveToFolder">
        <source>Save to Folder</source>
        <extracomment>A link in a repaired row: saves this one file.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="AdvanceRepair">
        <source>Advanced Repair</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SampleMismatchTips">
        <source>%1 of the damaged file did not match the sample.
A sample shot with the same camera and settings may recover more.</source>
        <oldsource>%1 of the damaged file did not match the sample.
A sample shot with the same camera and settings may
</oldsource>
        <translation type="unfinished"></translation>
    </message>
    <message id="SkippedDataTips">
        <source>%1 of the damaged file could not be used; everything else was recovered.
Skipped stretches: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="Waiting">
        <source>Waiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SaveToDiskTips">
        <source>Saving the repaired videos. Keep the destination connected until this ends.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="DragAndDropVideo">
        <source>Drag and drop videos here</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="DragAndDropKey">
        <source>or click here to choose them (Ctrl+O)</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="AddVideoSampleTitle">
        <source>Add a sample video</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="AddVideoSampleTips">
        <source>Choose a healthy video that was shot with the same camera and the same settings as the damaged one. The repair learns from it how the camera writes its videos.</source>
        <oldsource>Choose a healthy video that was shot with the same camera and the same settings as the damaged one. The repair
</oldsource>
        <translation type="unfinished"></translation>
    </message>
    <message id="Browse">
        <source>Browse…</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="AccessibleBrowseSample">
        <source>Choose the sample video</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="Apply All">
        <source>Apply All</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="Repair">
        <source>Repair</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="Save">
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="AddFiles">
        <source>Add Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="RemoveAll">
        <source>Remove All</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="AddVideo">
        <source>Add videos</source>
        <extracomment>First step of the header.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="RepairVideo">
        <source>Repair videos</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="ExportVideo">
        <source>Save videos</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="AccessibleRepairList">
        <source>Videos to repair</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SupportFormatTips">
        <source>Supported formats: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SaveRepairMessage">
        <source>Choose where to save the repaired videos. A new folder with this name is made for them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SaveRepairTitle">
        <source>Save Repaired Videos</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="File Name">
        <source>File Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="File Size">
        <source>File Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="File Path">
        <source>File Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="Date Created">
        <source>Date Created</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="Operation">
        <source>Operation</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="CommandLineDescription">
        <source>Repairs damaged videos.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="CommandLineFiles">
        <source>Damaged videos to add to the list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="UpdatesFromSystem">
        <source>%1 %2 is installed. New versions come with your system&apos;s software updates.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MenuItemCheckUpdate">
        <source>Check for Updates…</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="AccessibleSteps">
        <source>Steps</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="CommandLineNoSuchFile">
        <source>no such file</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="PreviewNeedsSessionBus">
        <source>Previews are off: no desktop session bus was found. Repairing and saving work as usual.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="VideoAdvanceRepairTips">
        <source>Not happy with the result? Try Advanced Repair</source>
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
    <message id="FailCauseTips">
        <source>Cause: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="FailCausesInRowsTips">
        <source>Each row names its own cause.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="RepairedCountTips">
        <source>Repaired: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="RepairedWithWarningCountTips">
        <source>Repaired with a warning: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="NotRepairedCountTips">
        <source>Could not be repaired: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="TryAnotherSampleTips">
        <source>The sample may not fit these videos: try another one, shot with the same camera and the same settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="TryAdvanceRepairTips">
        <source>Try an advanced repair with a sample video for the ones that failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="PreviewWarnedTips">
        <source>Preview them before you save them: each row says what was found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SaveStoppedTips">
        <source>Saving was stopped: %1 video(s) were not saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SaveNotRepairedTips">
        <source>%1 video(s) could not be repaired, so there was nothing to save for them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="NothingToSaveTips">
        <source>None of the listed videos was repaired, so there is nothing to save.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="RemoveUnsavedTips">
        <source>Remove all videos from the list? %1 repaired video(s) have not been saved and will be lost.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MissingFilesTips">
        <source>These files or folders were not found, so they were not added:</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="RowRepaired">
        <source>Repaired.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="RowRepairedWithWarning">
        <source>Repaired with a warning:</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="RowRepairFailed">
        <source>Not repaired:</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SavedAsTips">
        <source>Saved as %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="SampleForFileTips">
        <source>For the damaged video %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="MenuItemRepair">
        <source>Repair</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
