// Loads the application's texts: English always, as the fallback of every
// id, then the user's language when a translation for it is built in.
#pragma once

class QCoreApplication;

namespace FixaroTranslations {
// False when even the English texts could not be loaded; qtTrId then
// returns the ids.
bool install(QCoreApplication& app);
}  // namespace FixaroTranslations
