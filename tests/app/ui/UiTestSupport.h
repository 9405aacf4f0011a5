// Shared by the window's QTest programs: answers the real modal alerts as a
// user would, and records what they said.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>

#include "ui/YXAlert.h"

namespace uitest {

struct SeenAlert {
  AlertContent content;
  int answer = 1;
  // Run while the alert was open, e.g. the repair's state at that moment.
  QVariant observed;
};

// Watches for the application's modal alert and presses a button: the next
// queued answer, else the confirming one. `observe` runs while the alert is
// still open.
class AlertAnswerer : public QObject {
 public:
  AlertAnswerer() {
    timer_.setInterval(15);
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
  }

  void queueAnswers(std::initializer_list<int> answers) { answers_.insert(answers_.end(), answers); }
  std::function<QVariant()> observe;
  const QList<SeenAlert>& seen() const { return seen_; }
  QStringList keys() const {
    QStringList values;
    for (const SeenAlert& alert : seen_) values << alert.content.key;
    return values;
  }
  void clear() {
    seen_.clear();
    answers_.clear();
  }
  // Waits until `count` alerts have been answered.
  bool waitFor(int count, int milliseconds = 60000) {
    return QTest::qWaitFor([&] { return seen_.size() >= count; }, milliseconds);
  }

 private:
  void poll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* alert = qobject_cast<YXAlert*>(widget);
      if (!alert) {
        // Alerts over another window are its children.
        const auto children = widget->findChildren<YXAlert*>();
        for (YXAlert* child : children)
          if (child->isVisible()) alert = child;
      }
      if (!alert || !alert->isVisible() || alert == answering_) continue;
      answering_ = alert;
      SeenAlert seen{alert->content(), 1, {}};
      if (!answers_.empty()) {
        seen.answer = answers_.front();
        answers_.pop_front();
      }
      if (observe) seen.observed = observe();
      seen_ << seen;
      QPushButton* button = seen.answer == 1 || !alert->cancelButton() ? alert->confirmButton() : alert->cancelButton();
      QTimer::singleShot(0, button, &QPushButton::click);
      return;
    }
  }

  QTimer timer_;
  QPointer<YXAlert> answering_;
  std::deque<int> answers_;
  QList<SeenAlert> seen_;
};

}  // namespace uitest
