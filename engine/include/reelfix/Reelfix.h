// Public interface of the Reelfix repair engine.
//
// Hosts load Reelfix.so with dlopen, resolve InitReelfix with dlsym and drive
// the manager it returns through the virtual table below. The engine and the
// host are built separately and meet only through these tables, so the order
// of the virtual functions is part of the binary interface: never reorder,
// insert or remove one. There are no virtual destructors on purpose; neither
// side deletes an object that the other one owns.
#pragma once

// What an OnNotify call carries. Progress codes come with a null context; the
// others point `context` at a wide, null-terminated text that lives only for
// the call. Only codes 0 and 1 are sent unless the host asks for the others
// with ReelfixEnableTextNotifications: a host built before they existed reads
// any code but 0 as save progress.
enum ReelfixNotifyCode : int {
  kNotifyRepairProgress = 0,  // percent 0..100 of the running repair
  kNotifySaveProgress = 1,    // percent 0..100 of the running save
  kNotifySaved = 2,           // a save finished: the path of the saved file
  kNotifyError = 3,           // why the running operation failed, one English line
  kNotifyWarning = 4,         // a result was kept, but something about it is doubtful
  // After the scan of an advanced MP4-family repair: the data it could not use
  // and stepped over, as the text "<bytes> <regions>" (two decimal numbers).
  kNotifySkippedData = 5,
};

// Callback interface that the host implements. The engine never owns it.
class INotify {
 public:
  // `code` is a ReelfixNotifyCode. The third argument is always 0. The
  // result is ignored.
  virtual int OnNotify(int code, unsigned int percent, unsigned long long reserved, void* context) = 0;

 protected:
  ~INotify() = default;
};

class IVideoRepairDelegate : public INotify {
 public:
  virtual void OnStart() = 0;
  virtual void OnStop() = 0;
  virtual void OnPause() = 0;
  virtual void OnResume() = 0;
  virtual void OnFinish() = 0;

 protected:
  ~IVideoRepairDelegate() = default;
};

// The engine's repair manager. Results: 0 success, -1 failure. Paths are wide
// strings of 4-byte characters, used exactly as given: on Linux a backslash is
// an ordinary character of a name. Pause, Resume and Stop may come from any
// thread; Destroy stops the running work and waits for it to end.
class IVideoRepairManager {
 public:
  virtual int Init(IVideoRepairDelegate* delegate, const wchar_t* logDir, const wchar_t* workDir) = 0;
  virtual int GeneralRepair(const wchar_t* videoPath) = 0;
  virtual int AdvanceRepair(const wchar_t* videoPath, const wchar_t* samplePath) = 0;
  // kind: 0 while a repair runs, 1 while a save runs.
  virtual void Pause(int kind) = 0;
  virtual void Resume(int kind) = 0;
  virtual void Stop(int kind) = 0;
  virtual void Destroy() = 0;
  // outPath must hold kPreviewPathCapacity wide characters, terminator included.
  virtual int VideoPreview(wchar_t* outPath, const wchar_t* videoPath) = 0;
  virtual int SaveAs(const wchar_t* saveFolder, const wchar_t* videoPath) = 0;
  virtual int SaveFrameInfos(const wchar_t* videoPath, const char* target) = 0;

 protected:
  ~IVideoRepairManager() = default;
};

// Size of the host's preview buffer (1024 bytes).
inline constexpr int kPreviewPathCapacity = 256;

// Entry point; always returns 0 and stores a new manager through `manager`.
extern "C" long InitReelfix(IVideoRepairManager** manager);
using InitReelfixFunction = long (*)(IVideoRepairManager**);

// For a host that must quit at once (a second interrupt, a crash handler):
// kills the engine's child processes and removes the files it was still
// writing. Uses async-signal-safe calls only. Optional: resolve it with dlsym.
extern "C" void ReelfixDiscardUnfinished(void);
using ReelfixDiscardUnfinishedFunction = void (*)(void);

// Opts the host of `manager` (one that InitReelfix returned) in to the
// notification codes beyond progress: kNotifySaved and the ones after it.
// Optional: resolve it with dlsym; without it the host sees codes 0 and 1 only.
extern "C" void ReelfixEnableTextNotifications(IVideoRepairManager* manager);
using ReelfixEnableTextNotificationsFunction = void (*)(IVideoRepairManager*);

// Deletes the repaired copy of `videoPath` that `manager` keeps in its work
// folder (once saved, or when the host no longer lists the file) and forgets
// the file. 0 also when there was none; -1 while a repair or save runs.
// Optional: resolve it with dlsym.
extern "C" int ReelfixDiscardRepaired(IVideoRepairManager* manager, const wchar_t* videoPath);
using ReelfixDiscardRepairedFunction = int (*)(IVideoRepairManager*, const wchar_t*);
