// The engine's callbacks, turned into notifications on the default centre.
// They arrive on the thread running the engine call and are posted there.
#pragma once

#include "reelfix/Reelfix.h"

// "type": the notify code (int); "progress": its percent (uint).
inline constexpr char kVideoRepairProgressNotification[] = "VideoRepairProgressNotification";
inline constexpr char kVideoRepairStopNotification[] = "VideoRepairStopNotification";
// Texts the engine reports about the running file: "type" is kNotifySaved
// (the saved path), kNotifyError (the cause of a failure) or kNotifyWarning
// (a doubt about a kept result); "text" is the text.
inline constexpr char kVideoRepairMessageNotification[] = "VideoRepairMessageNotification";

inline constexpr char kNotificationTypeKey[] = "type";
inline constexpr char kNotificationProgressKey[] = "progress";
inline constexpr char kNotificationTextKey[] = "text";

class VideoRepairDelegate final : public IVideoRepairDelegate {
 public:
  // The engine keeps the pointer it was given in Init for as long as it
  // lives, so the one instance lives as long as the process.
  static VideoRepairDelegate* shared();

  int OnNotify(int code, unsigned int percent, unsigned long long reserved, void* context) override;
  void OnStart() override {}
  void OnStop() override;
  void OnPause() override {}
  void OnResume() override {}
  void OnFinish() override {}
};
