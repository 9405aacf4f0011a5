// Plays one file: the picture, a play/pause button, a position slider and
// the time. Starts playing by itself once the file is loaded. Only a
// regular file reaches the player; one that plays without ever showing a
// picture (a decoder missing, say) counts as a failure.
#pragma once

#include <QMediaPlayer>
#include <QWidget>

#include "PreviewFile.h"

class QAudioOutput;
class QLabel;
class QSlider;
class QToolButton;
class QVideoWidget;

class PlayerView : public QWidget {
  Q_OBJECT

 public:
  explicit PlayerView(QWidget* parent = nullptr);

  // Empty when the file went to the player; otherwise why it was refused
  // (nothing was opened for reading then).
  QString play(const QString& path);
  // Stops and lets go of the file.
  void release();

  // The picture shown now (null before the first), and where it is on screen.
  QImage currentPicture() const;
  QRect pictureArea() const;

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
  bool sawPicture_ = false;
  PreviewFile file_;
};
