// In-process notifications: a name and a user-info map, delivered
// synchronously on the posting thread to every observer of that name.
#pragma once

#include <QString>
#include <QVariantMap>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class NotificationCenter {
 public:
  using Observer = std::function<void(const QString& name, const QVariantMap& userInfo)>;
  using Token = quint64;

  static NotificationCenter& defaultCenter();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  Token addObserver(const QString& name, Observer observer);
  // Once this returns, the observer is not running on another thread and is
  // never called again. An observer may remove itself while it runs.
  void removeObserver(Token token);
  // Observers run on the caller's thread, in the order they were added. They
  // may add or remove observers and post further notifications.
  void post(const QString& name, const QVariantMap& userInfo = {});

 private:
  struct Entry;

  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::shared_ptr<Entry>> entries_;
  Token lastToken_ = 0;
};
