// Shared by the app's QTest programs: private folders, media made by ffmpeg at
// test time, and a delegate that records what the repair process controller
// tells it.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/VideoRepairProcessCtrl.h"

namespace apptest {

// Before anything computes the app's folders (they are cached for the run).
inline void usePrivateFolders(const QString& root) {
  qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
  qputenv("XDG_STATE_HOME", QFile::encodeName(root + "/state"));
}

// posix_spawn rather than QProcess: Qt's vfork-style start leaves
// ThreadSanitizer believing the test process itself forked while threaded.
// ffmpeg's own errors go to the test's output.
inline bool runFfmpeg(const QStringList& arguments) {
  std::vector<QByteArray> words{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  for (const QString& argument : arguments) words.push_back(QFile::encodeName(argument));
  std::vector<char*> argv;
  for (QByteArray& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  qWarning("ffmpeg failed on %s", qPrintable(arguments.join(' ')));
  return false;
}

inline bool appendBytes(const QString& path, qint64 count, quint32 seed) {
  QFile file(path);
  if (!file.open(QIODevice::Append)) return false;
  QRandomGenerator random(seed);
  QByteArray bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random.bounded(256));
  return file.write(bytes) == count;
}

// A one-second clip with sound whose tail is 64 KiB of garbage, as a copy cut
// off mid-write and filled with whatever the card held.
inline bool makeDamagedClip(const QString& path, quint32 seed) {
  return runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i", "sine", "-t", "1",
                    "-pix_fmt", "yuv420p", path}) &&
         appendBytes(path, 65536, seed);
}

// Uncompressed video: hundreds of MB in a second or two, and a remux that
// takes about as long, long enough to stop or pause it half-way.
inline bool makeLargeClip(const QString& path, int seconds) {
  return runFfmpeg({"-f", "lavfi", "-i", "color=c=blue:size=640x480:rate=25", "-t", QString::number(seconds), "-c:v",
                    "rawvideo", "-pix_fmt", "yuv420p", path});
}

// Nothing any demuxer can read.
inline bool makeJunk(const QString& path, quint32 seed) {
  QFile::remove(path);
  return appendBytes(path, 200000, seed);
}

enum class Event {
  WillRepair,
  DidRepair,
  WillSave,
  DidSave,
  WillRepairEntity,
  DidRepairEntity,
  RepairProgress,
  WillSaveEntity,
  DidSaveEntity,
  SaveProgress,
};

struct Message {
  Event event;
  VideoRepairModelPtr model;
  double progress = 0;
  bool success = false;
  bool advance = false;
  std::optional<ProcessError> error;
  std::thread::id thread = std::this_thread::get_id();
};

// Records every message with the thread it came on. `setHook` runs a
// function on the sending thread right after a message is recorded.
class Recorder : public VideoRepairProcessCtrlDelegate {
 public:
  using Hook = std::function<void(const Message&)>;

  void setHook(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  std::vector<Message> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }
  int count(Event event, const VideoRepairModelPtr& model = nullptr) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(messages_.begin(), messages_.end(), [&](const Message& m) {
      return m.event == event && (!model || m.model == model);
    }));
  }
  std::optional<Message> last(Event event) const {
    std::lock_guard lock(mutex_);
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
      if (it->event == event) return *it;
    return std::nullopt;
  }

  void willRepair(VideoRepairProcessCtrl*, const std::optional<ProcessError>& error, bool advance) override {
    record(message(Event::WillRepair, nullptr, 0, false, advance, error));
  }
  void didRepair(VideoRepairProcessCtrl*, const std::optional<ProcessError>& error, bool advance) override {
    record(message(Event::DidRepair, nullptr, 0, false, advance, error));
  }
  void willSave(VideoRepairProcessCtrl*, const std::optional<ProcessError>& error) override {
    record(message(Event::WillSave, nullptr, 0, false, false, error));
  }
  void didSave(VideoRepairProcessCtrl*, const std::optional<ProcessError>& error) override {
    record(message(Event::DidSave, nullptr, 0, false, false, error));
  }
  void willRepairEntity(VideoRepairProcessCtrl*, const VideoRepairModelPtr& model) override {
    record(message(Event::WillRepairEntity, model));
  }
  void didRepairEntity(VideoRepairProcessCtrl*, const VideoRepairModelPtr& model, bool success) override {
    record(message(Event::DidRepairEntity, model, 0, success));
  }
  void repairEntityProgress(VideoRepairProcessCtrl*, const VideoRepairModelPtr& model, double progress) override {
    record(message(Event::RepairProgress, model, progress));
  }
  void willSaveEntity(VideoRepairProcessCtrl*, const VideoRepairModelPtr& model) override {
    record(message(Event::WillSaveEntity, model));
  }
  void didSaveEntity(VideoRepairProcessCtrl*, const VideoRepairModelPtr& model, bool success) override {
    record(message(Event::DidSaveEntity, model, 0, success));
  }
  void saveEntityProgress(VideoRepairProcessCtrl*, const VideoRepairModelPtr& model, double progress) override {
    record(message(Event::SaveProgress, model, progress));
  }

 private:
  static Message message(Event event, const VideoRepairModelPtr& model = nullptr, double progress = 0,
                         bool success = false, bool advance = false, const std::optional<ProcessError>& error = {}) {
    Message m{event, model, progress, success, advance, error, std::this_thread::get_id()};
    return m;
  }

  void record(Message message) {
    message.thread = std::this_thread::get_id();
    Hook hook;
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(message);
      hook = hook_;
    }
    if (hook) hook(message);
  }

  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  Hook hook_;
};

inline QList<VideoRepairModelPtr> modelsFor(const QStringList& paths) {
  QList<VideoRepairModelPtr> models;
  for (const QString& path : paths) models << std::make_shared<VideoRepairModel>(path);
  return models;
}

// Progress values (rounded to whole percent) of one kind for one model, in order.
inline QList<int> percents(const std::vector<Message>& messages, Event event, const VideoRepairModelPtr& model) {
  QList<int> values;
  for (const Message& m : messages)
    if (m.event == event && m.model == model) values << qRound(m.progress * 100);
  return values;
}

}  // namespace apptest
