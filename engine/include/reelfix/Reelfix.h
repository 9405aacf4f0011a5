// Public interface of the Reelfix repair engine.
//
// Hosts load Reelfix.so with dlopen, resolve InitReelfix with dlsym and drive
// the manager it returns through the virtual table below. The engine and the
// host are built separately and meet only through these tables, so the order
// of the virtual functions is part of the binary interface: never reorder,
// insert or remove one. There are no virtual destructors on purpose; neither
// side deletes an object that the other one owns.
#pragma once

// Callback interface that the host implements. The engine never owns it.
class INotify {
public:
  // code 0: repair progress, code 1: save progress; percent is 0..100.
  // The third and fourth arguments are always 0 and null. The result is ignored.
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
// strings of 4-byte characters; "\\" separators are accepted and turned into "/".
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
