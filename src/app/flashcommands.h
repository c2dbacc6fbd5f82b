#pragma once

#include <QString>

#include <functional>

class FlashProgress;
class TForm1;

// Title banners shown after the program title while an operation runs.
inline const QString ReadBanner = QStringLiteral("       >>>>> FLASH READ <<<<<");
inline const QString WriteBanner = QStringLiteral("       >>>>> FLASH WRITE <<<<<");
inline const QString VerifyBanner = QStringLiteral("       >>>>> FLASH VERIFY <<<<<");

// The frame of the "read flash", "write flash" and "verify flash"
// commands: nothing at all without a usable chip (FlashEnd 0 or less);
// otherwise the banner in the title, the operation as work of the main
// window (other commands refused, grid read-only), reporting progress in
// status panel 2 and letting window messages run once per word, then the
// title back.
void runFlashCommand(TForm1 &form, const QString &banner, const std::function<void(FlashProgress &)> &operation);
