/*
 * Gives locked access to the model's four string fields. Each getter and setter holds the model's
 * mutex while it copies, so a reader on one thread never sees a QString half written by another.
 * Getters return their own copy and never a reference into the locked field.
 */
#include "core/VideoRepairModel.h"

QString VideoRepairModel::sampleFilePath() const {
  std::lock_guard lock(mutex_);
  return sampleFilePath_;
}

void VideoRepairModel::setSampleFilePath(const QString& path) {
  std::lock_guard lock(mutex_);
  sampleFilePath_ = path;
}

QString VideoRepairModel::savedPath() const {
  std::lock_guard lock(mutex_);
  return savedPath_;
}

void VideoRepairModel::setSavedPath(const QString& path) {
  std::lock_guard lock(mutex_);
  savedPath_ = path;
}

QString VideoRepairModel::errorText() const {
  std::lock_guard lock(mutex_);
  return errorText_;
}

void VideoRepairModel::setErrorText(const QString& text) {
  std::lock_guard lock(mutex_);
  errorText_ = text;
}

QString VideoRepairModel::warningText() const {
  std::lock_guard lock(mutex_);
  return warningText_;
}

void VideoRepairModel::setWarningText(const QString& text) {
  std::lock_guard lock(mutex_);
  warningText_ = text;
}
