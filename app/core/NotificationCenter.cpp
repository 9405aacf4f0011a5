#include "core/NotificationCenter.h"

#include <algorithm>
#include <atomic>

struct NotificationCenter::Entry {
  Token token = 0;
  QString name;
  Observer observer;
  // Checked in opposite orders by post and removeObserver (both sequentially
  // consistent), so one of them always sees the other.
  std::atomic<bool> removed{false};
  std::atomic<int> running{0};
};

namespace {
// The entries this thread is inside of: removing one of them from its own
// observer must not wait for itself.
thread_local std::vector<const void*> t_runningEntries;
}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Observer observer) {
  auto entry = std::make_shared<Entry>();
  entry->name = name;
  entry->observer = std::move(observer);
  std::lock_guard lock(mutex_);
  entry->token = ++lastToken_;
  entries_.push_back(entry);
  return entry->token;
}

void NotificationCenter::removeObserver(Token token) {
  std::unique_lock lock(mutex_);
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [token](const auto& e) { return e->token == token; });
  if (found == entries_.end()) return;
  const std::shared_ptr<Entry> entry = *found;
  entries_.erase(found);
  entry->removed = true;
  const auto ownCalls = std::count(t_runningEntries.begin(), t_runningEntries.end(), entry.get());
  idle_.wait(lock, [&] { return entry->running <= ownCalls; });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
      if (entry->name == name) matching.push_back(entry);
  }
  for (const auto& entry : matching) {
    ++entry->running;
    if (!entry->removed) {
      t_runningEntries.push_back(entry.get());
      entry->observer(name, userInfo);
      t_runningEntries.pop_back();
    }
    --entry->running;
    if (entry->removed) {
      std::lock_guard lock(mutex_);
      idle_.notify_all();
    }
  }
}
