#include "core/FixaroTranslations.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace FixaroTranslations {

namespace {

// The .qm files are built from app/translations and embedded under this prefix.
const QString kFolder = QStringLiteral(":/i18n");

}  // namespace

bool install(QCoreApplication& app) {
  auto* english = new QTranslator(&app);
  if (!english->load(QStringLiteral("fixaro_en"), kFolder)) {
    delete english;
    return false;
  }
  QCoreApplication::installTranslator(english);

  // Installed last, searched first: the user's language wins where it has
  // a text, English fills the rest. load() walks uiLanguages() in order.
  auto* local = new QTranslator(&app);
  if (local->load(QLocale::system(), QStringLiteral("fixaro"), QStringLiteral("_"), kFolder) &&
      local->language() != english->language()) {
    QCoreApplication::installTranslator(local);
  } else {
    delete local;
  }
  return true;
}

}  // namespace FixaroTranslations
