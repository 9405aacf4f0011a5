// The names and user-info keys of the messages between the desktop
// application and the preview program, written once for both sides.
#pragma once

namespace preview_messages {

// Desktop application -> preview program.
inline constexpr char kPreConfigUI[] = "PreConfigUINotification";
// Each value is the exact string that travels as the message name or key, and both programs
// compare it byte for byte, so a change must reach both sides together.
inline constexpr char kUserClickPreview[] = "UserClickPreview";
inline constexpr char kRecoverButtonEnable[] = "RecoverButtonEnableNotification";
inline constexpr char kResetVideoRepairButtonActionFlag[] = "ResetVideoRepairButtonActionFlagNotification";
inline constexpr char kResetVideoAdvanceButtonActionFlag[] = "ResetVideoAdvanceButtonActionFlagNotification";
inline constexpr char kFixaroTerminated[] = "FixaroTerminated";
inline constexpr char kHiddenWindow[] = "HiddenWindow";

// Preview program -> desktop application.
inline constexpr char kUserRecoverInPreview[] = "UserRecoverInPreview";
// Several values carry a "Notification" suffix or a spelling that the constant's name does not
// show; the value, not the name, is what the other side matches.
inline constexpr char kAdvanceVideoRepair[] = "AdvanceVideoRepairNotification";
inline constexpr char kClosePreviewWindow[] = "ClosePreviewWindow";
inline constexpr char kActiveParentProcess[] = "ActiveParentProcessNotification";
inline constexpr char kPreviewProcessStartVideoAdvanceRecovery[] = "PreviewProcessStartVideAdvanceRecoveryNotification";

// User-info keys.
inline constexpr char kParentPID[] = "kParentPID";
// The desktop application sends kFunctionTypeVideoRepair here.
inline constexpr char kPreviewFunctionType[] = "kPreviewFunctionType";
inline constexpr char kVideoRepairTryAdvanceTips[] = "kVideoRepairTryAdvanceTips";
// Carried as text in the rect_text form.
inline constexpr char kParentWindowFrame[] = "kParentWindowFrame";
inline constexpr char kPreviewFileType[] = "kPreviewFileType";
inline constexpr char kShowVideoAdvanceButton[] = "kShowVideoAdvanceButton";
inline constexpr char kVideoAdvanceMainWindowButtonTitle[] = "kVideoAdvanceMainWindowButtonTitle";
// A path: clippedInfo leaves whole only the keys it is told to keep whole, since a cut path would
// name another file.
inline constexpr char kPreviewPath[] = "kPreviewPath";
inline constexpr char kPreviewWindowTitle[] = "kPreviewWindowTitle";
inline constexpr char kPreviewButtonTitle[] = "kPreviewButtonTitle";
inline constexpr char kCanRecover[] = "kCanRecover";
inline constexpr char kPreviewRepairVideoPlayTips[] = "kPreviewRepairVideoPlayTips";
// Byte values above kMaxPictureBytes are dropped by clippedInfo unless their key is kept whole.
inline constexpr char kPreviewErrorIcon[] = "kPreviewErrorIcon";
inline constexpr char kPreviewErrorReason[] = "kPreviewErrorReason";
inline constexpr char kLoadPreviewFileTips[] = "kLoadPreviewFileTips";
inline constexpr char kReadyLoading[] = "kReadyLoading";
inline constexpr char kPreviewCanPostNotify[] = "kPreviewCanPostNotify";
inline constexpr char kSimilaritySelectIndex[] = "kSimilaritySelectIndex";

// The only function type this desktop application uses: video repair.
inline constexpr int kFunctionTypeVideoRepair = 1;

}  // namespace preview_messages
