// Plays one file: the picture, a play/pause button, a position slider and
// the time. Starts playing by itself once the file is loaded.
#pragma once

#include <QMediaPlayer>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QSlider;
class QToolButton;
class QVideoWidget;

class PlayerView : public QWidget {
  Q_OBJECT

 public:
  explicit PlayerView(QWidget* parent = nullptr);

  void play(const QString& path);
  // Stops and lets go of the file.
  void release();

  qint64 position() const;
  qint64 duration() const;
  bool isPlaying() const;

 signals:
  // The file is open and its first picture can show.
  void loaded();
  // The player cannot play the file; `detail` is its own explanation.
  void failed(const QString& detail);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void onMediaStatus(QMediaPlayer::MediaStatus status);
  void onPlaybackState(QMediaPlayer::PlaybackState state);
  void onPosition(qint64 position);
  void togglePlayback();
  void showTime();

  QMediaPlayer* player_;
  QAudioOutput* audio_;
  QVideoWidget* video_;
  QToolButton* playButton_;
  QSlider* slider_;
  QLabel* time_;
  bool failed_ = false;
};
