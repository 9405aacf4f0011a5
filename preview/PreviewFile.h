// The file the player is given. Only a regular file is accepted, checked
// without ever blocking: a FIFO, a device, a socket or a folder is refused
// before anything opens it for reading. The player then reads the checked
// file through the open descriptor, so the name cannot be swapped for
// something else in between.
#pragma once

#include <QString>

class PreviewFile {
 public:
  PreviewFile() = default;
  PreviewFile(const PreviewFile&) = delete;
  PreviewFile& operator=(const PreviewFile&) = delete;
  ~PreviewFile() { close(); }

  // Empty when the file is open and regular; otherwise why it was refused
  // (the previous file is let go either way).
  QString open(const QString& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // What to hand the player: the open descriptor's name under /proc.
  QString playerPath() const;

 private:
  int fd_ = -1;
};
