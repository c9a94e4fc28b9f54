// Qt's own Japanese texts (Debian's qt6-translations-l10n), so that the standard
// buttons read はい, いいえ, キャンセル, OK and the file dialog speaks Japanese.
#pragma once

// Installs qtbase_ja from Qt's translations folder into the running
// application; false when the file is not there (English buttons then).
bool installQtJapanese();
