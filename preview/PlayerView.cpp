/*
 * Wraps a QMediaPlayer with a video widget, a play/pause button, a position slider and a time
 * label. play releases any previous file, opens the new one through PreviewFile and hands the
 * player its playerPath; the player's signals then drive the controls. failed_ lets failed be
 * emitted at most once per play, whether the cause is a player error, invalid media or no picture
 * within kPictureDeadline milliseconds. sawPicture_ is set by the first valid frame.
 */
#include "PlayerView.h"

#include <QAudioOutput>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

namespace {

// Play and pause drawn in the text colour, so that they read on light and
// dark alike and stay sharp at any scale.
QIcon mediaIcon(bool pause, const QColor& colour, qreal pixelRatio) {
  constexpr int kPoints = 24;
  // The pixmap is sized in device pixels and given the ratio, so it draws at 24 logical points and
  // stays sharp on scaled screens.
  QPixmap pixmap(QSize(kPoints, kPoints) * pixelRatio);
  pixmap.setDevicePixelRatio(pixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  if (pause) {
    painter.drawRoundedRect(QRectF(6, 5, 4, 14), 1, 1);
    painter.drawRoundedRect(QRectF(14, 5, 4, 14), 1, 1);
  } else {
    painter.drawPolygon(QPolygonF({QPointF(7, 4.5), QPointF(19.5, 12), QPointF(7, 19.5)}));
  }
  return QIcon(pixmap);
}

// Played this far without a single picture, a file shows none.
constexpr qint64 kPictureDeadline = 2000;

// Minutes are not folded into hours: 125400 ms gives "2:05" and 3720000 ms gives "62:00".
QString clock(qint64 milliseconds) {
  const qint64 seconds = milliseconds / 1000;
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

PlayerView::PlayerView(QWidget* parent)
    : QWidget(parent),
      player_(new QMediaPlayer(this)),
      audio_(new QAudioOutput(this)),
      video_(new QVideoWidget(this)),
      playButton_(new QToolButton(this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      time_(new QLabel(this)) {
  player_->setAudioOutput(audio_);
  player_->setVideoOutput(video_);
  video_->setMinimumSize(160, 90);
  // The picture keeps a black surround whatever the palette: letterboxing.
  video_->setAutoFillBackground(true);
  QPalette black = video_->palette();
  black.setColor(QPalette::Window, Qt::black);
  video_->setPalette(black);

  playButton_->setAutoRaise(true);
  playButton_->setIconSize(QSize(24, 24));
  //% "Position"
  slider_->setAccessibleName(qtTrId("ViewletPosition"));
  time_->setForegroundRole(QPalette::PlaceholderText);
  time_->setTextFormat(Qt::PlainText);

  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(12, 8, 16, 8);
  controls->setSpacing(12);
  controls->addWidget(playButton_);
  controls->addWidget(slider_, 1);
  controls->addWidget(time_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(video_, 1);
  layout->addLayout(controls);

  connect(playButton_, &QToolButton::clicked, this, &PlayerView::togglePlayback);
  // sliderMoved fires only while the user drags, so the setValue calls in onPosition never seek
  // the player back.
  connect(slider_, &QSlider::sliderMoved, player_, [this](int value) { player_->setPosition(value); });
  connect(player_, &QMediaPlayer::mediaStatusChanged, this, &PlayerView::onMediaStatus);
  connect(player_, &QMediaPlayer::playbackStateChanged, this, &PlayerView::onPlaybackState);
  connect(player_, &QMediaPlayer::positionChanged, this, &PlayerView::onPosition);
  connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
    // The slider holds an int, so a duration beyond INT_MAX milliseconds is clamped to that.
    slider_->setRange(0, static_cast<int>(qMin<qint64>(duration, INT_MAX)));
    showTime();
  });
  connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
    if (error == QMediaPlayer::NoError || failed_) return;
    failed_ = true;
    emit failed(text);
  });
  // Any valid frame counts as a picture, and sawPicture_ stays set until the next play.
  connect(video_->videoSink(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
    if (frame.isValid()) sawPicture_ = true;
  });
  // Sets the first icon, tooltip and accessible name before the player has reported any state.
  onPlaybackState(QMediaPlayer::StoppedState);
}

QString PlayerView::play(const QString& path) {
  // The previous file is let go before the new one opens, including when the new one is refused.
  release();
  failed_ = false;
  sawPicture_ = false;
  slider_->setValue(0);
  const QString refused = file_.open(path);
  // On refusal the player's source stays empty, as release left it.
  if (!refused.isEmpty()) return refused;
  player_->setSource(QUrl::fromLocalFile(file_.playerPath()));
  player_->play();
  return QString();
}

void PlayerView::release() {
  player_->stop();
  player_->setSource(QUrl());
  file_.close();
}

QImage PlayerView::currentPicture() const {
  return video_->videoSink()->videoFrame().toImage();
}

QRect PlayerView::pictureArea() const {
  return QRect(video_->mapToGlobal(QPoint(0, 0)), video_->size());
}

qint64 PlayerView::position() const {
  return player_->position();
}

qint64 PlayerView::duration() const {
  return player_->duration();
}

bool PlayerView::isPlaying() const {
  return player_->playbackState() == QMediaPlayer::PlayingState;
}

void PlayerView::onMediaStatus(QMediaPlayer::MediaStatus status) {
  if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
    emit loaded();
  } else if (status == QMediaPlayer::InvalidMedia && !failed_) {
    failed_ = true;
    emit failed(player_->errorString());
  }
}

void PlayerView::onPlaybackState(QMediaPlayer::PlaybackState state) {
  const bool playing = state == QMediaPlayer::PlayingState;
  // The icon is drawn in the current text colour; changeEvent redraws it when the palette changes,
  // for example on a switch to dark.
  playButton_->setIcon(mediaIcon(playing, palette().color(QPalette::WindowText), devicePixelRatioF()));
  //% "Pause"
  const QString pause = qtTrId("ViewletPause");
  //% "Play"
  const QString play = qtTrId("ViewletPlay");
  const QString label = playing ? pause : play;
  playButton_->setToolTip(label);
  playButton_->setAccessibleName(label);
}

void PlayerView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) onPlaybackState(player_->playbackState());
  QWidget::changeEvent(event);
}

void PlayerView::onPosition(qint64 position) {
  // For example, reaching position 2001 with no frame seen pauses playback and reports failure
  // once; the slider and time are not updated then.
  if (!sawPicture_ && !failed_ && position > kPictureDeadline) {
    failed_ = true;
    player_->pause();
    //% "The player shows no picture for this file: a decoder for its video format may be missing."
    emit failed(qtTrId("ViewletNoPicture"));
    return;
  }
  // While the user holds the slider, the position does not fight the drag.
  if (!slider_->isSliderDown()) slider_->setValue(static_cast<int>(qMin<qint64>(position, INT_MAX)));
  showTime();
}

void PlayerView::togglePlayback() {
  if (isPlaying()) {
    player_->pause();
  } else {
    // At the end, play from the start again.
    if (player_->mediaStatus() == QMediaPlayer::EndOfMedia) player_->setPosition(0);
    player_->play();
  }
}

void PlayerView::showTime() {
  time_->setText(clock(player_->position()) + QStringLiteral(" / ") + clock(player_->duration()));
}
