// placeholder, written next
#include <QtTest>
class PreviewPlaybackTest : public QObject { Q_OBJECT };
QTEST_MAIN(PreviewPlaybackTest)
#include "PreviewPlaybackTest.moc"
